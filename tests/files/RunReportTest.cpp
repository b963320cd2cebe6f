#include "files/RunReport.h"
#include "files/RunFiles.h"
#include "generation/RunStatistics.h"

#include "ChangeLists.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorbel {
namespace {

// A lone CR or LF stays inside its line and so shows up in the comparison. For the six bytes a CR
// LF b CR LF, start goes 0, 3, 6 and ends at the size; bytes left after the last CR LF fail the
// test, but the lines found are still returned.
std::vector<std::string> linesOf(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    EXPECT_EQ(start, bytes.size()) << "bytes after the last CR LF";
    return lines;
}

// The tables of a run as the run driver leaves them, the sign counts counted.
struct ReportTables {
    std::unique_ptr<WindowTables> tables = std::make_unique<WindowTables>();
    // Each call of add puts seven more changes in here, so after two rows the thirteen counts sum
    // to 14.
    MatchTable<int> changeCounts{};
    std::string singleRow = "1 X 2 1 1 X 2 2 1 X 1 2 1";
    // An index, not a count: -1 while there are no rows, 1 after two calls of add.
    int lastRowIndex = -1;

    // Sign text, change list and counts are filled together for the same index, since the report
    // pairs them by row. The numbers in changed are match indexes from 0; the report shows them
    // one higher.
    void add(const std::string& signs, const ChangedMatches& changed) {
        ++lastRowIndex;
        tables->RowSignTexts[lastRowIndex].assign(signs);
        tables->ChangeListTexts[lastRowIndex] = test::changeListOf(changed);
        for (int match : changed)
            ++changeCounts[match];
    }

