/*
 * Runs the game's row generation, writes the three result files into a test folder and compares
 * the bytes on disk with text built up here separately. The fixture holds the tables and the run
 * result that startRun, writeRunFiles and the expected-text helpers share, so an expectation is
 * right only if it is taken after the run and before either of them changes again. Further tests
 * cover refused and shortened runs, blocked file names, a missing folder and one fixed seed
 * spelled out in full. The last group skips the disk and calls each content function directly,
 * over several row counts and code paths.
 */
#include "files/RunFiles.h"
#include "files/RowsFile.h"
#include "files/RunReport.h"
#include "files/SubmissionFile.h"
#include "generation/RunStatistics.h"

#include "ChangeLists.h"
#include "FastPaths.h"
#include "JunkAfterLetters.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using test::namesIn;
using test::readBytes;
using test::TestFolder;
using test::writeBytes;

// The expected submission and report names below spell this day as month-day-year, so changing it
// means changing both of them too.
const Date Today{2026, 12, 21};
const std::string RowsName(RowsFileName);
const std::string SubmissionName = "Quorbel_12-21-2026.txt";
const std::string ReportName = "Quorbel_rapport_12-21-2026.txt";

// Sets the row count alone; everything else keeps the defaults of RunSettings, which the tests
// using this helper rely on.
RunSettings settingsFor(int rowCount) {
    RunSettings settings;
    settings.RowCount = rowCount;
    return settings;
}

// The three files spelled out here from the run's tables, line by line, without the writers:
// what the files must hold, whatever way the writers take to it.
std::string lettersOf(const RowSignText& row) { return {row.Letters.data(), MatchCount}; }

// Thirteen letters and CR LF, with no separators: 15 bytes for each row.
std::string rowsLine(std::string_view letters) { return std::string(letters) + "\r\n"; }

// Every sign brings its own comma in front, so the letters 1X2 give "E,1,X,2" with no comma at the
// end. A full row of 13 signs takes 1 + 26 + 2 = 29 bytes.
std::string submissionLine(std::string_view letters) {
    std::string line = "E";
    for (char sign : letters)
        line += std::string(",") + sign;
    return line + "\r\n";
}

// The two leading blanks and the blank before the first sign make three, and later signs follow "
// , ". The letters 1X2 give "   1 , X , 2".
std::string reportSignLine(std::string_view letters) {
    std::string line = "  ";
    for (std::size_t match = 0; match < letters.size(); ++match)
        line += std::string(match == 0 ? " " : " , ") + letters[match];
    return line + "\r\n";
}

// The row count stands alone on the first line, so even a file with no rows would hold "0" and a
// line end.
std::string rowsFileByHand(const RowSignTable& rows, int count) {
    std::string file = std::to_string(count) + "\r\n";
    for (int row = 0; row < count; ++row)
        file += rowsLine(lettersOf(rows[row]));
    return file;
}

std::string submissionFileByHand(const RowSignTable& rows, int count) {
    std::string file = "Stryktipset,Dubbelvinsten=Nej,Antal=" + std::to_string(count) + "\r\n";
    for (int row = 0; row < count; ++row)
        file += submissionLine(lettersOf(rows[row]));
    return file;
}

// A whole number in the report: a blank before it unless it has a minus sign.
std::string reportNumber(long long value) { return (value < 0 ? "" : " ") + std::to_string(value); }

