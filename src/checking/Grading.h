// "Rätta": grading the rows of the rows file against the correct row.
#pragma once

#include "model/FastPath.h"
#include "model/NumberText.h"
#include "model/RowTables.h"
#include "model/Sign.h"
#include "saving/FileFault.h"
#include "saving/FileSystem.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorbel {

// The input box the window shows after the rows file has been read.
inline constexpr std::string_view CorrectRowTitle = "Mata in rätt rad";
inline constexpr std::string_view CorrectRowPrompt = "Ange rätt rad Exempel/ 111xxx2221111";

enum class GradingEnd {
    WrongLength, // nothing written
    WrongSign,   // nothing written
    FileFailed,  // the result file could not be written; Message is the file fault
    Graded,      // the result file is written; Message tells the best score
};

struct GradingResult {
    GradingEnd End = GradingEnd::WrongLength;
    std::string Message; // the one message the window shows
    int BestRight = 0;
};

// The pieces of grading, in their order, for callers and tests that need one alone.

inline constexpr std::string_view WrongLengthMessage = "Ej rätt antal tecken, fel inmatning!";
inline constexpr std::string_view WrongSignMessage =
    "Fel inmatat tecken. Endast 1, X eller 2 ska anges. Skriv exempelvis 111xxx222xx22";

struct CorrectRowReading {
    std::string CorrectRow;               // 13 signs, a typed "x" read as "X"
    std::optional<GradingResult> Refusal; // set when the text is refused; nothing is written
};

// The length is counted in characters of the UTF-8 text, not in bytes.
CorrectRowReading readCorrectRow(std::string_view typedText);

// RightTally: counter r holds the number of rows with exactly r right signs, r = 0 to 13.
using RightTally = std::array<int, MatchCount + 1>;

struct Scores {
    RightTally Tally{};
    int BestRight = 0;
};

// The 13 bytes of a correct row as the two words rightSigns compares: bytes 0 to 7 and, of
// bytes 5 to 12, only the last five (8 to 12), the others cleared.
struct CorrectRowWords {
    std::uint64_t Front = 0;
    std::uint64_t Back = 0;
};

namespace detail {
inline std::uint64_t loadWord(const char* bytes) {
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}
inline constexpr std::uint64_t LastFive =
    std::endian::native == std::endian::little ? 0xFFFFFFFFFF000000ULL : 0x000000FFFFFFFFFFULL;
} // namespace detail

inline CorrectRowWords correctRowWords(const char* correct) {
    return {detail::loadWord(correct), detail::loadWord(correct + 5) & detail::LastFive};
}

// How many of the 13 bytes at row equal those of the correct row, position by position. Eight
// bytes are compared at once: a byte of the two words' difference that is not zero is a wrong
// sign.
inline int rightSigns(const char* row, CorrectRowWords correct) {
    constexpr std::uint64_t Low7 = 0x7F7F7F7F7F7F7F7FULL;
    constexpr std::uint64_t Lanes = 0x0101010101010101ULL;
    // A 1 in the lowest bit of every byte of difference that is not zero.
    auto wrongIn = [](std::uint64_t difference) {
        return ((((difference & Low7) + Low7) | difference) >> 7) & Lanes;
    };
    // Each byte of the sum is 0, 1 or 2; multiplying adds all eight into the top byte.
    const std::uint64_t wrong =
        wrongIn(detail::loadWord(row) ^ correct.Front) +
        wrongIn((detail::loadWord(row + 5) & detail::LastFive) ^ correct.Back);
    return MatchCount - static_cast<int>((wrong * Lanes) >> 56);
}

inline int rightSigns(const char* row, const char* correct) {
    return rightSigns(row, correctRowWords(correct));
}

// Fills rightCounts slots 0 to rowCount - 1. A row text shorter than 13 scores nothing where
// it has no sign; a longer one is compared on its first 13. path picks the form that scores
// the lines a run writes.
Scores scoreRows(std::string_view correctRow, const LoadedRowTable& loadedRows, int rowCount,
                 std::span<int> rightCounts, FastPath path = FastestPath);

// "Quorbel_antal_ratt_" + mm-dd-yyyy + ".txt"
std::string gradingFileName(const Date& date);

// The bytes of the result file: the score of every row, 30 to a line, then the tally.
std::string gradingFileContent(std::span<const int> rightCounts, int rowCount,
                               const RightTally& tally);

// The message after a written result file. It names the file with "<datum>", not the date.
std::string gradedMessage(int bestRight);

// Grades loadedRows slots 0 to rowCount - 1 against the typed text (UTF-8; empty when the
// box was cancelled), fills rightCounts and writes the result file into folder. With rowsRead,
// the stamp of the rows file the rows were read from, the result file is written only while
// that file is still in the folder, checked under the folder's lock: rows another window wrote
// meanwhile are never graded as the ones handed in.
GradingResult gradeRows(std::string_view typedText, const LoadedRowTable& loadedRows, int rowCount,
                        std::span<int> rightCounts, const std::filesystem::path& folder,
                        const Date& date, const FileStamp* rowsRead = nullptr);

// What the user is told when the rows file changed between its reading and the result file.
extern const std::string RowsChangedMessage;

} // namespace quorbel
