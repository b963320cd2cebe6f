/*
 * Tests grading from the typed correct row to the result file on disk. Small tests pin each stage
 * separately: reading the typed text, counting equal signs per row, wording the message and laying
 * out the file. The randomised tests work out the expected result by a plain loop and demand the
 * same from the code under test, on the scoring paths or the built text. The GradeRows tests then
 * run the whole chain in a folder of their own, including refused input, a failed write and a rows
 * file that changed after it was read.
 */
#include "checking/Grading.h"
#include "files/RowsFile.h"
#include "model/WindowTables.h"

#include "FastPaths.h"
#include "LoadedRows.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace quorbel {
namespace fs = std::filesystem;
namespace {

using test::loaded;

// ResultFileName spells this date month first, as 12-21-2026, so the two constants have to change
// together. Passing a fixed day to gradeRows keeps the file name independent of the clock.
const Date Today{2026, 12, 21};
constexpr const char* ResultFileName = "Quorbel_antal_ratt_12-21-2026.txt";
// Holds all three signs over its thirteen places. The literal rows in the ScoreRows cases are
// worked out against it, so changing it changes their expected counts.
constexpr const char* CorrectRow = "1X21X211X2X12";

constexpr const char* WrongLength = "Ej rätt antal tecken, fel inmatning!";
constexpr const char* WrongSign =
    "Fel inmatat tecken. Endast 1, X eller 2 ska anges. Skriv exempelvis 111xxx222xx22";
// The text <datum> is literal: the message shows the pattern of the name, not the actual date. The
// blank at the end counts too, since " 13 rätt" follows directly and so gives two blanks before
// the number.
constexpr const char* GradedStart = "Har läst in filen Quorbel_ratta.txt samt rättat klart och "
                                    "skapat en fil som heter Quorbel_antal_ratt_<datum>.txt och "
                                    "bästa rad/erna gav dig ";

// The correct row with its first 13 - right signs turned to another sign.
std::string rowWithRight(int right) {
    // Turning 1 into X, and both X and 2 into 1, changes the sign at every touched place, so the
    // score is exact. For right = 6 the loop changes places 0 to 6 and leaves the last six equal;
    // for right = 0 the row becomes X11X11XX111X1. Expects right between 0 and 13.
    std::string row = CorrectRow;
    for (int match = 0; match < MatchCount - right; ++match)
        row[match] = row[match] == '1' ? 'X' : '1';
    return row;
}

using ScratchFolder = test::TestFolder;
using test::readBytes;
using test::writeBytes;

// One typed text with the outcome it must give. The type of outcome picks which branch of the test
// checks it.
struct InputCase {
    const char* Name;
    std::string Typed;
    GradingEnd End; // Graded: the text is taken as the correct row
    // Compared only when End is Graded; the refused cases leave it empty. Inside this struct the
    // name hides the constant CorrectRow, so the test has to reach it through param.
    const char* CorrectRow;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const InputCase& param, std::ostream* out) { *out << param.Name; }

class ReadCorrectRow : public ::testing::TestWithParam<InputCase> {};

// Checks both sides of the reading: an accepted text must carry no refusal, and a refused one must
// carry the right end together with its exact message.
TEST_P(ReadCorrectRow, TakesThirteenSignsAndRefusesTheRest) {
    const InputCase& param = GetParam();
    const CorrectRowReading reading = readCorrectRow(param.Typed);
    switch (param.End) {
    case GradingEnd::Graded:
        // The message is streamed only when the assertion fails, which is when a refusal is
        // present, so Refusal is not dereferenced while empty.
        ASSERT_FALSE(reading.Refusal) << reading.Refusal->Message;
        EXPECT_EQ(reading.CorrectRow, param.CorrectRow);
        break;
    case GradingEnd::WrongLength:
        // ASSERT rather than EXPECT, because the next lines dereference Refusal and the test must
        // stop here if there is none.
        ASSERT_TRUE(reading.Refusal);
        EXPECT_EQ(reading.Refusal->End, GradingEnd::WrongLength);
        EXPECT_EQ(reading.Refusal->Message, WrongLength);
        break;
    // Takes every case that is neither Graded nor WrongLength, and holds it to WrongSign.
    default:
        ASSERT_TRUE(reading.Refusal);
        EXPECT_EQ(reading.Refusal->End, GradingEnd::WrongSign);
        EXPECT_EQ(reading.Refusal->Message, WrongSign);
        break;
    }
}

// The cases also fix the order of the checks: fourteen characters with a 3 and a Q among them are
// refused for length, so length is judged before signs. Thirteen å are 26 bytes in UTF-8 yet pass
// the length check and fail on the sign. Blanks are not trimmed, but small x is accepted and comes
// back as a capital. GoogleTest uses the names as parts of test names, so they must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadCorrectRow,
    ::testing::Values(
        InputCase{"TheBoxExample", "111xxx2221111", GradingEnd::Graded, "111XXX2221111"},
        InputCase{"MixedSmallAndCapitalX", "xX1xX2xX1xX2x", GradingEnd::Graded, "XX1XX2XX1XX2X"},
        InputCase{"TwelveSigns", "111XXX222111", GradingEnd::WrongLength, ""},
        InputCase{"FourteenSigns", "111XXX22211112", GradingEnd::WrongLength, ""},
        InputCase{"BlanksAroundThirteenSigns", " 111XXX2221111 ", GradingEnd::WrongLength, ""},
        InputCase{"TrailingBlank", "111XXX2221111 ", GradingEnd::WrongLength, ""},
        InputCase{"CancelledBox", "", GradingEnd::WrongLength, ""},
        InputCase{"FourteenWithAWrongSign", "111XXX2221113Q", GradingEnd::WrongLength, ""},
        // Ten characters in thirteen bytes: the length is that of the characters.
        InputCase{"TenCharactersInThirteenBytes", "åäö1111111", GradingEnd::WrongLength, ""},
        InputCase{"Zero", "111XXX2221110", GradingEnd::WrongSign, ""},
        InputCase{"Three", "3111XXX222111", GradingEnd::WrongSign, ""},
        InputCase{"Letter", "111XXY2221111", GradingEnd::WrongSign, ""},
        InputCase{"BlankInside", "111XXX 221111", GradingEnd::WrongSign, ""},
        InputCase{"ThirteenARing", "ååååååååååååå", GradingEnd::WrongSign, ""},
        InputCase{"OneUmlautAmongSigns", "111XXX222111ö", GradingEnd::WrongSign, ""}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return info.param.Name; });