// Builds the report from top to bottom in the order its sections appear in the file. The sign
// counts are tallied here from the row letters instead of being read from SignCounts, so a wrong
// tally in that table cannot slip into the expected text as well.
std::string reportByHand(const WindowTables& tables, const RunResult& run) {
    // LastRowIndex names the last accepted row, so the count is one more: index 3 means 4 rows.
    const int count = run.LastRowIndex + 1;
    std::string file;
    for (int row = 0; row < count; ++row)
        file += reportSignLine(lettersOf(tables.RowSignTexts[row]));
    // The separating line is not empty: it holds one blank before its line end, as do the other
    // separators in this report.
    file += " \r\nNedan visas antal tecken per match\r\n";
    for (const char sign : {'1', 'X', '2'}) {
        file += std::string(1, sign) + ":";
        for (int match = 0; match < MatchCount; ++match) {
            int signs = 0;
            for (int row = 0; row < count; ++row)
                signs += tables.RowSignTexts[row].Letters[match] == sign ? 1 : 0;
            // reportNumber supplies the blank after the comma, so counts 3, 2 and 1 come out as
            // "1: 3 , 2 , 1". Adding a blank to the separator would double it.
            file += (match == 0 ? "" : " ,") + reportNumber(signs);
        }
        file += "\r\n";
    }
    file += " \r\nAntal rader " + std::to_string(count) + "\r\nSingelrad: " + run.SingleRowText +
            "\r\nL\xE5sta match nr \xE4r: ";
    // The lock table counts matches from zero and the report from one, so locks at indexes 0 and 5
    // give " 1 6". An empty string after the loop means that no match is locked, which selects the
    // sentence below in place of numbers.
    std::string locked;
    for (int match = 0; match < MatchCount; ++match)
        locked += tables.LockTable[match] == 1 ? reportNumber(match + 1) : "";
    file += (locked.empty() ? std::string("Finns inga l\xE5sta matcher") : locked) + "\r\n \r\n";
    // Percent mode adds three lines per row between two separator lines. Without it those
    // separators follow each other directly, which is why the fixed-seed report has two
    // blank-looking lines in a row.
    if (run.PercentMode) {
        const PercentStatisticTables& percent = *tables.PercentStatistics;
        for (int row = 0; row < count; ++row) {
            // One layout serves all three lines; the caller passes the function that turns a value
            // into text. With reportNumber, values of zero or more end up two blanks apart, one
            // from the separator and one from the number, while a negative value has only the
            // separator's blank before its minus sign.
            auto slotLine = [&file](const std::string& lead, auto values, auto text) {
                file += lead;
                for (int slot = 0; slot < ChangesPerRow; ++slot)
                    file += (slot == 0 ? "" : " ") + text(values[slot]);
                file += "\r\n";
            };
            slotLine("Antal omtag tecken per \xE4ndrad match pga % ", percent.RetakeFlags[row],
                     reportNumber);
            slotLine("Slumptalets v\xE4rde som jmfr med grundtecken", percent.CompareDraws[row],
                     reportNumber);
            slotLine("Grundradens utvalda match st\xF6rsta procent ", percent.SlotMaxPercents[row],
                     decimalNumberText);
        }
    }
    file += " \r\n";
    for (int row = 0; row < count; ++row) {
        file += "Rad " + std::to_string(row + 1) + " \xE4ndrade matcher \xE4r ";
        for (int slot = 0; slot < ChangesPerRow; ++slot) {
            // Matches packs one zero-based match per byte, with slot 0 in the lowest byte. For
            // slot 2 the shift is 16 bits, and a byte value of 9 is printed as match 10.
            const auto match = (tables.ChangeListTexts[row].Matches >> (8 * slot)) & 0xFF;
            file += (slot == 0 ? " " : ", ") + std::to_string(match + 1);
        }
        file += "\r\n";
    }
    file += " \r\nAntal resp match som \xE4ndrats tecken fr\xE5n singelrad ";
    for (int match = 0; match < MatchCount; ++match)
        file += reportNumber(run.ChangeCounts[match]);
    return file + "\r\n";
}

// Each test gets its own folder, tables and result. A test that runs twice keeps the same tables,
// so slots beyond a shorter second run can still hold rows of the first.
class RunFiles : public ::testing::Test {
protected:
    // Reads the tables and the result at the moment of the call, so it describes whatever run the
    // fixture holds then, including edits a test made by hand.
    std::string expectedRowsFile() const {
        return rowsFileByHand(tables_->RowSignTexts, run_.LastRowIndex + 1);
    }
    std::string expectedSubmissionFile() const {
        return submissionFileByHand(tables_->RowSignTexts, run_.LastRowIndex + 1);
    }
    std::string expectedReport() const { return reportByHand(*tables_, run_); }

    TestFolder folder_;
    std::unique_ptr<WindowTables> tables_ = std::make_unique<WindowTables>();
    RunResult run_;
};

