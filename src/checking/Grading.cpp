// "Rätta": checks the typed correct row, scores every row of the rows file, writes the result
// file and tells the best score.
#include "checking/Grading.h"

#include "files/RowsFile.h"
#include "files/TextFile.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>

#include "model/FastPath.h"

#if defined(QUORBEL_HAS_SSE2)
#include <emmintrin.h>
#endif

namespace quorbel {
namespace {

constexpr std::size_t EntriesPerLine = 30;
constexpr std::string_view LineEnd = "\r\n";

// The tally lines from 13 right down to 0; the one-digit labels keep the colons in a column.
constexpr std::array<std::string_view, MatchCount + 1> TallyLabels = {
    "Antal  0: ", "Antal  1: ", "Antal  2: ", "Antal  3: ", "Antal  4: ",
    "Antal  5: ", "Antal  6: ", "Antal  7: ", "Antal  8: ", "Antal  9: ",
    "Antal 10: ", "Antal 11: ", "Antal 12: ", "Antal 13: "};

// The list entries of two scores side by side, " 3, 12," and the like, for every pair of
// scores a row can have: up to eight bytes, and how many of them the pair uses. Written a pair
// at a time, the list costs half the steps it would one entry at a time.
constexpr std::size_t ScoreKinds = MatchCount + 1;
struct EntryPair {
    std::array<char, 8> Bytes{};
    std::size_t Length = 0;
};
constexpr std::array<EntryPair, ScoreKinds* ScoreKinds> EntryPairs = [] {
    std::array<EntryPair, ScoreKinds * ScoreKinds> pairs{};
    for (std::size_t first = 0; first < ScoreKinds; ++first) {
        for (std::size_t second = 0; second < ScoreKinds; ++second) {
            EntryPair& pair = pairs[first * ScoreKinds + second];
            for (const std::size_t right : {first, second}) {
                pair.Bytes[pair.Length++] = ' ';
                if (right >= 10)
                    pair.Bytes[pair.Length++] = '1';
                pair.Bytes[pair.Length++] = static_cast<char>('0' + right % 10);
                pair.Bytes[pair.Length++] = ',';
            }
        }
    }
    return pairs;
}();

constexpr std::string_view GradedStart =
    "Har läst in filen Quorbel_ratta.txt samt rättat klart och "
    "skapat en fil som heter Quorbel_antal_ratt_<datum>.txt "
    "och bästa rad/erna gav dig ";

// A UTF-8 character starts at every byte that is not a continuation byte (10xxxxxx).
std::size_t characterCount(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U;
    }));
}

// The right signs of a row text shorter than 13, or of any row against a correct row shorter
// than 13: where either has no sign, nothing is right.
int rightSignsOfShort(std::string_view rowText, std::string_view correctRow) {
    const std::size_t compared =
        std::min({rowText.size(), correctRow.size(), static_cast<std::size_t>(MatchCount)});
    int right = 0;
    for (std::size_t k = 0; k < compared; ++k)
        right += rowText[k] == correctRow[k] ? 1 : 0;
    return right;
}

} // namespace

CorrectRowReading readCorrectRow(std::string_view typedText) {
    CorrectRowReading reading;
    if (characterCount(typedText) != MatchCount) {
        reading.Refusal = GradingResult{GradingEnd::WrongLength, std::string(WrongLengthMessage)};
        return reading;
    }
    // Thirteen characters in more than thirteen bytes hold a character outside ASCII, which is
    // no sign; the byte loop below then finds at least one wrong position.
    std::string row(typedText);
    bool wrong = row.size() != static_cast<std::size_t>(MatchCount);
    for (char& sign : row) {
        if (sign == 'x')
            sign = 'X';
        if (sign != '2' && sign != 'X' && sign != '1')
            wrong = true;
    }
    if (wrong) {
        reading.Refusal = GradingResult{GradingEnd::WrongSign, std::string(WrongSignMessage)};
        return reading;
    }
    reading.CorrectRow = std::move(row);
    return reading;
}

