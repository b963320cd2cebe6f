/*
 * Runs startRun on settings that differ from the defaults in a few fields and checks what the
 * result and the tables hold afterwards. The parameterised part pairs each change with the fault
 * text it must give, or none, which pins down both the limits and the order of the checks. The
 * later tests call startRun directly, some on tables filled beforehand or by an earlier run, to
 * show which entries a run replaces and which it leaves. The last two cover the quick reading of
 * percentage texts, first by itself and then through whole runs.
 */
#include "generation/RunDriver.h"
#include "model/ReadNumber.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace quorbel {
namespace {

// The change is a plain function pointer, so the lambdas in the table below cannot capture
// anything.
struct CheckCase {
    const char* name;
    void (*change)(RunSettings&);
    const char* message; // nullptr when the run passes its checks
    const char* caption;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in CheckCase's namespace;
// without it a failure prints the struct's raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* PercentMessage = "OBS! Du har fel i procent";
constexpr const char* PercentCaption = "Du har fel i procent";
constexpr const char* LockMessage = "OBS! Du har fler än sex låsta matcher";
constexpr const char* LockCaption = "Max sex låsta matcher";
constexpr const char* RowCountMessage = "OBS! Du har inte antalet rader 1 till 10000";
constexpr const char* RowCountCaption = "Antalet rader 1 - 10000";

// Entries from count on keep their value; count must not exceed the number of matches.
void lockFirst(RunSettings& s, int count) {
    for (int match = 0; match < count; ++match)
        s.LockTable[match] = 1;
}

// PercentTable is flat here, three boxes to a match: index 3 * match + sign, both from 0. Box 20
// is thus the third box of match 7, and box 38 the third of match 13.
const CheckCase CheckCases[] = {
    {"Defaults", [](RunSettings&) {}, nullptr, nullptr},
    {"BoxAbove100", [](RunSettings& s) { s.PercentTable[20] = "101"; }, PercentMessage,
     PercentCaption},
    {"BoxBelow0", [](RunSettings& s) { s.PercentTable[38] = "-1"; }, PercentMessage,
     PercentCaption},
    {"BoxAtHundredAndAHalf", [](RunSettings& s) { s.PercentTable[5] = "100.5"; }, PercentMessage,
     PercentCaption},
    {"BoxBeyondDoubleRange", [](RunSettings& s) { s.PercentTable[7] = "1e999"; }, PercentMessage,
     PercentCaption},
    {"BoxesAt100_0_33_3_EmptyAndLetters",
     [](RunSettings& s) {
         // Match 2 already holds 133.3 here and still passes, since its sum is not checked; an
         // empty box or letters are no fault either.
         s.PercentTable[3] = "100";
         s.PercentTable[4] = "33.3";
         s.PercentTable[5] = "";
         s.PercentTable[6] = "abc";
     },
     nullptr, nullptr},
    {"Match1AddsUpTo90",
     [](RunSettings& s) {
         // Each box is within 0 to 100, so only the sum, 90, can cause the refusal.
         s.PercentTable[0] = "50";
         s.PercentTable[1] = "30";
         s.PercentTable[2] = "10";
     },
     PercentMessage, PercentCaption},
    {"Match1SplitThreeWays",
     [](RunSettings& s) {
         s.PercentTable[0] = "50";
         s.PercentTable[1] = "30";
         s.PercentTable[2] = "20";
     },
     nullptr, nullptr},
    {"Match1AddsUpInAnyOrder",
     [](RunSettings& s) {
         // These decimals have no exact binary form, so their sum may land just beside 100
         // depending on the order of adding; it must still count as 100.
         s.PercentTable[0] = "33.4";
         s.PercentTable[1] = "33.3";
         s.PercentTable[2] = "33.3";
     },
     nullptr, nullptr},
    {"Match1AThousandthOver",
     [](RunSettings& s) {
         // 100.001 breaks both the limit of a single box and the sum; the two faults share one
         // message.
         s.PercentTable[0] = "100.001";
         s.PercentTable[1] = "0";
     },
     PercentMessage, PercentCaption},
    {"OnlyMatch1MustAddUp",
     [](RunSettings& s) {
         s.PercentTable[3] = "50";
         s.PercentTable[4] = "30";
         s.PercentTable[5] = "10";
     },
     nullptr, nullptr},
    {"SixLocks", [](RunSettings& s) { lockFirst(s, 6); }, nullptr, nullptr},
    {"SevenLocks", [](RunSettings& s) { lockFirst(s, 7); }, LockMessage, LockCaption},
    {"GreyedBoxesDoNotCount",
     [](RunSettings& s) {
         // Seven entries are nonzero, but only those equal to 1 count as locks, so the limit of
         // six holds.
         lockFirst(s, 6);
         s.LockTable[12] = 2;
     },
     nullptr, nullptr},
    {"PercentagesBeforeLocks",
     [](RunSettings& s) {
         // With two faults in one run, the message shows which check comes first: percentages,
         // then locks, then the row count.
         lockFirst(s, 7);
         s.PercentTable[0] = "90";
     },
     PercentMessage, PercentCaption},
    {"LocksBeforeRowCount",
     [](RunSettings& s) {
         lockFirst(s, 8);
         s.RowCount = 0;
     },
     LockMessage, LockCaption},
    {"NoRows", [](RunSettings& s) { s.RowCount = 0; }, RowCountMessage, RowCountCaption},
    {"TooManyRows", [](RunSettings& s) { s.RowCount = 10001; }, RowCountMessage, RowCountCaption},
    {"MostRows", [](RunSettings& s) { s.RowCount = 10000; }, nullptr, nullptr},
};

class RunChecks : public testing::TestWithParam<CheckCase> {};

TEST_P(RunChecks, RefuseWithTheFirstFailingCheck) {
    RunSettings settings = RunSettings{};
    GetParam().change(settings);
    auto tables = std::make_unique<WindowTables>();
    RunResult result = startRun(settings, *tables, 1);
    if (GetParam().message == nullptr) {
        EXPECT_NE(result.End, RunEnd::Refused) << result.FaultMessage;
        // Not being refused could still mean a run cut short; the count shows that every requested
        // row was made.
        EXPECT_EQ(result.acceptedRowCount(), settings.RowCount);
    } else {
        EXPECT_EQ(result.End, RunEnd::Refused);
        EXPECT_EQ(result.FaultMessage, GetParam().message);
        EXPECT_EQ(result.FaultCaption, GetParam().caption);
        EXPECT_EQ(result.acceptedRowCount(), 0);
        EXPECT_TRUE(result.SingleRowText.empty());
    }
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(Settings, RunChecks, testing::ValuesIn(CheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunDriver, DefaultRunMakesOneRowAndShowsThirteenOnes) {
    auto tables = std::make_unique<WindowTables>();
    RunResult result = startRun(RunSettings{}, *tables, 7);
    EXPECT_EQ(result.End, RunEnd::Completed);
    EXPECT_EQ(result.SingleRowText, "1 1 1 1 1 1 1 1 1 1 1 1 1");
    EXPECT_EQ(result.LastRowIndex, 0);
    EXPECT_EQ(tables->RowSignTexts[0].text().find_first_not_of("1X2"), std::string_view::npos);
    // Looks at SavedBaseRow because BaseRow doubles as the working row and may hold a changed
    // candidate after the run.
    for (Sign sign : tables->SavedBaseRow)
        EXPECT_EQ(sign, Sign::One);
}

TEST(RunDriver, BaseRowComesFromTheSignLabels) {
    RunSettings settings = RunSettings{};
    settings.BaseRow = {"1", "X", "2", "1", "1", "X", "2", "2", "1", "X", "1", "2", "1"};
    auto tables = std::make_unique<WindowTables>();
    RunResult result = startRun(settings, *tables, 3);
    EXPECT_EQ(result.SingleRowText, "1 X 2 1 1 X 2 2 1 X 1 2 1");
    EXPECT_EQ(tables->SavedBaseRow[1], Sign::X);
    EXPECT_EQ(tables->SavedBaseRow[2], Sign::Two);
}

TEST(RunDriver, CaptionThatIsNoSignLeavesTheBaseRowEntryAsItWas) {
    RunSettings settings = RunSettings{};
    settings.BaseRow[4] = "x"; // case counts: not a sign
    auto tables = std::make_unique<WindowTables>();
    // A value set beforehand that differs from the default sign shows that the entry was kept, not
    // reset.
    tables->BaseRow[4] = Sign::Two;
    startRun(settings, *tables, 3);
    EXPECT_EQ(tables->SavedBaseRow[4], Sign::Two);
}

TEST(RunDriver, RefusedRunsLeaveTheTablesAsTheirCheckFoundThem) {
    auto tables = std::make_unique<WindowTables>();
    RunSettings first = RunSettings{};
    // Locking match 1 keeps its sign at One through this run, so a Two in BaseRow[0] later can
    // only come from the next run's caption.
    first.LockTable[0] = 1;
    first.PercentTable[4] = "40";
    ASSERT_EQ(startRun(first, *tables, 1).End, RunEnd::Completed);
    // Copied into a string because text() gives a view into the table, which would follow any
    // later overwrite and make the last comparison meaningless.
    const std::string firstRow(tables->RowSignTexts[0].text());

    // A percentage failure: new base row read, older percentages and locks kept.
    RunSettings badPercent = RunSettings{};
    badPercent.BaseRow[0] = "2";
    badPercent.PercentTable[0] = "101";
    // Seven locks would be refused too, but the percentages fail first, so these are never stored
    // and LockTable[1] stays 0.
    badPercent.LockTable = {1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(startRun(badPercent, *tables, 1).End, RunEnd::Refused);
    EXPECT_EQ(tables->BaseRow[0], Sign::Two);
    EXPECT_EQ(tables->PercentTable[1][1], 40);
    EXPECT_EQ(tables->LockTable[1], 0);
    EXPECT_EQ(tables->SavedBaseRow[0], Sign::One);

    // A lock failure: this run's percentages and locks are stored.
    RunSettings badLocks = RunSettings{};
    badLocks.LockTable = {1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(startRun(badLocks, *tables, 1).End, RunEnd::Refused);
    // The 40 from the first run, box 4 or [1][1], has given way to this run's default box.
    EXPECT_EQ(tables->PercentTable[1][1], 0);
    EXPECT_EQ(tables->LockTable[6], 1);

    EXPECT_EQ(tables->RowSignTexts[0].text(), firstRow);
}

// The short way through the percentage boxes gives readNumber's value for every text it takes,
// and leaves every other text to readNumber.
TEST(RunDriver, PlainPercentTextsReadAsReadNumberReadsThem) {
    // Covers every text of one to three digits. Values above 100 are included: the quick reading
    // returns 999 as it is and leaves the range to the run's checks.
    for (int digits = 1; digits <= 3; ++digits) {
        int limit = 1;
        for (int d = 0; d < digits; ++d)
            limit *= 10;
        for (int value = 0; value < limit; ++value) {
            std::string text = std::to_string(value);
            // The value is below 10^digits, so the subtraction cannot go below zero; 7 with three
            // digits gets two zeros in front.
            text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0'); // "007"
            const std::optional<int> plain = plainWholePercent(text);
            // ASSERT leaves the test on failure, so the next line never dereferences an empty
            // optional.
            ASSERT_TRUE(plain.has_value()) << text;
            ASSERT_EQ(*plain, readNumber(text)) << text;
        }
    }
    // "0100" is refused for its length, although its value is in range.
    for (const char* text : {"", " 5", "5 ", "5.0", "1e2", "+5", "-0", "1000", "0100", "x", "5,5"})
        EXPECT_FALSE(plainWholePercent(text).has_value()) << '"' << text << '"';
}

// Match 1's boxes must add up to 100 however they are written: plain, or read the long way.
TEST(RunDriver, MatchOnesPercentagesAddUpWhetherPlainOrNot) {
    struct Sum {
        std::array<const char*, 3> texts;
        bool passes;
    };
    // "100", "1", "0" stays within each box's limit and fails on the sum of 101 alone; "50",
    // "50.0", "0" mixes both ways of reading in one sum.
    for (const Sum& sum : {Sum{{"100", "0", "0"}, true}, Sum{{"60", "40", "0"}, true},
                           Sum{{"060", "040", "000"}, true}, Sum{{"99", "0", "0"}, false},
                           Sum{{"100", "1", "0"}, false}, Sum{{"33.4", "33.3", "33.3"}, true},
                           Sum{{"50", "50.0", "0"}, true}, Sum{{"50", " 49", "0"}, false},
                           Sum{{"101", "0", "0"}, false}}) {
        RunSettings settings;
        for (int sign = 0; sign < 3; ++sign)
            settings.PercentTable[sign] = sum.texts[sign];
        auto tables = std::make_unique<WindowTables>();
        const RunResult result = startRun(settings, *tables, 1);
        EXPECT_EQ(result.End != RunEnd::Refused, sum.passes)
            << sum.texts[0] << " " << sum.texts[1] << " " << sum.texts[2];
    }
}

} // namespace
} // namespace quorbel
