#include "files/RunFiles.h"
#include "files/RowsFile.h"
#include "files/RunReport.h"
#include "files/SubmissionFile.h"
#include "generation/RunStatistics.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using test::namesIn;
using test::readBytes;
using test::TestFolder;
using test::writeBytes;

const Date Today{2026, 12, 21};
const std::string RowsName(RowsFileName);
const std::string SubmissionName = "Quorbel_12-21-2026.txt";
const std::string ReportName = "Quorbel_rapport_12-21-2026.txt";

RunSettings settingsFor(int rowCount) {
    RunSettings settings;
    settings.RowCount = rowCount;
    return settings;
}

class RunFiles : public ::testing::Test {
protected:
    std::string expectedReport() const {
        return runReportContent(tables_->RowSignTexts, tables_->ChangeListTexts,
                                tables_->SignCounts, run_.ChangeCounts, run_.SingleRowText,
                                tables_->LockTable, run_.LastRowIndex,
                                run_.PercentMode ? &*tables_->PercentStatistics : nullptr);
    }

    TestFolder folder_;
    std::unique_ptr<WindowTables> tables_ = std::make_unique<WindowTables>();
    RunResult run_;
};

TEST_F(RunFiles, ARunWritesItsThreeFilesOverItsRows) {
    run_ = startRun(settingsFor(40), *tables_, 5);
    ASSERT_EQ(run_.End, RunEnd::Completed);
    tables_->RowSignTexts[40].assign("2222222222222"); // left over from an earlier, longer run

    ASSERT_EQ(writeRunFiles(folder_.path(), Today, *tables_, run_), std::nullopt);
    EXPECT_EQ(namesIn(folder_.path()),
              (std::set<std::string>{RowsName, SubmissionName, ReportName}));
    EXPECT_EQ(readBytes(folder_.path() / RowsName), rowsFileContent(tables_->RowSignTexts, 39));
    EXPECT_EQ(readBytes(folder_.path() / SubmissionName),
              submissionFileContent(tables_->RowSignTexts, 39));
    // The sign counts were filled for the report: every match counts all 40 rows.
    for (const auto& counts : tables_->SignCounts)
        EXPECT_EQ(counts[0] + counts[1] + counts[2], 40);
    EXPECT_EQ(readBytes(folder_.path() / ReportName), expectedReport());
}

struct BytesCase {
    const char* name;
    int rowCount;
    bool percentMode;
    bool longestLists; // every row changed matches 13 to 7: the longest "Rad" line there is
};

void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

class RunFilesBytes : public RunFiles, public ::testing::WithParamInterface<BytesCase> {};

