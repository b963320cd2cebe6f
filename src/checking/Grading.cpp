// "Rätta": checks the typed correct row, scores every row of the rows file, writes the result
// file and tells the best score.
#include "checking/Grading.h"

#include "files/TextFile.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>

namespace quorbel {
namespace {

constexpr int EntriesPerLine = 30;
constexpr std::string_view LineEnd = "\r\n";

// The tally lines from 13 right down to 0; the one-digit labels keep the colons in a column.
constexpr std::array<std::string_view, MatchCount + 1> TallyLabels = {
    "Antal  0: ", "Antal  1: ", "Antal  2: ", "Antal  3: ", "Antal  4: ",
    "Antal  5: ", "Antal  6: ", "Antal  7: ", "Antal  8: ", "Antal  9: ",
    "Antal 10: ", "Antal 11: ", "Antal 12: ", "Antal 13: "};

// The list entries of the scores a row can have, " 0," to " 13,", in four bytes each; the
// one-digit ones use three of them.
constexpr std::array<std::array<char, 4>, MatchCount + 1> ScoreEntries = [] {
    std::array<std::array<char, 4>, MatchCount + 1> entries{};
    for (int right = 0; right <= MatchCount; ++right) {
        if (right < 10)
            entries[right] = {' ', static_cast<char>('0' + right), ',', ' '};
        else
            entries[right] = {' ', '1', static_cast<char>('0' + right - 10), ','};
    }
    return entries;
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

Scores scoreRows(std::string_view correctRow, const std::vector<std::string>& loadedRows,
                 int rowCount, std::vector<int>& rightCounts) {
    const auto signs = static_cast<std::size_t>(MatchCount);
    const bool fullCorrectRow = correctRow.size() >= signs;
    // Kept apart from the result until the end, so that the best score stays in a register
    // instead of being read back after every tally increment that might have changed it.
    RightTally tally{};
    int best = 0;
    for (int i = 0; i < rowCount; ++i) {
        const std::string& rowText = loadedRows[i];
        int right = 0;
        if (fullCorrectRow && rowText.size() >= signs) {
            right = rightSigns(rowText.data(), correctRow.data());
        } else {
            const std::size_t compared = std::min({rowText.size(), correctRow.size(), signs});
            for (std::size_t k = 0; k < compared; ++k)
                right += rowText[k] == correctRow[k] ? 1 : 0;
        }
        rightCounts[i] = right;
        ++tally[right];
        best = std::max(best, right);
    }
    return Scores{tally, best};
}

std::string gradingFileName(const Date& date) {
    return "Quorbel_antal_ratt_" + dateText(date) + ".txt";
}

std::string gradingFileContent(const std::vector<int>& rightCounts, int rowCount,
                               const RightTally& tally) {
    // Written straight into room for the longest entries, then cut to what was written: the
    // list is one short entry per row, and building a text per entry took most of the time.
    constexpr std::size_t LongestNumber = 11; // a blank or "-" and the ten digits of an int
    constexpr std::size_t LongestEntry = LongestNumber + 1;
    constexpr std::size_t LongestTallyLine = TallyLabels[0].size() + LongestNumber + LineEnd.size();
    const std::size_t rows = static_cast<std::size_t>(std::max(rowCount, 0));
    constexpr std::size_t LineBreak = 3; // " " and CR LF, after each full line and twice after
    const std::size_t room = rows * LongestEntry + (rows / EntriesPerLine + 2) * LineBreak +
                             TallyLabels.size() * LongestTallyLine;
    std::string content(room, '\0');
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
    int column = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        const int right = rightCounts[i];
        if (right >= 0 && right <= MatchCount) {
            std::memcpy(out, ScoreEntries[right].data(), ScoreEntries[right].size());
            out += right < 10 ? 3 : 4;
        } else {
            writeNumberText(right);
            *out++ = ',';
        }
        if (++column == EntriesPerLine) {
            column = 0;
            write(" \r\n");
        }
    }
    write(" \r\n \r\n");
    for (int right = MatchCount; right >= 0; --right) {
        write(TallyLabels[right]);
        writeNumberText(tally[right]);
        write(LineEnd);
    }
    content.resize(static_cast<std::size_t>(out - content.data()));
    return content;
}

std::string gradedMessage(int bestRight) {
    std::string message(GradedStart);
    if (bestRight < MatchCount)
        return message + "en eller flera " + numberText(bestRight) + " rätt.";
    return message + numberText(bestRight) + " rätt!!!! Grattis!!!!";
}

GradingResult gradeRows(std::string_view typedText, const std::vector<std::string>& loadedRows,
                        int rowCount, std::vector<int>& rightCounts,
                        const std::filesystem::path& folder, const Date& date) {
    CorrectRowReading reading = readCorrectRow(typedText);
    if (reading.Refusal)
        return *reading.Refusal;

    // A count of 0 or less from the rows file means no rows; grading still writes its file.
    rowCount = std::max(rowCount, 0);
    const Scores scores = scoreRows(reading.CorrectRow, loadedRows, rowCount, rightCounts);
    const std::string content = gradingFileContent(rightCounts, rowCount, scores.Tally);
    if (auto fault = writeFileSafely(folder, gradingFileName(date), content))
        return GradingResult{GradingEnd::FileFailed, fault->Message, scores.BestRight};
    return GradingResult{GradingEnd::Graded, gradedMessage(scores.BestRight), scores.BestRight};
}

} // namespace quorbel
