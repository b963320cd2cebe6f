#include "files/RunReport.h"
#include "generation/RunStatistics.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorbel {
namespace {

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
    MatchTable<int> changeCounts{};
    std::string singleRow = "1 X 2 1 1 X 2 2 1 X 1 2 1";
    int lastRowIndex = -1;

    void add(const std::string& signs, const ChangedMatches& changed) {
        ++lastRowIndex;
        tables->RowSignTexts[lastRowIndex] = signs;
        tables->ChangeListTexts[lastRowIndex] = changeListText(changed);
        for (int match : changed)
            ++changeCounts[match];
    }

    std::string content() {
        countSigns(tables->RowSignTexts, lastRowIndex, tables->SignCounts);
        return runReportContent(tables->RowSignTexts, tables->ChangeListTexts, tables->SignCounts,
                                changeCounts, singleRow, tables->LockTable, lastRowIndex);
    }
};

TEST(RunReport, IsNamedAfterTheDay) {
    EXPECT_EQ(runReportFileName(Date{2026, 12, 21}), "Quorbel_rapport_12-21-2026.txt");
}

TEST(RunReportContent, TwoRowsGiveTheSeventeenLinesOfTheExample) {
    ReportTables run;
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
    EXPECT_NE(bytes.find(" \xE4ndrade "), std::string::npos);
    EXPECT_NE(bytes.find(" fr\xE5n "), std::string::npos);
    EXPECT_EQ(bytes.find('\xC3'), std::string::npos);
}

class LineCount : public ::testing::TestWithParam<int> {};

TEST_P(LineCount, IsTwiceTheRowsPlusThirteen) {
    const int rows = GetParam();
    ReportTables run;
    for (int i = 0; i < rows; ++i)
        run.add(i % 2 ? "X1221X12XXX22" : "2X11X22X11111", {12, 1, 8, 3, 10, 6, 0});
    auto lines = linesOf(run.content());
    ASSERT_EQ(static_cast<int>(lines.size()), 2 * rows + 13);
    EXPECT_EQ(lines[rows + 6], "Antal rader " + std::to_string(rows));
    EXPECT_EQ(lines[2 * rows + 10],
              "Rad " + std::to_string(rows) + " \xE4ndrade matcher \xE4r  13, 2, 9, 4, 11, 7, 1");
    EXPECT_EQ(lines[rows + 9], " ");
    EXPECT_EQ(lines[rows + 10], " ");
}

INSTANTIATE_TEST_SUITE_P(Runs, LineCount, ::testing::Values(1, 2, 7, MaxRowCount),
                         [](const auto& info) { return "Rows" + std::to_string(info.param); });

// The numbers of a counts line "1: 0 , 3 , ...", match 1 first.
std::vector<int> countsOf(const std::string& line) {
    std::vector<int> counts;
    for (std::size_t at = 2; at != std::string::npos + 1; at = line.find(',', at) + 1)
        counts.push_back(std::stoi(line.substr(at)));
    return counts;
}

TEST(RunReportContent, LockedMatchesTwoAndThirteenAreListedAndNeverChange) {
    ReportTables run;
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
    EXPECT_EQ(lines[18], "Antal resp match som \xE4ndrats tecken fr\xE5n singelrad  2 0 2 2 2 3 1 "
                         "3 1 2 1 2 0");
}

} // namespace
} // namespace quorbel