Scores scoreRows(std::string_view correctRow, const LoadedRowTable& loadedRows, int rowCount,
                 std::span<int> rightCounts, FastPath path) {
    const auto signs = static_cast<std::size_t>(MatchCount);
    const bool fullCorrectRow = correctRow.size() >= signs;
    // Loaded once: the stores into rightCounts would otherwise make every row read the
    // correct row's bytes again.
    const CorrectRowWords correct =
        fullCorrectRow ? correctRowWords(correctRow.data()) : CorrectRowWords{};
    const char* bytes = loadedRows.Bytes.data();
    int* counts = rightCounts.data();
    // Rows next to each other often have the same score; with one tally each increment would
    // wait for the one before it. Four tallies, each taking every fourth row, are summed at
    // the end.
    std::array<RightTally, 4> tallies{};
    auto scoreAll = [&](int from, int to, auto score) {
        int i = from;
        for (; i + 4 <= to; i += 4) {
            ++tallies[0][score(i)];
            ++tallies[1][score(i + 1)];
            ++tallies[2][score(i + 2)];
            ++tallies[3][score(i + 3)];
        }
        for (; i < to; ++i)
            ++tallies[0][score(i)];
    };
    // The rows as the program writes them, each 13 signs at its place in the lines.
    const int lineRows = fullCorrectRow ? std::min(loadedRows.LineRows, rowCount) : 0;
    const char* lines = bytes + loadedRows.LineStart;
    const bool sse2 = HasSse2 && path == FastPath::Sse2;
#if defined(QUORBEL_HAS_SSE2)
    if (sse2) {
        // A line is looked at as 16 bytes, its signs, CR LF and one more: the next line's
        // first byte, or the end mark every std::string keeps after its bytes. The equal bytes
        // among the first 13 are summed with one SAD.
        std::array<char, 16> correctBytes{};
        if (fullCorrectRow)
            std::memcpy(correctBytes.data(), correctRow.data(), MatchCount);
        const __m128i correctLine =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(correctBytes.data()));
        const __m128i signOnes = _mm_setr_epi8(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0);
        scoreAll(0, lineRows, [&](int i) {
            const __m128i line = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                lines + static_cast<std::size_t>(i) * LoadedRowTable::LineSize));
            const __m128i sums = _mm_sad_epu8(
                _mm_and_si128(_mm_cmpeq_epi8(line, correctLine), signOnes), _mm_setzero_si128());
            const int right = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
            counts[i] = right;
            return static_cast<std::size_t>(right);
        });
    }
#endif
    if (!sse2) {
        // Sign by sign: the right signs are the places where the line and the correct row
        // have the same byte.
        scoreAll(0, lineRows, [&](int i) {
            const char* line = lines + static_cast<std::size_t>(i) * LoadedRowTable::LineSize;
            int right = 0;
            for (std::size_t match = 0; match < signs; ++match)
                right += line[match] == correctRow[match] ? 1 : 0;
            counts[i] = right;
            return static_cast<std::size_t>(right);
        });
    }
    scoreAll(lineRows, rowCount, [&](int i) {
        const TextPlace place = loadedRows.place(i);
        const int right = fullCorrectRow && place.Length >= signs
                              ? rightSigns(bytes + place.Start, correct)
                              : rightSignsOfShort({bytes + place.Start, place.Length}, correctRow);
        counts[i] = right;
        return static_cast<std::size_t>(right);
    });
    Scores scores;
    for (std::size_t right = 0; right < scores.Tally.size(); ++right) {
        for (const RightTally& part : tallies)
            scores.Tally[right] += part[right];
        // The best score is the highest one that any row has.
        if (scores.Tally[right] > 0)
            scores.BestRight = static_cast<int>(right);
    }
    return scores;
}

std::string gradingFileName(const Date& date) {
    return "Quorbel_antal_ratt_" + dateText(date) + ".txt";
}