// The save writes each file from room that is not filled first, so every byte saved must be
// one its writer put there, and no store may reach past the room. The row counts are where the
// lines' numbers change width; with the longest lists the report's room is all used but the
// few bytes its last stores may reach past its lines.
TEST_P(RunFilesBytes, SavesTheSameBytesAsTheFilesTexts) {
    const BytesCase& c = GetParam();
    RunSettings settings = settingsFor(c.rowCount);
    settings.PercentMode = c.percentMode;
    tables_->PercentThresholds = StartPercentThresholds;
    run_ = startRun(settings, *tables_, 12);
    ASSERT_EQ(run_.End, RunEnd::Completed);
    ASSERT_EQ(run_.PercentMode, c.percentMode);
    if (c.longestLists) {
        for (int row = 0; row <= run_.LastRowIndex; ++row)
            tables_->ChangeListTexts[row] = changeList({12, 11, 10, 9, 8, 7, 6});
    }

    ASSERT_EQ(writeRunFiles(folder_.path(), Today, *tables_, run_), std::nullopt);
    const int last = run_.LastRowIndex;
    EXPECT_EQ(readBytes(folder_.path() / RowsName), rowsFileContent(tables_->RowSignTexts, last));
    EXPECT_EQ(readBytes(folder_.path() / SubmissionName),
              submissionFileContent(tables_->RowSignTexts, last));
    const std::string report = readBytes(folder_.path() / ReportName);
    EXPECT_EQ(report, expectedReport());
    if (c.longestLists) {
        EXPECT_NE(report.find("Rad " + std::to_string(c.rowCount) +
                              " \xE4ndrade matcher \xE4r  13, 12, 11, 10, 9, 8, 7\r\n"),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RunFilesBytes,
    ::testing::Values(BytesCase{"OneRow", 1, false, false}, BytesCase{"NineRows", 9, false, false},
                      BytesCase{"TenRows", 10, false, false},
                      BytesCase{"TenThousandRows", 10000, false, false},
                      BytesCase{"TenRowsInPercentMode", 10, true, false},
                      BytesCase{"OneRowLongestLists", 1, false, true},
                      BytesCase{"NineRowsLongestLists", 9, false, true},
                      BytesCase{"TenThousandRowsLongestLists", 10000, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunFiles, ACutShortRunWritesOnlyTheRowsItAccepted) {
    run_ = startRun(settingsFor(10), *tables_, 5);
    run_.End = RunEnd::CutShort;
    run_.LastRowIndex = 3;
    ASSERT_EQ(writeRunFiles(folder_.path(), Today, *tables_, run_), std::nullopt);
    std::string rows = readBytes(folder_.path() / RowsName);
    EXPECT_EQ(rows.substr(0, 3), "4\r\n");
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 5);
    std::string submission = readBytes(folder_.path() / SubmissionName);
    EXPECT_EQ(std::count(submission.begin(), submission.end(), '\n'), 5);
    std::string report = readBytes(folder_.path() / ReportName);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2 * 4 + 13);
    EXPECT_NE(report.find("\r\nAntal rader 4\r\n"), std::string::npos);
}

TEST_F(RunFiles, ARefusedRunWritesNothing) {
    RunSettings settings = settingsFor(0);
    run_ = startRun(settings, *tables_, 5);
    ASSERT_EQ(run_.End, RunEnd::Refused);
    writeBytes(folder_.path() / RowsName, "1\r\n1111111111111\r\n");
    tables_->SignCounts[0][0] = 7;
    EXPECT_EQ(writeRunFiles(folder_.path(), Today, *tables_, run_), std::nullopt);
    EXPECT_EQ(namesIn(folder_.path()), std::set<std::string>{RowsName});
    EXPECT_EQ(readBytes(folder_.path() / RowsName), "1\r\n1111111111111\r\n");
    EXPECT_EQ(tables_->SignCounts[0][0], 7);
}

struct StopCase {
    const char* name;
    std::string blocked; // the name a folder takes
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class RunFilesStop : public RunFiles, public ::testing::WithParamInterface<StopCase> {};

// The three files are one set: a file that cannot be written keeps the other two old as well.
TEST_P(RunFilesStop, AtAnyFileAndTheOldSetStaysWhole) {
    const StopCase& c = GetParam();
    run_ = startRun(settingsFor(3), *tables_, 9);
    ASSERT_EQ(run_.End, RunEnd::Completed);
    const std::set<std::string> names{RowsName, SubmissionName, ReportName};
    for (const std::string& name : names) {
        if (name != c.blocked)
            writeBytes(folder_.path() / name, "gammal " + name);
    }
    fs::create_directory(folder_.path() / c.blocked);

    auto fault = writeRunFiles(folder_.path(), Today, *tables_, run_);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Message,
              "Kunde inte skriva filen " + c.blocked + ": det finns en mapp med det namnet.");
    EXPECT_EQ(namesIn(folder_.path()), names);
    EXPECT_TRUE(fs::is_empty(folder_.path() / c.blocked));
    for (const std::string& name : names) {
        if (name != c.blocked) {
            EXPECT_EQ(readBytes(folder_.path() / name), "gammal " + name);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RunFilesStop,
                         ::testing::Values(StopCase{"RowsFile", RowsName},
                                           StopCase{"SubmissionFile", SubmissionName},
                                           StopCase{"RunReport", ReportName}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunFiles, AMissingFolderIsNamedAndTheRunWritesNothing) {
    run_ = startRun(settingsFor(2), *tables_, 9);
    auto fault = writeRunFiles(folder_.path() / "borta", Today, *tables_, run_);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Message, "Kunde inte skriva filen Quorbel_ratta.txt: mappen finns inte.");
    EXPECT_TRUE(namesIn(folder_.path()).empty());
}

TEST_F(RunFiles, ASecondShorterRunOnTheSameDayReplacesAllThree) {
    run_ = startRun(settingsFor(30), *tables_, 1);
    ASSERT_EQ(writeRunFiles(folder_.path(), Today, *tables_, run_), std::nullopt);
    run_ = startRun(settingsFor(2), *tables_, 2);
    ASSERT_EQ(writeRunFiles(folder_.path(), Today, *tables_, run_), std::nullopt);
    EXPECT_EQ(namesIn(folder_.path()),
              (std::set<std::string>{RowsName, SubmissionName, ReportName}));
    EXPECT_EQ(readBytes(folder_.path() / RowsName), rowsFileContent(tables_->RowSignTexts, 1));
    EXPECT_EQ(readBytes(folder_.path() / SubmissionName),
              submissionFileContent(tables_->RowSignTexts, 1));
    EXPECT_EQ(readBytes(folder_.path() / ReportName), expectedReport());
}

// The same run gives the same bytes on every platform the program is built for: CR LF written
// once, never doubled; Windows-1252 letters; the same rows from the same seed.
TEST_F(RunFiles, AFixedSeedRunWritesTheseBytesOnEveryPlatform) {
    RunSettings settings;
    settings.BaseRow = {"1", "X", "2", "1", "X", "2", "1", "X", "2", "1", "X", "2", "1"};
    settings.LockTable[0] = 1;
    settings.LockTable[5] = 1;
    settings.RowCount = 3;
    run_ = startRun(settings, *tables_, 20261222);
    ASSERT_EQ(run_.End, RunEnd::Completed);
    ASSERT_EQ(writeRunFiles(folder_.path(), Today, *tables_, run_), std::nullopt);

    EXPECT_EQ(readBytes(folder_.path() / RowsName), "3\r\n"
                                                    "122112XX1XX1X\r\n"
                                                    "1211X22XX2XXX\r\n"
                                                    "122X1221X1221\r\n");
    EXPECT_EQ(readBytes(folder_.path() / SubmissionName),
              "Stryktipset,Dubbelvinsten=Nej,Antal=3\r\n"
              "E,1,2,2,1,1,2,X,X,1,X,X,1,X\r\n"
              "E,1,2,1,1,X,2,2,X,X,2,X,X,X\r\n"
              "E,1,2,2,X,1,2,2,1,X,1,2,2,1\r\n");
    EXPECT_EQ(
        readBytes(folder_.path() / ReportName),
        "   1 , 2 , 2 , 1 , 1 , 2 , X , X , 1 , X , X , 1 , X\r\n"
        "   1 , 2 , 1 , 1 , X , 2 , 2 , X , X , 2 , X , X , X\r\n"
        "   1 , 2 , 2 , X , 1 , 2 , 2 , 1 , X , 1 , 2 , 2 , 1\r\n"
        " \r\n"
        "Nedan visas antal tecken per match\r\n"
        "1: 3 , 0 , 1 , 2 , 2 , 0 , 0 , 1 , 1 , 1 , 0 , 1 , 1\r\n"
        "X: 0 , 0 , 0 , 1 , 1 , 0 , 1 , 2 , 2 , 1 , 2 , 1 , 2\r\n"
        "2: 0 , 3 , 2 , 0 , 0 , 3 , 2 , 0 , 0 , 1 , 1 , 1 , 0\r\n"
        " \r\n"
        "Antal rader 3\r\n"
        "Singelrad: 1 X 2 1 X 2 1 X 2 1 X 2 1\r\n"
        "L\xE5sta match nr \xE4r:  1 6\r\n"
        " \r\n"
        " \r\n"
        "Rad 1 \xE4ndrade matcher \xE4r  2, 12, 5, 13, 10, 7, 9\r\n"
        "Rad 2 \xE4ndrade matcher \xE4r  10, 12, 2, 13, 7, 3, 9\r\n"
        "Rad 3 \xE4ndrade matcher \xE4r  2, 4, 8, 11, 5, 9, 7\r\n"
        " \r\n"
        "Antal resp match som \xE4ndrats tecken fr\xE5n singelrad  0 3 1 1 2 0 3 1 3 2 1 2 2\r\n");
}

} // namespace
} // namespace quorbel