// One row with the number of places where it equals CorrectRow.
struct ScoreCase {
    const char* Name;
    const char* Row;
    int Right;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// same namespace as ScoreCase.
void PrintTo(const ScoreCase& param, std::ostream* out) { *out << param.Name; }

class ScoreRows : public ::testing::TestWithParam<ScoreCase> {};

// Scores one row in a full-sized set of slots and checks the count, the best score and the tally
// against each other.
TEST_P(ScoreRows, CountsEqualSignsPositionByPosition) {
    std::vector<std::string> rows(RowSlotCount);
    // No score can be -1, so a slot that still holds it was not written. That is how the last
    // check sees that scoring one row leaves slot 1 alone.
    std::vector<int> rightCounts(RowSlotCount, -1);
    rows[0] = GetParam().Row;
    const Scores scores = scoreRows(CorrectRow, loaded(rows), 1, rightCounts);
    EXPECT_EQ(rightCounts[0], GetParam().Right);
    EXPECT_EQ(scores.BestRight, GetParam().Right);
    EXPECT_EQ(scores.Tally[GetParam().Right], 1);
    EXPECT_EQ(rightCounts[1], -1) << "a slot after the rows was written";
}

// Small x counts as different here, giving 12 instead of 13: capitals are made of the typed row,
// not of the rows being scored. Places a short row lacks count as wrong, so 1X2 scores 3, and
// signs after the thirteenth neither add nor subtract.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreRows,
    ::testing::Values(ScoreCase{"EqualRow", "1X21X211X2X12", 13},
                      ScoreCase{"EveryMatchDiffers", "X11X11XX111X1", 0},
                      ScoreCase{"LastMatchDiffers", "1X21X211X2X11", 12},
                      ScoreCase{"SmallXIsNoSign", "1x21X211X2X12", 12},
                      ScoreCase{"ShortRowScoresOnlyWhereItHasSigns", "1X2", 3},
                      ScoreCase{"EmptyRow", "", 0},
                      ScoreCase{"LongRowComparedOnItsFirstThirteen", "1X21X211X2X1212X", 13}),
    [](const ::testing::TestParamInfo<ScoreCase>& info) { return info.param.Name; });

