#include "generation/RowGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <vector>

namespace quorbel {
namespace {

const Row MixedBase{Sign::One, Sign::X,   Sign::Two, Sign::One, Sign::One, Sign::X,  Sign::Two,
                    Sign::Two, Sign::One, Sign::X,   Sign::One, Sign::Two, Sign::One};

struct LockCase {
    const char* name;
    MatchTable<int> locks;
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class Candidates : public testing::TestWithParam<LockCase> {};

// Each call starts from the previous candidate in workingRow, as in a run, and must still
// build from the saved base row.
TEST_P(Candidates, ChangeExactlySevenFreeMatchesToAnotherSign) {
    const MatchTable<int>& locks = GetParam().locks;
    RandomEngine random(12345);
    Row workingRow = MixedBase;
    ChangedMatches changed{};
    for (int candidate = 0; candidate < 20000; ++candidate) {
        buildCandidateRow(MixedBase, locks, random, workingRow, changed);
        std::set<int> distinct(changed.begin(), changed.end());
        ASSERT_EQ(distinct.size(), 7u);
        for (int match = 0; match < MatchCount; ++match) {
            bool isChanged = distinct.count(match) == 1;
            ASSERT_EQ(workingRow[match] != MixedBase[match], isChanged) << "match " << match;
            if (isChanged) {
                ASSERT_EQ(locks[match], 0) << "locked match " << match << " changed";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Locks, Candidates,
                         testing::Values(LockCase{"None", {}},
                                         LockCase{"MatchesTwoAndThirteen",
                                                  {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
                                         LockCase{"Six", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RowGenerator, KeepsChangedMatchesInDrawOrder) {
    RandomEngine random(99);
    Row workingRow = MixedBase;
    ChangedMatches changed{};
    int unsorted = 0;
    for (int candidate = 0; candidate < 100; ++candidate) {
        buildCandidateRow(MixedBase, {}, random, workingRow, changed);
        unsorted += !std::is_sorted(changed.begin(), changed.end());
    }
    EXPECT_GT(unsorted, 90); // a sorted list would almost never come out of an even draw
}

// Chi-square critical values at p = 0.001.
constexpr double Critical12 = 32.91;
constexpr double Critical13 = 34.53;

TEST(RowGenerator, DrawsMatchesAndSignsWithEvenChances) {
    RandomEngine random(2024);
    Row workingRow = MixedBase;
    ChangedMatches changed{};
    const int candidates = 100000;
    std::array<std::array<int, MatchCount>, ChangesPerRow> slotMatches{};
    std::array<std::array<int, SignKinds>, MatchCount> newSigns{};
    for (int candidate = 0; candidate < candidates; ++candidate) {
        buildCandidateRow(MixedBase, {}, random, workingRow, changed);
        for (int slot = 0; slot < ChangesPerRow; ++slot) {
            ++slotMatches[slot][changed[slot]];
            ++newSigns[changed[slot]][signCode(workingRow[changed[slot]]) - 1];
        }
    }
    for (int slot = 0; slot < ChangesPerRow; ++slot) {
        double expected = candidates / 13.0, chi = 0;
        for (int count : slotMatches[slot])
            chi += (count - expected) * (count - expected) / expected;
        EXPECT_LT(chi, Critical12) << "slot " << slot;
    }
    double chi = 0;
    for (int match = 0; match < MatchCount; ++match) {
        int base = signCode(MixedBase[match]) - 1;
        EXPECT_EQ(newSigns[match][base], 0);
        int changedCount = newSigns[match][0] + newSigns[match][1] + newSigns[match][2];
        double expected = changedCount / 2.0;
        for (int sign = 0; sign < SignKinds; ++sign) {
            if (sign != base)
                chi += (newSigns[match][sign] - expected) * (newSigns[match][sign] - expected) /
                       expected;
        }
    }
    EXPECT_LT(chi, Critical13);
}

TEST(RowGenerator, ReachesAll128RowsWithSixLocks) {
    const MatchTable<int> locks{0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    RandomEngine random(5);
    Row workingRow = MixedBase;
    ChangedMatches changed{};
    std::set<Row> rows;
    for (int candidate = 0; candidate < 5000; ++candidate) {
        buildCandidateRow(MixedBase, locks, random, workingRow, changed);
        rows.insert(workingRow);
    }
    EXPECT_EQ(rows.size(), 128u);
}

// The chi-square value at p = 0.001 for `freedom` degrees of freedom (Wilson and
// Hilferty's approximation, within a few percent from one degree up).
double criticalChiSquare(int freedom) {
    const double k = freedom;
    const double spread = 2.0 / (9.0 * k);
    return k * std::pow(1.0 - spread + 3.09 * std::sqrt(spread), 3);
}

struct DrawCase {
    const char* name;
    std::uint32_t bound;
    int buckets;                                   // values fall into this many buckets
    int (*bucketOf)(std::uint32_t, std::uint32_t); // (value, bound) to bucket
};

void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class BoundedDraws : public testing::TestWithParam<DrawCase> {};

// For a bound near 2^32, a plain modulo of a 32-bit draw would favour the lowest third of
// the values and a plain multiply-shift every third value; the buckets look at both.
TEST_P(BoundedDraws, StayInRangeWithEvenChances) {
    const DrawCase& c = GetParam();
    RandomEngine random(77);
    const int perBucket = 3000;
    const int draws = perBucket * c.buckets;
    std::vector<int> counts(static_cast<std::size_t>(c.buckets));
    for (int i = 0; i < draws; ++i) {
        const std::uint32_t value = c.bound == 2 ? random.bit() : random.below(c.bound);
        ASSERT_LT(value, c.bound);
        ++counts[static_cast<std::size_t>(c.bucketOf(value, c.bound))];
    }
    double chi = 0;
    for (int count : counts)
        chi += (count - perBucket) * (count - perBucket) / static_cast<double>(perBucket);
    if (c.buckets > 1) {
        EXPECT_LT(chi, criticalChiSquare(c.buckets - 1));
    }
}

int eachValue(std::uint32_t value, std::uint32_t) { return static_cast<int>(value); }
int thirdAndResidue(std::uint32_t value, std::uint32_t bound) {
    return static_cast<int>(value / (bound / 3) * 3 + value % 3);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, BoundedDraws,
    testing::Values(DrawCase{"One", 1, 1, eachValue}, DrawCase{"Bit", 2, 2, eachValue},
                    DrawCase{"Signs", 3, 3, eachValue}, DrawCase{"Matches", 13, 13, eachValue},
                    DrawCase{"PercentDraw", 100, 100, eachValue},
                    DrawCase{"CompareDraw", 101, 101, eachValue},
                    DrawCase{"ThreeQuartersOf2To32", 3U << 30, 9, thirdAndResidue}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RowGenerator, RefusesSevenLocks) {
    RandomEngine random(1);
    Row workingRow = MixedBase;
    ChangedMatches changed{};
    EXPECT_THROW(buildCandidateRow(MixedBase, {1, 1, 1, 1, 1, 1, 1}, random, workingRow, changed),
                 std::invalid_argument);
}

} // namespace
} // namespace quorbel