std::string gradingFileContent(std::span<const int> rightCounts, int rowCount,
                               const RightTally& tally) {
    // Written straight into room for the entries, then cut to what was written: the list is
    // one short entry per row, and building a text per entry took most of the time. A score
    // (0 to 13) takes at most four bytes; only when a row holds another number (which grading
    // never gives) is the list written again with room for the longest number in every entry,
    // so that the room is not three times what is written.
    constexpr std::size_t LongestNumber = 11; // a blank or "-" and the ten digits of an int
    constexpr std::size_t LongestEntry = LongestNumber + 1;
    constexpr std::size_t ScoreEntry = 4; // " 13,"
    constexpr std::size_t LongestTallyLine = TallyLabels[0].size() + LongestNumber + LineEnd.size();
    constexpr std::size_t LineBreak = 3; // " " and CR LF, after each full line and twice after
    const std::size_t rows = static_cast<std::size_t>(std::max(rowCount, 0));
    const int* counts = rightCounts.data();
    auto isScore = [](int right) { return right >= 0 && right <= MatchCount; };

    std::string content;
    // False when roomForScoresOnly and a row holds a number that is no score. The list's
    // place and length are copies: the bytes written might alias anything the lambda only
    // refers to, which would then be read back from memory for every pair.
    auto writeContent = [&content, &tally, rows, counts, isScore](bool roomForScoresOnly) {
        const std::size_t entryRoom = roomForScoresOnly ? ScoreEntry : LongestEntry;
        content.assign(rows * entryRoom + (rows / EntriesPerLine + 2) * LineBreak +
                           TallyLabels.size() * LongestTallyLine,
                       '\0');
        char* out = content.data();
        auto writeNumberText = [&out](int value) {
            if (value >= 0)
                *out++ = ' ';
            out = std::to_chars(out, out + LongestNumber, value).ptr;
        };
        auto write = [&out](std::string_view text) {
            std::memcpy(out, text.data(), text.size());
            out += text.size();
        };
        auto writeEntry = [&](int right) {
            writeNumberText(right);
            *out++ = ',';
        };
        // Line by line, so that the entries of a line need no count of their own; a line has
        // an even number of entries, so pairs never reach over a line break. Every pair is
        // written as eight bytes, which its two entries' room has, and the next one starts
        // where it ends.
        static_assert(EntriesPerLine % 2 == 0);
        for (std::size_t lineStart = 0; lineStart < rows; lineStart += EntriesPerLine) {
            const std::size_t lineEnd = std::min(rows, lineStart + EntriesPerLine);
            std::size_t i = lineStart;
            for (; i + 2 <= lineEnd; i += 2) {
                const int first = counts[i];
                const int second = counts[i + 1];
                if (isScore(first) && isScore(second)) {
                    const EntryPair& pair =
                        EntryPairs[static_cast<std::size_t>(first) * ScoreKinds +
                                   static_cast<std::size_t>(second)];
                    std::memcpy(out, pair.Bytes.data(), pair.Bytes.size());
                    out += pair.Length;
                } else if (roomForScoresOnly) {
                    return false;
                } else {
                    writeEntry(first);
                    writeEntry(second);
                }
            }
            if (i < lineEnd) {
                if (roomForScoresOnly && !isScore(counts[i]))
                    return false;
                writeEntry(counts[i]);
            }
            if (lineEnd - lineStart == EntriesPerLine)
                write(" \r\n");
        }
        write(" \r\n \r\n");
        for (int right = MatchCount; right >= 0; --right) {
            write(TallyLabels[right]);
            writeNumberText(tally[right]);
            write(LineEnd);
        }
        content.resize(static_cast<std::size_t>(out - content.data()));
        return true;
    };
    if (!writeContent(true))
        writeContent(false);
    return content;
}

std::string gradedMessage(int bestRight) {
    std::string message(GradedStart);
    if (bestRight < MatchCount)
        return message + "en eller flera " + numberText(bestRight) + " rätt.";
    return message + numberText(bestRight) + " rätt!!!! Grattis!!!!";
}

const std::string RowsChangedMessage =
    "Filen " + std::string(RowsFileName) +
    " har ändrats sedan raderna lästes (en ny uträkning har sparats), så ingen rättning "
    "sparades. Tryck på Rätta igen.";

GradingResult gradeRows(std::string_view typedText, const LoadedRowTable& loadedRows, int rowCount,
                        std::span<int> rightCounts, const std::filesystem::path& folder,
                        const Date& date, const FileStamp* rowsRead) {
    CorrectRowReading reading = readCorrectRow(typedText);
    if (reading.Refusal)
        return *reading.Refusal;

    // A count of 0 or less from the rows file means no rows; grading still writes its file.
    rowCount = std::max(rowCount, 0);
    const Scores scores = scoreRows(reading.CorrectRow, loadedRows, rowCount, rightCounts);
    const std::string content = gradingFileContent(rightCounts, rowCount, scores.Tally);
    const UnchangedFile rows{RowsFileName, rowsRead != nullptr ? *rowsRead : FileStamp{}};
    if (auto fault = writeFileSafely(folder, gradingFileName(date), content, "Rättningen är sparad",
                                     rowsRead != nullptr ? &rows : nullptr))
        return GradingResult{GradingEnd::FileFailed,
                             fault->Kind == FileFaultKind::ReadFileChanged ? RowsChangedMessage
                                                                           : fault->Message,
                             scores.BestRight};
    return GradingResult{GradingEnd::Graded, gradedMessage(scores.BestRight), scores.BestRight};
}

} // namespace quorbel