// Hand-edited rows of every length around 13, of any bytes, against correct rows that are not
// only signs: each position counts when its two bytes are the same, and only the first 13.
// Every other file mostly holds rows of signs, as a run writes them. Both forms of scoring
// the lines a run writes are held to the same counts.
TEST(ScoreRowsText, CountsLikeAComparisonOfEveryPositionOnAnyBytes) {
    // The explicit length 9 is needed because the literal holds a zero byte; without it the string
    // would end after the blank. The bytes 0x80 and 0xff have the top bit set, which makes them
    // negative where char is signed.
    const std::string alphabet("1X2x \0\x80\xff\x7f", 9);
    // The fixed seed repeats the same files on each run with one standard library. The
    // distributions may draw differently in another library, so a failing file number is tied to
    // the library it was seen with.
    std::mt19937 random(13);
    auto text = [&](std::size_t length) {
        std::string bytes(length, ' ');
        for (char& c : bytes)
            c = alphabet[random() % alphabet.size()];
        return bytes;
    };
    auto signs = [&] {
        std::string row(MatchCount, '1');
        for (char& c : row)
            c = "1X2"[random() % 3];
        return row;
    };
    std::vector<std::string> rows(RowSlotCount);
    std::vector<int> rightCounts(RowSlotCount);
    for (int file = 0; file < 300; ++file) {
        // Handed straight to scoreRows without readCorrectRow, so it may be 11 to 15 arbitrary
        // bytes. With 11 bytes, places 11 and 12 can match nothing, whatever the row holds there.
        const std::string correct =
            text(std::uniform_int_distribution<std::size_t>(11, 15)(random));
        const int rowCount = std::uniform_int_distribution<int>(0, 40)(random);
        std::vector<int> expected(rowCount);
        RightTally tally{};
        int best = 0;
        for (int i = 0; i < rowCount; ++i) {
            // In even files about seven rows in eight are thirteen proper signs and the rest are
            // arbitrary text of 0 to 17 bytes; in odd files all rows are arbitrary. Mixing them
            // puts odd rows right beside regular ones.
            rows[i] = file % 2 == 0 && random() % 8 != 0
                          ? signs()
                          : text(std::uniform_int_distribution<std::size_t>(0, 17)(random));
            // The reference count: it stops at thirteen places or at the end of the shorter of the
            // two rows, and compares bytes as they are.
            for (std::size_t k = 0; k < 13 && k < rows[i].size() && k < correct.size(); ++k)
                expected[i] += rows[i][k] == correct[k] ? 1 : 0;
            ++tally[expected[i]];
            best = std::max(best, expected[i]);
        }
        const LoadedRowTable table = loaded(rows, rowCount);
        for (const FastPath path : test::pathsHere()) {
            SCOPED_TRACE("file " + std::to_string(file) + ", " + test::pathName(path));
            // Cleared before each path, so that one path cannot pass on counts left behind by the
            // path before it.
            std::fill(rightCounts.begin(), rightCounts.end(), -1);
            const Scores scores = scoreRows(correct, table, rowCount, rightCounts, path);
            // The vector has room for all slots, so only the first rowCount entries are compared.
            // The assertion ends the test at the first mismatch, and the trace above names the
            // file and the path.
            ASSERT_EQ(std::vector<int>(rightCounts.begin(), rightCounts.begin() + rowCount),
                      expected);
            EXPECT_EQ(scores.Tally, tally);
            EXPECT_EQ(scores.BestRight, best);
        }
    }
}