    // The signs are counted here, over the rows added so far, so the calls of add come first. The
    // percent test calls this twice on one run and expects the same counts lines, so counting has
    // to start over and not add to the earlier result.
    std::string content(const PercentStatisticTables* percentStatistics = nullptr) {
        countSigns(tables->RowSignTexts, lastRowIndex, tables->SignCounts);
        return runReportContent(tables->RowSignTexts, tables->ChangeListTexts, tables->SignCounts,
                                changeCounts, singleRow, tables->LockTable, lastRowIndex,
                                percentStatistics);
    }
};

TEST(RunReportContent, TwoRowsGiveTheSeventeenLinesOfTheExample) {
    ReportTables run;
    // Match 1 (index 0) is the one match that both rows change, so the totals line begins with 2
    // and the other twelve are 1.
    run.add("2X11X22X11111", {4, 11, 0, 7, 2, 9, 5});
    run.add("X1221X12XXX22", {12, 1, 8, 3, 10, 6, 0});
    const std::string bytes = run.content();
    EXPECT_EQ(linesOf(bytes),
              (std::vector<std::string>{
                  "   2 , X , 1 , 1 , X , 2 , 2 , X , 1 , 1 , 1 , 1 , 1",
                  "   X , 1 , 2 , 2 , 1 , X , 1 , 2 , X , X , X , 2 , 2",
                  " ",
                  "Nedan visas antal tecken per match",
                  "1: 0 , 1 , 1 , 1 , 1 , 0 , 1 , 0 , 1 , 1 , 1 , 1 , 1",
                  "X: 1 , 1 , 0 , 0 , 1 , 1 , 0 , 1 , 1 , 1 , 1 , 0 , 0",
                  "2: 1 , 0 , 1 , 1 , 0 , 1 , 1 , 1 , 0 , 0 , 0 , 1 , 1",
                  " ",
                  "Antal rader 2",
                  "Singelrad: 1 X 2 1 1 X 2 2 1 X 1 2 1",
                  "L\xE5sta match nr \xE4r: Finns inga l\xE5sta matcher",
                  " ",
                  " ",
                  "Rad 1 \xE4ndrade matcher \xE4r  5, 12, 1, 8, 3, 10, 6",
                  "Rad 2 \xE4ndrade matcher \xE4r  13, 2, 9, 4, 11, 7, 1",
                  " ",
                  "Antal resp match som \xE4ndrats tecken fr\xE5n singelrad  2 1 1 1 1 1 1 1 1 1 "
                  "1 1 1",
              }));
    // The Swedish letters are single Windows-1252 bytes, not UTF-8 pairs.
    EXPECT_NE(bytes.find("\r\nL\xE5sta match"), std::string::npos);
    // A hex escape swallows any hex digits that follow it. The n ends this one; a letter a to f or
    // a digit there would need the string split in two.
    EXPECT_NE(bytes.find(" \xE4ndrade "), std::string::npos);
    EXPECT_NE(bytes.find(" fr\xE5n "), std::string::npos);
    // In UTF-8 all three letters å, ä and ö begin with the byte C3.
    EXPECT_EQ(bytes.find('\xC3'), std::string::npos);
}

class LineCount : public ::testing::TestWithParam<int> {};

// Every row has the longest list there is, and the last row number is the first of its width
// for most counts: the report's room is then used to the last byte its longest lines allow.
TEST_P(LineCount, IsTwiceTheRowsPlusThirteen) {
    const int rows = GetParam();
    ReportTables run;
    // The list prints as 13, 2, 10, 4, 11, 12, 1. It has all four two-digit match numbers, so
    // seven different matches cannot take more room.
    for (int i = 0; i < rows; ++i)
        run.add(i % 2 ? "X1221X12XXX22" : "2X11X22X11111", {12, 1, 9, 3, 10, 11, 0});
    auto lines = linesOf(run.content());
    // Eleven fixed lines stand between the sign rows and the changed matches, and two follow them:
    // 13 in all, so one row gives 15 lines. This must stop the test on failure, as the indexes
    // below would reach outside a shorter vector.
    ASSERT_EQ(static_cast<int>(lines.size()), 2 * rows + 13);
    EXPECT_EQ(lines[rows + 6], "Antal rader " + std::to_string(rows));
    EXPECT_EQ(lines[2 * rows + 10],
              "Rad " + std::to_string(rows) + " \xE4ndrade matcher \xE4r  13, 2, 10, 4, 11, 12, 1");
    EXPECT_EQ(lines[rows + 9], " ");
    EXPECT_EQ(lines[rows + 10], " ");
}

// The value becomes part of the test's name, and GoogleTest refuses two equal names, so no number
// may be listed twice.
INSTANTIATE_TEST_SUITE_P(Runs, LineCount, ::testing::Values(1, 2, 7, 10, 100, 1000, MaxRowCount),
                         [](const auto& info) { return "Rows" + std::to_string(info.param); });

struct ChangeListCase {
    const char* name;
    ChangedMatches changed;
    // Begins with a blank of its own: the lead it is joined to ends in one, and the report has two
    // before the first number.
    const char* listed;
};

// GoogleTest finds this by the argument's namespace and shows the name when a case fails, instead
// of the struct's raw bytes.
void PrintTo(const ChangeListCase& c, std::ostream* os) { *os << c.name; }

class ChangedRowLine : public ::testing::TestWithParam<ChangeListCase> {};

// The list is written piece by piece, one- and two-digit numbers in any order; the line's
// end follows the last number whatever its width.
TEST_P(ChangedRowLine, ListsTheMatchesInDrawOrder) {
    ReportTables run;
    // The first row is the same in all cases; the list under test goes into row 2, whose line is
    // at 2 * 2 + 10 = 14.
    run.add("2X11X22X11111", {4, 11, 0, 7, 2, 9, 5});
    run.add("X1221X12XXX22", GetParam().changed);
    const auto lines = linesOf(run.content());
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[14], std::string("Rad 2 \xE4ndrade matcher \xE4r ") + GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, ChangedRowLine,
    ::testing::Values(
        ChangeListCase{"OneDigitOnly", {0, 1, 2, 3, 4, 5, 6}, " 1, 2, 3, 4, 5, 6, 7"},
        ChangeListCase{"TwoDigitsFirst", {9, 10, 11, 12, 0, 1, 2}, " 10, 11, 12, 13, 1, 2, 3"},
        ChangeListCase{"TwoDigitsLast", {0, 1, 2, 3, 4, 5, 12}, " 1, 2, 3, 4, 5, 6, 13"},
        ChangeListCase{"Alternating", {9, 0, 10, 1, 11, 2, 12}, " 10, 1, 11, 2, 12, 3, 13"},
        ChangeListCase{"Descending", {12, 11, 10, 9, 8, 7, 6}, " 13, 12, 11, 10, 9, 8, 7"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every row line of runs whose row numbers end at each change of width, against the lines
// written out plainly: rows with every sign at every match, junk in their slots' slack, and
// change lists that hold every pair of matches in each pair of neighbouring slots.
class RowLines : public ::testing::TestWithParam<int> {};

TEST_P(RowLines, AreTheSignsAndChangedMatchesOfEachRowInOrder) {
    const int rows = GetParam();
    ReportTables run;
    std::vector<std::string> signLines;
    std::vector<std::string> changedLines;
    for (int row = 0; row < rows; ++row) {
        // The row index in base 3, lowest digit first, picks the signs: 5 is 12 in base 3 and
        // gives 2X followed by eleven 1s.
        std::string signs;
        for (int match = 0, rest = row; match < MatchCount; ++match, rest /= 3)
            signs += "1X2"[rest % 3];
        ChangedMatches changed;
        // The first slot of a pair moves on with each row, the second with each thirteenth, so 13
        // * 13 = 169 rows bring all values together. Row 0 gives 0 0 1 3 2 6 6: a match may repeat
        // here, unlike in a generated row, because the test is about printing.
        for (int pair = 0; pair < 3; ++pair) {
            changed[2 * pair] = (row + pair) % MatchCount;
            changed[2 * pair + 1] = (row / MatchCount + 3 * pair) % MatchCount;
        }
        changed[6] = (row + 6) % MatchCount;
        run.add(signs, changed);
        // Fills the three bytes after the thirteen signs, so Letters must hold at least 16. If the
        // report copied any of them, the sign line would no longer match.
        std::copy_n("#\n\x7F", 3, run.tables->RowSignTexts[row].Letters.data() + MatchCount);

        // Each sign adds a blank, itself, a blank and a comma, which with these two blanks makes
        // three before the first sign. The last blank and comma are cut off again below.
        std::string signLine = "  ";
        for (char sign : signs)
            signLine += std::string(" ") + sign + " ,";
        signLines.push_back(signLine.substr(0, signLine.size() - 2));
        std::string list;
        for (int match : changed)
            list += " " + std::to_string(match + 1) + ",";
        list.pop_back();
        changedLines.push_back("Rad " + std::to_string(row + 1) + " \xE4ndrade matcher \xE4r " +
                               list);
    }
    const auto lines = linesOf(run.content());
    ASSERT_EQ(static_cast<int>(lines.size()), 2 * rows + 13);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + rows), signLines);
    // The end index is one past the last changed-match line and is that of the blank line checked
    // below.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + rows + 11, lines.begin() + 2 * rows + 11),
              changedLines);
    EXPECT_EQ(lines[rows], " ");
    EXPECT_EQ(lines[2 * rows + 11], " ");
}

INSTANTIATE_TEST_SUITE_P(Runs, RowLines,
                         ::testing::Values(1, 9, 10, 11, 63, 64, 65, 99, 100, 999, 1000, 2427, 2428,
                                           9999, MaxRowCount),
                         [](const auto& info) { return "Rows" + std::to_string(info.param); });

// The save gets the report of a full run in pieces as they are made, every one but the last
// ReportBlockSize bytes, together the same bytes as the whole report; once the save refuses a
// piece, no more is made.
TEST(PutRunReport, HandsOverBoundedPiecesAndStopsWhenOneIsRefused) {
    ReportTables run;
    for (int row = 0; row < MaxRowCount; ++row)
        run.add(std::string(MatchCount, "1X2"[row % 3]), {0, 1, 2, 9, 10, 11, 12});
    const std::string whole = run.content();
    const auto putAll = [&](const PutPiece& put) {
        putRunReport(run.tables->RowSignTexts, run.tables->ChangeListTexts, run.tables->SignCounts,
                     run.changeCounts, run.singleRow, run.tables->LockTable, run.lastRowIndex,
                     nullptr, put);
    };
    std::vector<std::string> pieces;
    putAll([&](std::string_view piece) {
        pieces.emplace_back(piece);
        return true;
    });
    std::string joined;
    for (const std::string& piece : pieces)
        joined += piece;
    EXPECT_EQ(joined, whole);
    ASSERT_EQ(pieces.size(), (whole.size() + ReportBlockSize - 1) / ReportBlockSize);
    for (std::size_t piece = 0; piece + 1 < pieces.size(); ++piece)
        EXPECT_EQ(pieces[piece].size(), ReportBlockSize) << "piece " << piece;

    for (const std::size_t refused : {std::size_t{0}, std::size_t{3}, pieces.size() - 1}) {
        std::size_t asked = 0;
        putAll([&](std::string_view) { return asked++ != refused; });
        EXPECT_EQ(asked, refused + 1) << "pieces asked for when piece " << refused << " is refused";
    }
}

// The numbers of a counts line "1: 0 , 3 , ...", match 1 first.
std::vector<int> countsOf(const std::string& line) {
    std::vector<int> counts;
    // Starts after the two characters of the lead, and stoi skips the blank before a number and
    // stops at the one after it. When no comma is left, find gives npos, and npos + 1 wraps round
    // to 0, which ends the loop.
    for (std::size_t at = 2; at != std::string::npos + 1; at = line.find(',', at) + 1)
        counts.push_back(std::stoi(line.substr(at)));
    return counts;
}

TEST(RunReportContent, LockedMatchesTwoAndThirteenAreListedAndNeverChange) {
    ReportTables run;
    // The indexes count from 0, so 1 and 12 are matches 2 and 13. Nothing here enforces the locks:
    // the rows and lists below are chosen by hand to respect them.
    run.tables->LockTable[1] = 1;
    run.tables->LockTable[12] = 1;
    run.add("2X11X22X11111", {4, 11, 0, 7, 2, 9, 5});
    run.add("1X12X1112X121", {2, 3, 4, 5, 6, 7, 8});
    run.add("XX221221112X1", {0, 3, 5, 7, 9, 10, 11});
    auto lines = linesOf(run.content());
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[11], "L\xE5sta match nr \xE4r:  2 13");
    // Match 2 keeps its X and match 13 its 1 in all three rows.
    const std::vector<std::vector<int>> counts = {countsOf(lines[5]), countsOf(lines[6]),
                                                  countsOf(lines[7])};
    for (const auto& signCounts : counts)
        ASSERT_EQ(signCounts.size(), 13u);
    EXPECT_EQ((std::vector<int>{counts[0][1], counts[1][1], counts[2][1]}),
              (std::vector<int>{0, 3, 0}));
    EXPECT_EQ((std::vector<int>{counts[0][12], counts[1][12], counts[2][12]}),
              (std::vector<int>{3, 0, 0}));
    // Three rows of seven changes make 21, spread over the eleven unlocked matches.
    EXPECT_EQ(lines[18], "Antal resp match som \xE4ndrats tecken fr\xE5n singelrad  2 0 2 2 2 3 1 "
                         "3 1 2 1 2 0");
}