TEST_F(RunFiles, ARunWritesItsThreeFilesOverItsRows) {
    // Forty rows fill slots 0 to 39, which makes slot 40, overwritten below, the first one the
    // writers must leave out.
    run_ = startRun(settingsFor(40), *tables_, 5);
    ASSERT_EQ(run_.End, RunEnd::Completed);
    tables_->RowSignTexts[40].assign("2222222222222"); // left over from an earlier, longer run

    ASSERT_EQ(writeRunFiles(folder_.path(), Today, *tables_, run_), std::nullopt);
    // Comparing the whole set of names also fails on an extra file, such as a temporary one left
    // behind by the save.
    EXPECT_EQ(namesIn(folder_.path()),
              (std::set<std::string>{RowsName, SubmissionName, ReportName}));
    EXPECT_EQ(readBytes(folder_.path() / RowsName), expectedRowsFile());
    EXPECT_EQ(readBytes(folder_.path() / SubmissionName), expectedSubmissionFile());
    // The sign counts were filled for the report: every match counts all 40 rows.
    for (const auto& counts : tables_->SignCounts)
        EXPECT_EQ(counts[0] + counts[1] + counts[2], 40);
    EXPECT_EQ(readBytes(folder_.path() / ReportName), expectedReport());
}

// One run to write and compare in full; the name is used both for the test's suffix and when a
// failure prints the parameter.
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
TEST_P(RunFilesBytes, SavesEveryFileAsItsFormatSpellsIt) {
    const BytesCase& c = GetParam();
    RunSettings settings = settingsFor(c.rowCount);
    settings.PercentMode = c.percentMode;
    // The thresholds must be in the tables before startRun, since percent mode draws its signs
    // from them.
    tables_->PercentThresholds = StartPercentThresholds;
    run_ = startRun(settings, *tables_, 12);
    ASSERT_EQ(run_.End, RunEnd::Completed);
    // Checks that the run really took the mode asked for; otherwise the expected report, which
    // follows the result's own flag, would match without the percent lines ever being tested.
    ASSERT_EQ(run_.PercentMode, c.percentMode);
    // The lists are replaced after the run and before the write, so writer and expected text both
    // see them. Seven different matches out of 13 can include at most four two-digit numbers, 10
    // to 13, so 13 down to 7 gives the widest line.
    if (c.longestLists) {
        for (int row = 0; row <= run_.LastRowIndex; ++row)
            tables_->ChangeListTexts[row] = test::changeListOf({12, 11, 10, 9, 8, 7, 6});
    }

    ASSERT_EQ(writeRunFiles(folder_.path(), Today, *tables_, run_), std::nullopt);
    EXPECT_EQ(readBytes(folder_.path() / RowsName), expectedRowsFile());
    EXPECT_EQ(readBytes(folder_.path() / SubmissionName), expectedSubmissionFile());
    const std::string report = readBytes(folder_.path() / ReportName);
    EXPECT_EQ(report, expectedReport());
    if (c.longestLists) {
        // Looks for the last row's line spelled out in full, which pins the byte order of the
        // packed list without relying on the shift in reportByHand.
        EXPECT_NE(report.find("Rad " + std::to_string(c.rowCount) +
                              " \xE4ndrade matcher \xE4r  13, 12, 11, 10, 9, 8, 7\r\n"),
                  std::string::npos);
    }
}

// Nine and ten rows lie on either side of the step from one digit to two, and ten thousand brings
// five-digit row numbers.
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
    // Ten rows are generated in full and the result is then edited to end at index 3. Slots 4 to 9
    // still hold real rows, so a writer that went by anything but LastRowIndex would show it.
    run_ = startRun(settingsFor(10), *tables_, 5);
    run_.End = RunEnd::CutShort;
    run_.LastRowIndex = 3;
    ASSERT_EQ(writeRunFiles(folder_.path(), Today, *tables_, run_), std::nullopt);
    std::string rows = readBytes(folder_.path() / RowsName);
    EXPECT_EQ(rows.substr(0, 3), "4\r\n");
    // One count line and four row lines; the submission file has the same shape with its header
    // line.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 5);
    std::string submission = readBytes(folder_.path() / SubmissionName);
    EXPECT_EQ(std::count(submission.begin(), submission.end(), '\n'), 5);
    std::string report = readBytes(folder_.path() / ReportName);
    // Each row has a sign line and a "Rad" line, hence 2 * 4. The other 13 are five separators,
    // the heading, three sign counts, the row count, the single row, the locked matches and the
    // closing change counts.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2 * 4 + 13);
    EXPECT_NE(report.find("\r\nAntal rader 4\r\n"), std::string::npos);
}