// Scores 0 and 12 share one wording, while 13 drops "en eller flera" and adds the congratulation.
// Both wordings leave two blanks before the number.
TEST(GradedMessage, NamesTheFileWithDatumAndPutsTwoBlanksBeforeTheScore) {
    EXPECT_EQ(gradedMessage(0), std::string(GradedStart) + "en eller flera  0 rätt.");
    EXPECT_EQ(gradedMessage(12), std::string(GradedStart) + "en eller flera  12 rätt.");
    EXPECT_EQ(gradedMessage(13), std::string(GradedStart) + " 13 rätt!!!! Grattis!!!!");
}

// The tally part of a result file, for files whose list part a test spells out.
constexpr const char* ZeroTally = "Antal 13:  0\r\nAntal 12:  0\r\nAntal 11:  0\r\nAntal 10:  0\r\n"
                                  "Antal  9:  0\r\nAntal  8:  0\r\nAntal  7:  0\r\nAntal  6:  0\r\n"
                                  "Antal  5:  0\r\nAntal  4:  0\r\nAntal  3:  0\r\nAntal  2:  0\r\n"
                                  "Antal  1:  0\r\nAntal  0:  0\r\n";

// Gives an empty string when times is zero or negative.
std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// A number of rows with the exact start of the file it must give. The test scores the first row 13
// and the others 7, so the first entry is recognisable and a shifted list shows.
struct LayoutCase {
    const char* Name;
    int RowCount;
    std::string List; // everything before the tally lines
};

void PrintTo(const LayoutCase& param, std::ostream* out) { *out << param.Name; }

class GradingFileLayout : public ::testing::TestWithParam<LayoutCase> {};

// The tally passed in is all zero although there are rows, and the file must show those zeros: the
// content prints the tally it is given and does not count the scores again.
TEST_P(GradingFileLayout, BreaksTheListAfterThirtyEntries) {
    const LayoutCase& param = GetParam();
    std::vector<int> rightCounts(RowSlotCount, 7);
    rightCounts[0] = 13;
    RightTally tally{};
    const std::string content = gradingFileContent(rightCounts, param.RowCount, tally);
    EXPECT_EQ(content, param.List + ZeroTally);
}

// The line break belongs to the thirtieth entry, not to the start of the thirty-first. Thirty rows
// therefore end in three blank-and-CR-LF groups, one for the full line and two that close the
// list, while twenty-nine rows end in two. Sixty rows break twice, the second time with nothing
// after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, GradingFileLayout,
    ::testing::Values(
        LayoutCase{"NoRows", 0, " \r\n \r\n"}, LayoutCase{"OneRow", 1, " 13, \r\n \r\n"},
        LayoutCase{"TwentyNineRows", 29, " 13," + repeated(" 7,", 28) + " \r\n \r\n"},
        LayoutCase{"ThirtyRows", 30, " 13," + repeated(" 7,", 29) + " \r\n \r\n \r\n"},
        LayoutCase{"ThirtyOneRows", 31, " 13," + repeated(" 7,", 29) + " \r\n 7, \r\n \r\n"},
        LayoutCase{"SixtyRows", 60,
                   " 13," + repeated(" 7,", 29) + " \r\n" + repeated(" 7,", 30) +
                       " \r\n \r\n \r\n"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.Name; });