// Between the two blank lines after the locked matches, three lines per row; two blanks
// before every value, none after the second lead. Row 2's first slot recorded nothing.
TEST(RunReportContent, PercentModeAddsThreeLinesPerRowBetweenTheBlankLines) {
    ReportTables run;
    run.add("2X11X22X11111", {4, 11, 0, 7, 2, 9, 5});
    run.add("X1221X12XXX22", {12, 1, 8, 3, 10, 6, 0});
    const std::string plain = run.content();
    PercentStatisticTables statistics;
    statistics.RetakeFlags[0] = {1, 0, 0, 1, 0, 0, 0};
    statistics.CompareDraws[0] = {95, 3, 100, 90, 0, 89, 12};
    statistics.SlotMaxPercents[0] = {100, 33.4, 85, 60.25, 0.5, 40, 100};
    statistics.RetakeFlags[1] = {0, 1, 0, 0, 0, 0, 1};
    statistics.CompareDraws[1] = {0, 91, 7, 7, 7, 7, 100};
    statistics.SlotMaxPercents[1] = {0, 95, 70, 70, 70, 70, 99.9};
    statistics.CompareDraws[2] = {5, 5, 5, 5, 5, 5, 5}; // beyond the run: not shown
    const std::string withSection = run.content(&statistics);

    const auto lines = linesOf(withSection);
    ASSERT_EQ(lines.size(), 17u + 6u);
    // With two rows the blank lines stand at 11 and 12 in a plain report; six section lines push
    // the second one to 18.
    const std::vector<std::string> section(lines.begin() + 12, lines.begin() + 18);
    EXPECT_EQ(section,
              (std::vector<std::string>{
                  "Antal omtag tecken per \xE4ndrad match pga %  1  0  0  1  0  0  0",
                  "Slumptalets v\xE4rde som jmfr med grundtecken 95  3  100  90  0  89  12",
                  "Grundradens utvalda match st\xF6rsta procent  100  33.4  85  60.25  0.5  40  "
                  "100",
                  "Antal omtag tecken per \xE4ndrad match pga %  0  1  0  0  0  0  1",
                  "Slumptalets v\xE4rde som jmfr med grundtecken 0  91  7  7  7  7  100",
                  "Grundradens utvalda match st\xF6rsta procent  0  95  70  70  70  70  99.9",
              }));
    EXPECT_EQ(lines[11], " ");
    EXPECT_EQ(lines[18], " ");
    // Take the section out and what is left is the report without percent mode.
    std::vector<std::string> rest = lines;
    rest.erase(rest.begin() + 12, rest.begin() + 18);
    EXPECT_EQ(rest, linesOf(plain));
}