// A refusal is not reported as a fault: the call returns nothing, and both the folder and the
// tables stay as they were.
TEST_F(RunFiles, ARefusedRunWritesNothing) {
    RunSettings settings = settingsFor(0);
    run_ = startRun(settings, *tables_, 5);
    ASSERT_EQ(run_.End, RunEnd::Refused);
    writeBytes(folder_.path() / RowsName, "1\r\n1111111111111\r\n");
    // A marker value: a writer that filled the sign counts before looking at how the run ended
    // would overwrite the 7.
    tables_->SignCounts[0][0] = 7;
    EXPECT_EQ(writeRunFiles(folder_.path(), Today, *tables_, run_), std::nullopt);
    EXPECT_EQ(namesIn(folder_.path()), std::set<std::string>{RowsName});
    EXPECT_EQ(readBytes(folder_.path() / RowsName), "1\r\n1111111111111\r\n");
    EXPECT_EQ(tables_->SignCounts[0][0], 7);
}

// Picks which of the three files fails, so that the failure is tried at each position in the set.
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
        // The two files that could be written get old content naming themselves, so both a
        // replacement and a mix-up between them would show.
        if (name != c.blocked)
            writeBytes(folder_.path() / name, "gammal " + name);
    }
    // A folder under the file's name makes that one write fail without depending on access rights,
    // which differ between platforms and users.
    fs::create_directory(folder_.path() / c.blocked);

    auto fault = writeRunFiles(folder_.path(), Today, *tables_, run_);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Message,
              "Kunde inte skriva filen " + c.blocked + ": det finns en mapp med det namnet.");
    // No name beyond the original three may remain, so files prepared before the failure have to
    // be gone as well.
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
    // The subfolder is never created. The rows file is the one named in the message, and the
    // parent folder must still be empty afterwards, so the missing folder may not be created on
    // the way.
    auto fault = writeRunFiles(folder_.path() / "borta", Today, *tables_, run_);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Message, "Kunde inte skriva filen Quorbel_ratta.txt: mappen finns inte.");
    EXPECT_TRUE(namesIn(folder_.path()).empty());
}

// Going from 30 rows to 2 makes the new files shorter than the old ones, so a save that overwrote
// in place without cutting the file would leave old lines at the end.
TEST_F(RunFiles, ASecondShorterRunOnTheSameDayReplacesAllThree) {
    run_ = startRun(settingsFor(30), *tables_, 1);
    ASSERT_EQ(writeRunFiles(folder_.path(), Today, *tables_, run_), std::nullopt);
    run_ = startRun(settingsFor(2), *tables_, 2);
    ASSERT_EQ(writeRunFiles(folder_.path(), Today, *tables_, run_), std::nullopt);
    EXPECT_EQ(namesIn(folder_.path()),
              (std::set<std::string>{RowsName, SubmissionName, ReportName}));
    EXPECT_EQ(readBytes(folder_.path() / RowsName), expectedRowsFile());
    EXPECT_EQ(readBytes(folder_.path() / SubmissionName), expectedSubmissionFile());
    EXPECT_EQ(readBytes(folder_.path() / ReportName), expectedReport());
}