// Scores that grading never gives still print as NumberText, and the file holds them whole.
TEST(GradingFileContent, WritesAnyScoreAsItsNumberText) {
    // The smallest int is the longest number an entry can hold, eleven characters before its
    // comma, so a list full of it asks for the most room.
    std::vector<int> rightCounts(RowSlotCount, std::numeric_limits<int>::min());
    rightCounts[0] = 14;
    rightCounts[1] = -1;
    rightCounts[2] = std::numeric_limits<int>::max();
    RightTally tally{};
    tally.fill(std::numeric_limits<int>::min());
    tally[MatchCount] = std::numeric_limits<int>::max();
    // 65 entries make lines of 30, 30 and 5. The first line is the three special values plus 27 of
    // the smallest int. Only numbers that are not negative get a blank in front, hence " 14," next
    // to "-1,".
    std::string expected = " 14,-1, 2147483647," + repeated("-2147483648,", 27) + " \r\n" +
                           repeated("-2147483648,", 30) + " \r\n" + repeated("-2147483648,", 5) +
                           " \r\n \r\nAntal 13:  2147483647\r\n";
    for (int right = MatchCount - 1; right >= 0; --right)
        expected +=
            (right >= 10 ? "Antal " : "Antal  ") + std::to_string(right) + ": -2147483648\r\n";
    EXPECT_EQ(gradingFileContent(rightCounts, 65, tally), expected);
}

// The result file spelt out one entry at a time, as the format reads: a blank before a number
// that is not negative, a comma after it, a blank and CR LF after every thirtieth entry.
std::string contentByTheFormat(const std::vector<int>& rightCounts, int rowCount,
                               const RightTally& tally) {
    // Zero counts as not negative and gets the blank, so 0 reads " 0" and -1 stays "-1".
    auto numberText = [](int value) { return (value >= 0 ? " " : "") + std::to_string(value); };
    std::string content;
    for (int i = 0; i < rowCount; ++i) {
        content += numberText(rightCounts[i]) + ",";
        if ((i + 1) % 30 == 0)
            content += " \r\n";
    }
    content += " \r\n \r\n";
    // Tally lines run from 13 down to 0. Labels below ten get an extra blank so that the colons
    // line up, as in "Antal 10:" and "Antal  9:".
    for (int right = MatchCount; right >= 0; --right)
        content += (right >= 10 ? "Antal " : "Antal  ") + std::to_string(right) + ": " +
                   numberText(tally[right]) + "\r\n";
    return content;
}

