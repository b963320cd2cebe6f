/*
 * Compares the two lines of the coverage label with exact texts for a number of rows and of locked
 * matches. The expected totals are the ways to choose seven of the unlocked matches times 2^7 sign
 * choices: no lock gives 1716 * 128 = 219648, and six locks give 1 * 128. With seven locks just
 * six matches are free, too few for a row, and the label states the limit instead. Each case is
 * one CoverageCase, run by the single parameterized test.
 */
#include "generation/Coverage.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quorbel {
namespace {

// The members are filled by position in the list of cases, so their order here matters: Locks and
// Rows are both int, and swapping them would still compile.
struct CoverageCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string Name;
    int Locks;
    // May be more than the locks leave: 10000 rows with four locks is past the 4608 that exist,
    // and the label then shows 100 % and how many there are.
    int Rows;
    // Written as shown, with a decimal comma and a blank before the percent sign. 10000 of 219648
    // is 4.5527 percent and shows as 4,55.
    std::string First;
    std::string Second;
};

// Makes GoogleTest show a failing case by its name instead of by its raw bytes.
void PrintTo(const CoverageCase& c, std::ostream* os) { *os << c.Name; }

class CoverageTest : public testing::TestWithParam<CoverageCase> {};

TEST_P(CoverageTest, GivesTheLabelsTwoLinesExactly) {
    // The rows come first here, the other way round from the struct. 21 of 219648 rows is 0.00956
    // percent, below the smallest value shown; 22 is 0.01002 and shows as 0,01.
    const CoverageText text = coverageText(GetParam().Rows, GetParam().Locks);
    EXPECT_EQ(text.First, GetParam().First);
    EXPECT_EQ(text.Second, GetParam().Second);
}

// For every number of locks: one row, every row but one (never rounded up to 100), every
// row, one more than exist, and the most the slider gives. Below 0,01 % the label says so
// rather than showing 0,00; the rest is rounded half up (0,0977 % shows as 0,10).
INSTANTIATE_TEST_SUITE_P(
    LocksAndRows, CoverageTest,
    testing::Values(
        CoverageCase{"NoLockOneRow", 0, 1, "Täckning: < 0,01 %", "1 av 219648 rader"},
        CoverageCase{"NoLockAllButOne", 0, 219647, "Täckning: 99,99 %", "219647 av 219648 rader"},
        CoverageCase{"NoLockAll", 0, 219648, "Täckning: 100 %", "219648 av 219648 rader"},
        CoverageCase{"NoLockMoreThanExist", 0, 219649, "Täckning: 100 %",
                     "Bara 219648 rader finns"},
        CoverageCase{"NoLockTenThousand", 0, 10000, "Täckning: 4,55 %", "10000 av 219648 rader"},
        CoverageCase{"OneLockOneRow", 1, 1, "Täckning: < 0,01 %", "1 av 101376 rader"},
        CoverageCase{"OneLockAllButOne", 1, 101375, "Täckning: 99,99 %", "101375 av 101376 rader"},
        CoverageCase{"OneLockAll", 1, 101376, "Täckning: 100 %", "101376 av 101376 rader"},
        CoverageCase{"OneLockMoreThanExist", 1, 101377, "Täckning: 100 %",
                     "Bara 101376 rader finns"},
        CoverageCase{"OneLockTenThousand", 1, 10000, "Täckning: 9,86 %", "10000 av 101376 rader"},
        CoverageCase{"TwoLocksOneRow", 2, 1, "Täckning: < 0,01 %", "1 av 42240 rader"},
        CoverageCase{"TwoLocksAllButOne", 2, 42239, "Täckning: 99,99 %", "42239 av 42240 rader"},
        CoverageCase{"TwoLocksAll", 2, 42240, "Täckning: 100 %", "42240 av 42240 rader"},
        CoverageCase{"TwoLocksMoreThanExist", 2, 42241, "Täckning: 100 %",
                     "Bara 42240 rader finns"},
        CoverageCase{"TwoLocksTenThousand", 2, 10000, "Täckning: 23,67 %", "10000 av 42240 rader"},
        CoverageCase{"ThreeLocksOneRow", 3, 1, "Täckning: < 0,01 %", "1 av 15360 rader"},
        CoverageCase{"ThreeLocksAllButOne", 3, 15359, "Täckning: 99,99 %", "15359 av 15360 rader"},
        CoverageCase{"ThreeLocksAll", 3, 15360, "Täckning: 100 %", "15360 av 15360 rader"},
        CoverageCase{"ThreeLocksMoreThanExist", 3, 15361, "Täckning: 100 %",
                     "Bara 15360 rader finns"},
        CoverageCase{"ThreeLocksTenThousand", 3, 10000, "Täckning: 65,10 %",
                     "10000 av 15360 rader"},
        CoverageCase{"FourLocksOneRow", 4, 1, "Täckning: 0,02 %", "1 av 4608 rader"},
        CoverageCase{"FourLocksAllButOne", 4, 4607, "Täckning: 99,98 %", "4607 av 4608 rader"},
        CoverageCase{"FourLocksAll", 4, 4608, "Täckning: 100 %", "4608 av 4608 rader"},
        CoverageCase{"FourLocksMoreThanExist", 4, 4609, "Täckning: 100 %", "Bara 4608 rader finns"},
        CoverageCase{"FourLocksTenThousand", 4, 10000, "Täckning: 100 %", "Bara 4608 rader finns"},
        CoverageCase{"FiveLocksOneRow", 5, 1, "Täckning: 0,10 %", "1 av 1024 rader"},
        CoverageCase{"FiveLocksAllButOne", 5, 1023, "Täckning: 99,90 %", "1023 av 1024 rader"},
        CoverageCase{"FiveLocksAll", 5, 1024, "Täckning: 100 %", "1024 av 1024 rader"},
        CoverageCase{"FiveLocksMoreThanExist", 5, 1025, "Täckning: 100 %", "Bara 1024 rader finns"},
        CoverageCase{"FiveLocksTenThousand", 5, 10000, "Täckning: 100 %", "Bara 1024 rader finns"},
        CoverageCase{"SixLocksOneRow", 6, 1, "Täckning: 0,78 %", "1 av 128 rader"},
        CoverageCase{"SixLocksAllButOne", 6, 127, "Täckning: 99,22 %", "127 av 128 rader"},
        CoverageCase{"SixLocksAll", 6, 128, "Täckning: 100 %", "128 av 128 rader"},
        CoverageCase{"SixLocksMoreThanExist", 6, 129, "Täckning: 100 %", "Bara 128 rader finns"},
        CoverageCase{"SixLocksTenThousand", 6, 10000, "Täckning: 100 %", "Bara 128 rader finns"},
        CoverageCase{"JustBelowAHundredth", 0, 21, "Täckning: < 0,01 %", "21 av 219648 rader"},
        CoverageCase{"JustAboveAHundredth", 0, 22, "Täckning: 0,01 %", "22 av 219648 rader"},
        CoverageCase{"SevenLocks", 7, 1, "Max sex låsta matcher", ""},
        CoverageCase{"EveryMatchLocked", 13, 10000, "Max sex låsta matcher", ""}),
    [](const auto& info) { return info.param.Name; });

} // namespace
} // namespace quorbel