// The same run gives the same bytes on every platform the program is built for: CR LF written
// once, never doubled; Windows-1252 letters; the same rows from the same seed.
TEST_F(RunFiles, AFixedSeedRunWritesTheseBytesOnEveryPlatform) {
    RunSettings settings;
    settings.BaseRow = {"1", "X", "2", "1", "X", "2", "1", "X", "2", "1", "X", "2", "1"};
    // Locks are set by zero-based index, so these are matches 1 and 6. They keep the base signs 1
    // and 2 in all three rows below, and their change counts are 0.
    settings.LockTable[0] = 1;
    settings.LockTable[5] = 1;
    settings.RowCount = 3;
    run_ = startRun(settings, *tables_, 20261222);
    ASSERT_EQ(run_.End, RunEnd::Completed);
    ASSERT_EQ(writeRunFiles(folder_.path(), Today, *tables_, run_), std::nullopt);

    EXPECT_EQ(readBytes(folder_.path() / RowsName), "3\r\n"
                                                    "1X1112XXX212X\r\n"
                                                    "1122221111XXX\r\n"
                                                    "112212XXXXX22\r\n");
    EXPECT_EQ(readBytes(folder_.path() / SubmissionName),
              "Stryktipset,Dubbelvinsten=Nej,Antal=3\r\n"
              "E,1,X,1,1,1,2,X,X,X,2,1,2,X\r\n"
              "E,1,1,2,2,2,2,1,1,1,1,X,X,X\r\n"
              "E,1,1,2,2,1,2,X,X,X,X,X,2,2\r\n");
    // The sections can be checked against each other. Row 1 differs from the base row in exactly
    // the matches its "Rad" line lists: 3, 5, 7, 9, 10, 11 and 13. Each column of sign counts adds
    // up to 3 rows, and the closing change counts add up to 21, seven for each row.
    EXPECT_EQ(
        readBytes(folder_.path() / ReportName),
        "   1 , X , 1 , 1 , 1 , 2 , X , X , X , 2 , 1 , 2 , X\r\n"
        "   1 , 1 , 2 , 2 , 2 , 2 , 1 , 1 , 1 , 1 , X , X , X\r\n"
        "   1 , 1 , 2 , 2 , 1 , 2 , X , X , X , X , X , 2 , 2\r\n"
        " \r\n"
        "Nedan visas antal tecken per match\r\n"
        "1: 3 , 2 , 1 , 1 , 2 , 0 , 1 , 1 , 1 , 1 , 1 , 0 , 0\r\n"
        "X: 0 , 1 , 0 , 0 , 0 , 0 , 2 , 2 , 2 , 1 , 2 , 1 , 2\r\n"
        "2: 0 , 0 , 2 , 2 , 1 , 3 , 0 , 0 , 0 , 1 , 0 , 2 , 1\r\n"
        " \r\n"
        "Antal rader 3\r\n"
        "Singelrad: 1 X 2 1 X 2 1 X 2 1 X 2 1\r\n"
        "L\xE5sta match nr \xE4r:  1 6\r\n"
        " \r\n"
        " \r\n"
        "Rad 1 \xE4ndrade matcher \xE4r  3, 9, 10, 11, 13, 5, 7\r\n"
        "Rad 2 \xE4ndrade matcher \xE4r  5, 8, 12, 9, 4, 13, 2\r\n"
        "Rad 3 \xE4ndrade matcher \xE4r  10, 9, 7, 2, 13, 4, 5\r\n"
        " \r\n"
        "Antal resp match som \xE4ndrats tecken fr\xE5n singelrad  0 2 1 2 3 0 2 1 3 2 1 1 3\r\n");
}

// The three writers side by side, for what they share: one row line per row, each from the
// slot's letters alone, and a name from the day where the file is one per day.
struct WriterCase {
    const char* Name;
    // Takes the index of the last row, not the count, and the fast path to use, so one table can
    // be written in each form and compared.
    std::string (*Content)(const RowSignTable& rows, int lastRowIndex, FastPath path);
    // The text before the first row; for the report it is empty because the sign lines open the
    // file.
    std::string (*Header)(int count);
    std::string (*Line)(std::string_view letters);
    bool EndsAfterTheRows; // the report goes on with its other sections
    std::string (*FileName)(const Date& date);
    // The name expected for 5 March 2027, a day whose month and day both need a leading zero.
    const char* NameOn20270305;
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.Name; }

class EachWriter : public ::testing::TestWithParam<WriterCase> {};