// Every pair of neighbouring scores, each score beside numbers that are no score, at odd and
// even places and at the end of full and partial lines: the list reads as entry by entry.
TEST(GradingFileContent, ReadsAsEntryByEntryForAnyMixOfScoresAndOtherNumbers) {
    // Up to 130 rows gives as many as four full lines and a partial one, and 0 rows tests the
    // empty list.
    std::mt19937 random(17);
    const std::vector<int> others = {
        -1, 14, 99, 100, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    std::vector<int> rightCounts(RowSlotCount);
    RightTally tally{};
    for (int file = 0; file < 400; ++file) {
        const int rowCount = std::uniform_int_distribution<int>(0, 130)(random);
        // Half the files hold scores only; the others have a number that is no score now
        // and then, which the first, tighter room has no place for.
        const int otherEvery =
            file % 2 == 0 ? 0 : std::uniform_int_distribution<int>(1, 40)(random);
        for (int i = 0; i < rowCount; ++i) {
            rightCounts[i] = std::uniform_int_distribution<int>(0, MatchCount)(random);
            // The zero test must come first, since it keeps a file of scores only from taking a
            // remainder by zero. With otherEvery at 1 every entry is replaced, and at 40 about one
            // in forty.
            if (otherEvery != 0 && random() % otherEvery == 0)
                rightCounts[i] = others[random() % others.size()];
        }
        for (int& count : tally)
            count = std::uniform_int_distribution<int>(0, 10000)(random);
        ASSERT_EQ(gradingFileContent(rightCounts, rowCount, tally),
                  contentByTheFormat(rightCounts, rowCount, tally))
            << "file " << file;
    }
    // All 14 x 14 neighbours, each pair at both an even and an odd place.
    std::vector<int> allPairs;
    // Each step adds first, second, first, so a pair is seen in both directions. That makes 14 x
    // 14 x 3 = 588 entries, and rightCounts must have at least that many slots for the copy below.
    for (int first = 0; first <= MatchCount; ++first)
        for (int second = 0; second <= MatchCount; ++second)
            allPairs.insert(allPairs.end(), {first, second, first});
    std::copy(allPairs.begin(), allPairs.end(), rightCounts.begin());
    const int count = static_cast<int>(allPairs.size());
    EXPECT_EQ(gradingFileContent(rightCounts, count, tally),
              contentByTheFormat(rightCounts, count, tally));
}

// Shared ground for the tests of the whole chain: a scratch folder, the rows to grade and the
// buffer for the scores.
class GradeRows : public ::testing::Test {
protected:
    ScratchFolder folder_;
    std::vector<std::string> rows_ = std::vector<std::string>(RowSlotCount);
    std::vector<int> rightCounts_ = std::vector<int>(RowSlotCount);

    // Matches what gradeRows writes only when the test passes Today as the date.
    fs::path resultFile() const { return folder_.path() / ResultFileName; }
};

// The correct row is typed with two small x while the rows hold capitals. Had they not been made
// equal, the second row would score 11 instead of 13 and no congratulation would follow.
TEST_F(GradeRows, WritesTheExampleFileByteForByteAndCongratulates) {
    rows_[0] = rowWithRight(6);
    rows_[1] = rowWithRight(13);
    rows_[2] = rowWithRight(0);
    const GradingResult result =
        gradeRows("1x21X211x2X12", loaded(rows_), 3, rightCounts_, folder_.path(), Today);
    EXPECT_EQ(result.End, GradingEnd::Graded);
    EXPECT_EQ(result.BestRight, 13);
    EXPECT_EQ(result.Message, std::string(GradedStart) + " 13 rätt!!!! Grattis!!!!");
    EXPECT_EQ(readBytes(resultFile()), " 6, 13, 0, \r\n"
                                       " \r\n"
                                       "Antal 13:  1\r\n"
                                       "Antal 12:  0\r\n"
                                       "Antal 11:  0\r\n"
                                       "Antal 10:  0\r\n"
                                       "Antal  9:  0\r\n"
                                       "Antal  8:  0\r\n"
                                       "Antal  7:  0\r\n"
                                       "Antal  6:  1\r\n"
                                       "Antal  5:  0\r\n"
                                       "Antal  4:  0\r\n"
                                       "Antal  3:  0\r\n"
                                       "Antal  2:  0\r\n"
                                       "Antal  1:  0\r\n"
                                       "Antal  0:  1\r\n");
}

TEST_F(GradeRows, NoRowsStillWritesTheFileAndTellsZeroRight) {
    const GradingResult result =
        gradeRows(CorrectRow, loaded(rows_), 0, rightCounts_, folder_.path(), Today);
    EXPECT_EQ(result.End, GradingEnd::Graded);
    EXPECT_EQ(result.Message, std::string(GradedStart) + "en eller flera  0 rätt.");
    EXPECT_EQ(readBytes(resultFile()), std::string(" \r\n \r\n") + ZeroTally);
}

// Random rows against a random correct row: the file's list holds every row's score in file
// order, and the tally counts them and sums to N.
TEST_F(GradeRows, ListAndTallyAgreeWithTheRowsOnRandomFiles) {
    std::mt19937 random(4);
    // The sizes cover a single row, one short of a full line, two full lines with 17 entries left
    // over, and a large file of 10000.
    for (int rowCount : {1, 29, 77, 10000}) {
        auto sign = [&random] { return "1X2"[std::uniform_int_distribution<int>(0, 2)(random)]; };
        std::string correct(MatchCount, ' ');
        for (char& c : correct)
            c = sign();
        std::vector<int> expected(rowCount);
        std::array<int, MatchCount + 1> tally{};
        int best = 0;
        for (int i = 0; i < rowCount; ++i) {
            rows_[i].assign(MatchCount, ' ');
            for (int k = 0; k < MatchCount; ++k) {
                rows_[i][k] = sign();
                expected[i] += rows_[i][k] == correct[k] ? 1 : 0;
            }
            ++tally[expected[i]];
            best = std::max(best, expected[i]);
        }
        const GradingResult result =
            gradeRows(correct, loaded(rows_), rowCount, rightCounts_, folder_.path(), Today);
        ASSERT_EQ(result.End, GradingEnd::Graded);
        EXPECT_EQ(result.BestRight, best);

        const std::string bytes = readBytes(resultFile());
        // The label marks where the list ends, since the list itself holds only numbers, commas,
        // blanks and line ends.
        const std::size_t tallyStart = bytes.find("Antal 13:");
        ASSERT_NE(tallyStart, std::string::npos);
        std::vector<int> listed;
        for (std::size_t at = 0; at < tallyStart;) {
            const std::size_t comma = bytes.find(',', at);
            // The tally lines hold no comma, so after the last entry the search finds nothing and
            // the loop ends.
            if (comma == std::string::npos || comma > tallyStart)
                break;
            listed.push_back(std::stoi(bytes.substr(at, comma - at)));
            at = comma + 1;
            // After each thirtieth entry the three characters blank, CR and LF must follow, and
            // they are stepped over so that the next number starts at its own blank. For 77 rows
            // this happens after entries 30 and 60.
            if (listed.size() % 30 == 0) {
                ASSERT_EQ(bytes.substr(at, 3), " \r\n") << "after entry " << listed.size();
                at += 3;
            }
        }
        EXPECT_EQ(listed, expected) << rowCount << " rows";

        int tallySum = 0;
        for (int right = MatchCount; right >= 0; --right) {
            // The label includes the blank that a non-negative number carries in front. Two blanks
            // before a single digit keep the search for 1 from stopping at the line for 11.
            const std::string label = right >= 10 ? "Antal " + std::to_string(right) + ":  "
                                                  : "Antal  " + std::to_string(right) + ":  ";
            const std::size_t line = bytes.find(label, tallyStart);
            ASSERT_NE(line, std::string::npos) << label;
            const int count = std::stoi(bytes.substr(line + label.size()));
            EXPECT_EQ(count, tally[right]) << label;
            tallySum += count;
        }
        EXPECT_EQ(tallySum, rowCount);
    }
}

// Covers an empty text, twelve signs and a wrong sign in the thirteenth place. The old bytes must
// survive each of them, and the single entry left in the folder shows that no helper file stays
// behind.
TEST_F(GradeRows, RefusedInputLeavesTheOldResultFileAlone) {
    rows_[0] = CorrectRow;
    writeBytes(resultFile(), "gammal\r\n");
    for (const char* typed : {"", "111XXX222111", "111XXX2221110"}) {
        const GradingResult result =
            gradeRows(typed, loaded(rows_), 1, rightCounts_, folder_.path(), Today);
        EXPECT_NE(result.End, GradingEnd::Graded) << typed;
        EXPECT_EQ(readBytes(resultFile()), "gammal\r\n") << typed;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);
}

TEST_F(GradeRows, SecondGradingTheSameDayReplacesTheFile) {
    rows_[0] = CorrectRow;
    ASSERT_EQ(gradeRows(CorrectRow, loaded(rows_), 1, rightCounts_, folder_.path(), Today).End,
              GradingEnd::Graded);
    // Rows stay the same and only the typed row changes, which gives 4 because equality counts the
    // same both ways. The first six bytes differ from those of the first grading, " 13, \r", so an
    // old file left in place would be noticed.
    ASSERT_EQ(gradeRows(rowWithRight(4), loaded(rows_), 1, rightCounts_, folder_.path(), Today).End,
              GradingEnd::Graded);
    EXPECT_EQ(readBytes(resultFile()).substr(0, 6), " 4, \r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);
}

// The name of the result file is taken by a folder: the write fails, the user is told which
// file and why, and no result message claims a file that is not there.
TEST_F(GradeRows, FailedWriteGivesTheFileFaultInsteadOfTheResult) {
    rows_[0] = CorrectRow;
    fs::create_directory(resultFile());
    const GradingResult result =
        gradeRows(CorrectRow, loaded(rows_), 1, rightCounts_, folder_.path(), Today);
    EXPECT_EQ(result.End, GradingEnd::FileFailed);
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // beginning of the message. The reason that follows is left open.
    EXPECT_EQ(result.Message.rfind(std::string("Kunde inte skriva filen ") + ResultFileName, 0), 0u)
        << result.Message;
    EXPECT_TRUE(fs::is_directory(resultFile()));
}

// The rows are read, the correct row is asked for, and only then is the result file written:
// rows another window saved meanwhile (a new run, or the same file put back) are never graded
// as the ones read, and nothing is written for them.
TEST_F(GradeRows, WritesNothingWhenTheRowsFileChangedSinceItWasRead) {
    const fs::path rowsFile = folder_.path() / std::string(RowsFileName);
    writeBytes(rowsFile, "1\r\n" + std::string(CorrectRow) + "\r\n");
    // Filled anew by each readRowsFile call and then graded, so that table and stamp come from the
    // same reading.
    LoadedRowTable table;
    const RowsReading reading = readRowsFile(folder_.path(), table);
    ASSERT_FALSE(reading.Fault);
    ASSERT_TRUE(reading.Stamp);

    // A way of disturbing the rows file between reading and grading. The lambdas capture nothing,
    // which is what lets them convert to the plain function pointer.
    struct Change {
        const char* name;
        void (*make)(const fs::path& rows);
    };
    const Change changes[] = {
        {"NewRunSavedMeanwhile",
         [](const fs::path& rows) {
             const fs::path other = rows.parent_path() / "ny.txt";
             writeBytes(other, "1\r\n2222222222222\r\n");
             fs::rename(other, rows);
         }},
        {"SameBytesWrittenAgain",
         [](const fs::path& rows) {
             // The file is removed and created again with identical bytes, and grading must still
             // refuse it: equal content is not enough to count as unchanged.
             const std::string bytes = readBytes(rows);
             fs::remove(rows);
             writeBytes(rows, bytes);
         }},
        {"Removed", [](const fs::path& rows) { fs::remove(rows); }},
    };
    for (const Change& change : changes) {
        // Every round starts from a fresh file and a fresh stamp, because the round before
        // replaced or removed the file.
        writeBytes(rowsFile, "1\r\n" + std::string(CorrectRow) + "\r\n");
        const RowsReading read = readRowsFile(folder_.path(), table);
        ASSERT_TRUE(read.Stamp) << change.name;
        change.make(rowsFile);
        // The pointer refers to the stamp inside read, so read has to live until the call returns.
        // The typed row is valid here, so the changed file is the only reason for the refusal.
        const GradingResult result = gradeRows(CorrectRow, table, read.RowCount, rightCounts_,
                                               folder_.path(), Today, &*read.Stamp);
        EXPECT_EQ(result.End, GradingEnd::FileFailed) << change.name;
        EXPECT_EQ(result.Message, RowsChangedMessage) << change.name;
        // Nothing in this folder has been graded successfully up to here, so any result file would
        // have to come from one of these refused calls.
        EXPECT_FALSE(fs::exists(resultFile())) << change.name;
    }
    EXPECT_EQ(RowsChangedMessage,
              "Filen Quorbel_ratta.txt har ändrats sedan raderna lästes (en ny uträkning har "
              "sparats), så ingen rättning sparades. Tryck på Rätta igen.");

    // Unchanged, it grades as always.
    writeBytes(rowsFile, "1\r\n" + std::string(CorrectRow) + "\r\n");
    // The file was just written again, so the stamps taken in the loop no longer apply and a new
    // reading is needed. This also shows that passing a stamp does not by itself stop the grading.
    const RowsReading read = readRowsFile(folder_.path(), table);
    ASSERT_TRUE(read.Stamp);
    const GradingResult result = gradeRows(CorrectRow, table, read.RowCount, rightCounts_,
                                           folder_.path(), Today, &*read.Stamp);
    EXPECT_EQ(result.End, GradingEnd::Graded) << result.Message;
    EXPECT_TRUE(fs::exists(resultFile()));
}

} // namespace
} // namespace quorbel