// A run decides by its own mode whether its report has the section. Its rows start at
// index 13 here (line N + 11 with N = 3).
TEST(RunReport, ARunInPercentModeWritesTheSectionAndOthersDoNot) {
    const Date today{2026, 12, 21};
    for (bool percentMode : {false, true}) {
        // A new folder for each mode, so that the report read back cannot be the one from the
        // other mode.
        test::TestFolder folder;
        auto tables = std::make_unique<WindowTables>();
        tables->PercentThresholds = StartPercentThresholds;
        RunSettings settings;
        settings.RowCount = 3;
        settings.PercentMode = percentMode;
        const RunResult run = startRun(settings, *tables, 9);
        ASSERT_EQ(writeRunFiles(folder.path(), today, *tables, run), std::nullopt);
        const auto lines = linesOf(test::readBytes(folder.path() / runReportFileName(today)));
        // Three lines for each of three rows: the report has 19 lines without the section and 28
        // with it.
        const std::size_t sectionLines = percentMode ? 3 * 3 : 0;
        ASSERT_EQ(lines.size(), 2 * 3 + 13 + sectionLines);
        EXPECT_EQ(lines[12], " ");
        EXPECT_EQ(lines[13 + sectionLines], " ");
        for (std::size_t line = 13; line < 13 + sectionLines; line += 3) {
            // The values come from the run and are not known here, so just the leads are compared.
            // With position 0, rfind can match nowhere but at the start of the line.
            EXPECT_EQ(lines[line].rfind("Antal omtag tecken per \xE4ndrad match pga %  ", 0), 0u);
            EXPECT_EQ(lines[line + 1].rfind("Slumptalets v\xE4rde som jmfr med grundtecken ", 0),
                      0u);
            EXPECT_EQ(lines[line + 2].rfind("Grundradens utvalda match st\xF6rsta procent  ", 0),
                      0u);
        }
    }
}

} // namespace
} // namespace quorbel