// Rows of random signs whose slots' slack holds random bytes, the first two with slack that
// looks like line ends, commas and a string's end, for counts around the rows the fast forms
// write at once and for the most rows a run makes: both forms write exactly the letters of
// each row.
TEST_P(EachWriter, WritesEachRowFromItsLettersAloneInEitherForm) {
    const WriterCase& c = GetParam();
    auto rows = std::make_unique<RowSignTable>();
    // The fixed seed gives the same letters and slack on every run, so a failure can be repeated.
    std::mt19937 random(11);
    // Every slot is filled, also those past the count being tried, so a row written too many
    // carries plausible letters and is caught by the comparison.
    for (RowSignText& row : *rows) {
        for (int match = 0; match < MatchCount; ++match)
            row.Letters[match] = "1X2"[random() % 3];
        for (std::size_t slack = MatchCount; slack < row.Letters.size(); ++slack)
            row.Letters[slack] = static_cast<char>(random());
    }
    // These two replace random rows after the fill; doing it earlier would let the loop overwrite
    // them. They sit first so that even the counts 1 and 2 meet them.
    const RowSignTable junk = test::slotsWithJunkAfterLetters();
    (*rows)[0] = junk[0];
    (*rows)[1] = junk[1];
    // Every path available on this machine is held to the same expected text, so the forms are
    // also compared with each other.
    for (const FastPath path : test::pathsHere()) {
        for (const int count : {1, 2, 3, 4, 5, 9, 17, MaxRowCount}) {
            SCOPED_TRACE(test::pathName(path) + ", " + std::to_string(count) + " rows");
            std::string expected = c.Header(count);
            for (int row = 0; row < count; ++row)
                expected += c.Line(lettersOf((*rows)[row]));
            const std::string content = c.Content(*rows, count - 1, path);
            if (c.EndsAfterTheRows) {
                EXPECT_EQ(content, expected);
            } else {
                // The report must be strictly longer than its row lines, since other sections
                // follow. Only the front part is compared here; the full report is checked by the
                // tests that write files.
                ASSERT_GT(content.size(), expected.size());
                EXPECT_EQ(content.substr(0, expected.size()), expected);
            }
        }
    }
}

// The rows file has one fixed name whatever the day, while the other two put the date in theirs.
TEST_P(EachWriter, IsNamedAfterItsDay) {
    const WriterCase& c = GetParam();
    EXPECT_EQ(c.FileName(Date{2027, 3, 5}), c.NameOn20270305);
}

// The report's other tables play no part in its row lines; they are left empty.
std::string reportOf(const RowSignTable& rows, int lastRowIndex, FastPath path) {
    // Created once and kept, because this function is called again for each path and row count and
    // the lists are never changed.
    static const auto lists = std::make_unique<SlotArray<ChangeList>>();
    return runReportContent(rows, *lists, SignCountTable{}, MatchTable<int>{}, "",
                            MatchTable<int>{}, lastRowIndex, nullptr, path);
}

// The lambdas capture nothing, which is what lets them convert to the plain function pointers in
// WriterCase. A new writer joins both tests through one more entry here.
INSTANTIATE_TEST_SUITE_P(
    Files, EachWriter,
    ::testing::Values(
        WriterCase{"RowsFile",
                   [](const RowSignTable& rows, int last, FastPath path) {
                       return rowsFileContent(rows, last, path);
                   },
                   [](int count) { return std::to_string(count) + "\r\n"; }, rowsLine, true,
                   [](const Date&) { return std::string(RowsFileName); }, "Quorbel_ratta.txt"},
        WriterCase{"SubmissionFile",
                   [](const RowSignTable& rows, int last, FastPath path) {
                       return submissionFileContent(rows, last, path);
                   },
                   [](int count) {
                       return "Stryktipset,Dubbelvinsten=Nej,Antal=" + std::to_string(count) +
                              "\r\n";
                   },
                   submissionLine, true, submissionFileName, "Quorbel_03-05-2027.txt"},
        WriterCase{"RunReport", reportOf, [](int) { return std::string(); }, reportSignLine, false,
                   runReportFileName, "Quorbel_rapport_03-05-2027.txt"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace quorbel
