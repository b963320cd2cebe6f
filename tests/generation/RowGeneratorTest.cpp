#include "generation/RowGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

namespace quorbel {
namespace {

const Row MixedBase{Sign::One, Sign::X,   Sign::Two, Sign::One, Sign::One, Sign::X,  Sign::Two,
                    Sign::Two, Sign::One, Sign::X,   Sign::One, Sign::Two, Sign::One};

Row rowOf(const char* letters) {
    Row row{};
    for (int match = 0; match < MatchCount; ++match)
        row[match] = *signFromText(std::string(1, letters[match]));
    return row;
}

struct LockCase {
    const char* name;
    MatchTable<int> locks;
};

const LockCase NoLock{"None", {}};
const LockCase TwoLocks{"MatchesTwoAndThirteen", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};

std::string lockCaseName(const testing::TestParamInfo<LockCase>& info) { return info.param.name; }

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
                         testing::Values(NoLock, TwoLocks,
                                         LockCase{"Six", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0}}),
                         lockCaseName);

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

// The chi-square value at p = 0.001 for `freedom` degrees of freedom (Wilson and
// Hilferty's approximation, within a few percent from one degree up).
double criticalChiSquare(int freedom) {
    const double k = freedom;
    const double spread = 2.0 / (9.0 * k);
    return k * std::pow(1.0 - spread + 3.09 * std::sqrt(spread), 3);
}

double chiSquare(const std::vector<int>& counts, double expected) {
    double chi = 0;
    for (int count : counts)
        chi += (count - expected) * (count - expected) / expected;
    return chi;
}

class EvenCandidates : public testing::TestWithParam<LockCase> {};

// Each slot falls evenly on the unlocked matches, and each changed match evenly on its two
// other signs. A radix one too small in a slot leaves a match out of it, and a sign bit
// that is always 0 shows in the signs; one sign bit read for two slots does not, but it does
// in the sign choices below.
TEST_P(EvenCandidates, DrawEachSlotsMatchAndEachSignWithEvenChances) {
    const MatchTable<int>& locks = GetParam().locks;
    const int freeCount = MatchCount - static_cast<int>(std::count(locks.begin(), locks.end(), 1));
    RandomEngine random(2024);
    Row workingRow = MixedBase;
    ChangedMatches changed{};
    const int candidates = 100000;
    std::array<std::vector<int>, ChangesPerRow> slotMatches;
    slotMatches.fill(std::vector<int>(MatchCount));
    std::array<std::array<int, SignKinds>, MatchCount> newSigns{};
    for (int candidate = 0; candidate < candidates; ++candidate) {
        buildCandidateRow(MixedBase, locks, random, workingRow, changed);
        for (int slot = 0; slot < ChangesPerRow; ++slot) {
            ++slotMatches[slot][changed[slot]];
            ++newSigns[changed[slot]][signCode(workingRow[changed[slot]]) - 1];
        }
    }
    for (int slot = 0; slot < ChangesPerRow; ++slot) {
        std::vector<int> freeCounts;
        for (int match = 0; match < MatchCount; ++match) {
            if (locks[match] == 1)
                EXPECT_EQ(slotMatches[slot][match], 0) << "slot " << slot << " match " << match;
            else
                freeCounts.push_back(slotMatches[slot][match]);
        }
        EXPECT_LT(chiSquare(freeCounts, static_cast<double>(candidates) / freeCount),
                  criticalChiSquare(freeCount - 1))
            << "slot " << slot;
    }
    double chi = 0;
    for (int match = 0; match < MatchCount; ++match) {
        const int base = signCode(MixedBase[match]) - 1;
        EXPECT_EQ(newSigns[match][base], 0);
        if (locks[match] == 1)
            continue;
        const int changedCount = newSigns[match][0] + newSigns[match][1] + newSigns[match][2];
        const double expected = changedCount / 2.0;
        for (int sign = 0; sign < SignKinds; ++sign) {
            if (sign != base)
                chi += (newSigns[match][sign] - expected) * (newSigns[match][sign] - expected) /
                       expected;
        }
    }
    EXPECT_LT(chi, criticalChiSquare(freeCount));
}

INSTANTIATE_TEST_SUITE_P(Locks, EvenCandidates,
                         testing::Values(NoLock, TwoLocks,
                                         LockCase{"Five", {0, 0, 1, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0}}),
                         lockCaseName);

// With six locks there are 7! orders in which the seven free matches can be drawn, and 2^7
// choices of their signs; each of the 5040 orders, and each of the 128 sign choices, turns
// up as often as any other.
TEST(RowGenerator, DrawsEveryOrderOfTheFreeMatchesAndEverySignChoiceEvenly) {
    const MatchTable<int> locks{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0};
    constexpr int Orders = 5040;
    constexpr int SignChoices = 128;
    const int perOrder = 100;
    RandomEngine random(31337);
    Row workingRow = MixedBase;
    ChangedMatches changed{};
    std::map<ChangedMatches, int> orders;
    std::vector<int> signChoices(SignChoices);
    for (int candidate = 0; candidate < Orders * perOrder; ++candidate) {
        buildCandidateRow(MixedBase, locks, random, workingRow, changed);
        ++orders[changed];
        int choice = 0;
        for (int match : changed) {
            // 1 where the match took the higher of its two other signs.
            const bool higher = workingRow[match] == Sign::Two ||
                                (workingRow[match] == Sign::X && MixedBase[match] == Sign::Two);
            choice = choice * 2 + (higher ? 1 : 0);
        }
        ++signChoices[choice];
    }
    ASSERT_EQ(orders.size(), static_cast<std::size_t>(Orders));
    std::vector<int> orderCounts;
    for (const auto& [order, count] : orders)
        orderCounts.push_back(count);
    EXPECT_LT(chiSquare(orderCounts, perOrder), criticalChiSquare(Orders - 1));
    EXPECT_LT(chiSquare(signChoices, static_cast<double>(Orders) * perOrder / SignChoices),
              criticalChiSquare(SignChoices - 1));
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

constexpr std::uint32_t Max32 = 0xFFFFFFFFU;
constexpr std::uint32_t ThirteenPow8 = 815730721U;
constexpr std::uint64_t Pow63 = std::uint64_t{1} << 63;
constexpr std::uint64_t Max64 = ~std::uint64_t{0};

struct ProductCase {
    const char* name;
    std::uint64_t word;
    std::uint32_t factor;
    std::uint32_t high; // the product's top 32 bits
    std::uint64_t low;  // and its low 64
};

void PrintTo(const ProductCase& c, std::ostream* os) { *os << c.name; }

class WideProducts : public testing::TestWithParam<ProductCase> {};

// The split product that compilers without a 128-bit integer use, and the product the draws
// use on this compiler, against products worked out apart from the program. Where a 128-bit
// integer exists the second is its product, so the two paths agree with each other too. The
// last cases carry from the low halves' product into the top 32 bits.
TEST_P(WideProducts, AreExactWithAndWithoutA128BitInteger) {
    const ProductCase& c = GetParam();
    const detail::WideProduct portable = detail::portableProduct(c.word, c.factor);
    EXPECT_EQ(portable.High, c.high);
    EXPECT_EQ(portable.Low, c.low);
    const detail::WideProduct used = detail::wideProduct(c.word, c.factor);
    EXPECT_EQ(used.High, c.high);
    EXPECT_EQ(used.Low, c.low);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, WideProducts,
    testing::Values(
        ProductCase{"ZeroTimesOne", 0, 1, 0x0U, 0x0ULL},
        ProductCase{"ZeroTimesTwo", 0, 2, 0x0U, 0x0ULL},
        ProductCase{"ZeroTimesThirteen", 0, 13, 0x0U, 0x0ULL},
        ProductCase{"ZeroTimesHundredOne", 0, 101, 0x0U, 0x0ULL},
        ProductCase{"ZeroTimesThirteenPow8", 0, ThirteenPow8, 0x0U, 0x0ULL},
        ProductCase{"ZeroTimesMax32", 0, Max32, 0x0U, 0x0ULL},
        ProductCase{"OneTimesOne", 1, 1, 0x0U, 0x1ULL},
        ProductCase{"OneTimesTwo", 1, 2, 0x0U, 0x2ULL},
        ProductCase{"OneTimesThirteen", 1, 13, 0x0U, 0xDULL},
        ProductCase{"OneTimesHundredOne", 1, 101, 0x0U, 0x65ULL},
        ProductCase{"OneTimesThirteenPow8", 1, ThirteenPow8, 0x0U, 0x309F1021ULL},
        ProductCase{"OneTimesMax32", 1, Max32, 0x0U, 0xFFFFFFFFULL},
        ProductCase{"Max32TimesOne", Max32, 1, 0x0U, 0xFFFFFFFFULL},
        ProductCase{"Max32TimesTwo", Max32, 2, 0x0U, 0x1FFFFFFFEULL},
        ProductCase{"Max32TimesThirteen", Max32, 13, 0x0U, 0xCFFFFFFF3ULL},
        ProductCase{"Max32TimesHundredOne", Max32, 101, 0x0U, 0x64FFFFFF9BULL},
        ProductCase{"Max32TimesThirteenPow8", Max32, ThirteenPow8, 0x0U, 0x309F1020CF60EFDFULL},
        ProductCase{"Max32TimesMax32", Max32, Max32, 0x0U, 0xFFFFFFFE00000001ULL},
        ProductCase{"Pow63TimesOne", Pow63, 1, 0x0U, 0x8000000000000000ULL},
        ProductCase{"Pow63TimesTwo", Pow63, 2, 0x1U, 0x0ULL},
        ProductCase{"Pow63TimesThirteen", Pow63, 13, 0x6U, 0x8000000000000000ULL},
        ProductCase{"Pow63TimesHundredOne", Pow63, 101, 0x32U, 0x8000000000000000ULL},
        ProductCase{"Pow63TimesThirteenPow8", Pow63, ThirteenPow8, 0x184F8810U,
                    0x8000000000000000ULL},
        ProductCase{"Pow63TimesMax32", Pow63, Max32, 0x7FFFFFFFU, 0x8000000000000000ULL},
        ProductCase{"Max64TimesOne", Max64, 1, 0x0U, 0xFFFFFFFFFFFFFFFFULL},
        ProductCase{"Max64TimesTwo", Max64, 2, 0x1U, 0xFFFFFFFFFFFFFFFEULL},
        ProductCase{"Max64TimesThirteen", Max64, 13, 0xCU, 0xFFFFFFFFFFFFFFF3ULL},
        ProductCase{"Max64TimesHundredOne", Max64, 101, 0x64U, 0xFFFFFFFFFFFFFF9BULL},
        ProductCase{"Max64TimesThirteenPow8", Max64, ThirteenPow8, 0x309F1020U,
                    0xFFFFFFFFCF60EFDFULL},
        ProductCase{"Max64TimesMax32", Max64, Max32, 0xFFFFFFFEU, 0xFFFFFFFF00000001ULL},
        ProductCase{"CarryIntoTopTimesThirteen", 0x13B13B13FFFFFFFFULL, 13, 0x1U, 0x3FFFFFFF3ULL},
        ProductCase{"CarryIntoTopTimesMax32", 0x1FFFFFFFFULL, Max32, 0x1U, 0xFFFFFFFD00000001ULL}),
    [](const auto& info) { return std::string(info.param.name); });

// Alone, each match draw falls evenly on 0 to 12; and each two neighbouring digits of one
// word fall evenly on the 169 pairs, so that a digit leaning on the one before it shows.
TEST(MatchDraws, StayInRangeWithEvenChancesAloneAndInPairsWithinAWord) {
    constexpr int Digits = MatchDraws::DigitsPerWord;
    RandomEngine random(4711);
    const int words = 20000;
    std::vector<int> single(MatchCount);
    std::vector<std::vector<int>> pairs(Digits - 1, std::vector<int>(MatchCount * MatchCount));
    for (int word = 0; word < words; ++word) {
        std::array<std::uint32_t, Digits> digits{};
        for (std::uint32_t& digit : digits) {
            digit = random.match(); // only match draws here, so every word gives eight
            ASSERT_LT(digit, 13u);
            ++single[digit];
        }
        for (int place = 0; place + 1 < Digits; ++place)
            ++pairs[place][digits[place] * MatchCount + digits[place + 1]];
    }
    EXPECT_LT(chiSquare(single, words * Digits / 13.0), criticalChiSquare(MatchCount - 1));
    for (int place = 0; place + 1 < Digits; ++place) {
        EXPECT_LT(chiSquare(pairs[place], words / 169.0), criticalChiSquare(168))
            << "digits " << place << " and " << place + 1;
    }
}

// Hands out the given words, and ends the test past their end.
class ScriptedWords {
public:
    explicit ScriptedWords(std::vector<std::uint64_t> words) : words_(std::move(words)) {}

    std::uint64_t operator()() {
        if (at_ == words_.size())
            throw std::out_of_range("a word beyond the script");
        return words_[at_++];
    }
    std::size_t left() const { return words_.size() - at_; }

private:
    std::vector<std::uint64_t> words_;
    std::size_t at_ = 0;
};

// A word whose product with bound has the given low half, which must be a multiple of the
// largest power of two dividing bound. The odd part of bound has an inverse modulo 2^64, and
// five Newton steps give all 64 bits of it.
std::uint64_t wordWithLowHalf(std::uint64_t low, std::uint64_t bound = MatchDraws::WordBound) {
    const int twos = std::countr_zero(bound);
    const std::uint64_t odd = bound >> twos;
    std::uint64_t inverse = odd;
    for (int step = 0; step < 5; ++step)
        inverse *= 2 - odd * inverse;
    return (low >> twos) * inverse;
}

// The eight base-13 digits, most significant first, of the top half of word * 13^8.
std::vector<std::uint32_t> digitsOf(std::uint64_t word) {
    std::uint64_t top = detail::wideProduct(word, ThirteenPow8).High;
    std::vector<std::uint32_t> digits(MatchDraws::DigitsPerWord);
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
        *digit = static_cast<std::uint32_t>(top % 13);
        top /= 13;
    }
    return digits;
}

struct WordCase {
    const char* name;
    std::vector<std::uint64_t> words;    // what the engine gives
    std::vector<std::uint64_t> accepted; // the words whose digits are drawn, in order
};

void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

class MatchDrawWords : public testing::TestWithParam<WordCase> {};

// A word that would favour some numbers below 13^8 gives no draw; the next word is taken.
TEST_P(MatchDrawWords, GiveTheDigitsOfAcceptedWordsOnly) {
    const WordCase& c = GetParam();
    ScriptedWords words(c.words);
    MatchDraws draws;
    std::vector<std::uint32_t> drawn;
    std::vector<std::uint32_t> expected;
    for (std::uint64_t word : c.accepted) {
        for (std::uint32_t digit : digitsOf(word)) {
            expected.push_back(digit);
            drawn.push_back(draws.next(words));
        }
    }
    EXPECT_EQ(drawn, expected);
    EXPECT_EQ(words.left(), 0u);
}

const std::uint64_t JustRejected = wordWithLowHalf(MatchDraws::RejectedBelow - 1);
const std::uint64_t JustAccepted = wordWithLowHalf(MatchDraws::RejectedBelow);
constexpr std::uint64_t Largest = ~std::uint64_t{0}; // its eight digits are all 12
constexpr std::uint64_t Plain = 0x0123456789ABCDEFULL;

INSTANTIATE_TEST_SUITE_P(
    Words, MatchDrawWords,
    testing::Values(WordCase{"LargestAtOnce", {Largest}, {Largest}},
                    WordCase{"OneWordForEachEightDraws", {Plain, Largest}, {Plain, Largest}},
                    WordCase{"ZeroSkipped", {0, Plain}, {Plain}},
                    WordCase{"JustRejectedSkipped",
                             {JustRejected, JustRejected, JustAccepted},
                             {JustAccepted}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MatchDraws, TheWordsAtTheEdgeOfRejectionAreWhatTheyClaim) {
    const auto lowHalf = [](std::uint64_t word) {
        return detail::wideProduct(word, ThirteenPow8).Low;
    };
    EXPECT_EQ(MatchDraws::WordBound, ThirteenPow8);
    EXPECT_EQ(lowHalf(JustRejected), MatchDraws::RejectedBelow - 1);
    EXPECT_EQ(lowHalf(JustAccepted), MatchDraws::RejectedBelow);
    EXPECT_EQ(MatchDraws::RejectedBelow, 114175649U); // 2^64 mod 13^8
    EXPECT_EQ(digitsOf(Largest), std::vector<std::uint32_t>(8, 12));
}

// The largest word whose product with kinds has the given top half (below kinds - 1):
// (top + 1) * 2^64 / kinds rounded down, found by long division, or one less where that
// division is exact. Its low half is at least 2^64 - kinds, so no rejection can skip it.
std::uint64_t wordWithTopHalf(std::uint64_t top, std::uint64_t kinds) {
    std::uint64_t quotient = 0;
    std::uint64_t remainder = top + 1;
    for (int bit = 0; bit < 64; ++bit) {
        remainder <<= 1;
        quotient <<= 1;
        if (remainder >= kinds) {
            remainder -= kinds;
            quotient |= 1;
        }
    }
    return remainder == 0 ? quotient - 1 : quotient;
}

// The candidate number with the given slot digits, most significant first, for freeCount
// unlocked matches, and the sign bits of slots 0 to 6 as a 7-bit number, slot 0 its top bit.
std::uint64_t candidateNumber(int freeCount, const std::array<int, ChangesPerRow>& digits,
                              std::uint32_t signBits) {
    std::uint64_t number = 0;
    for (int slot = 0; slot < ChangesPerRow; ++slot)
        number = number * static_cast<std::uint64_t>(freeCount - slot) +
                 static_cast<std::uint64_t>(digits[slot]);
    return number * 128 + signBits;
}

// 13 * 12 * ... * 7, 11 * 10 * ... * 5 and 7!, each times 2^7, and 2^64 modulo each.
constexpr std::uint64_t KindsNoLock = 1107025920;
constexpr std::uint64_t KindsTwoLocks = 212889600;
constexpr std::uint64_t KindsSixLocks = 645120;

const MatchTable<int> LocksTwoAndThirteen{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const MatchTable<int> SixLocks{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0};

TEST(CandidateWords, AreBoundedByTheCandidatesTheLocksLeave) {
    struct Expected {
        MatchTable<int> locks;
        std::uint64_t kinds;
        std::uint64_t rejectedBelow;
    };
    for (const Expected& e : {Expected{{}, KindsNoLock, 670990336},
                              Expected{LocksTwoAndThirteen, KindsTwoLocks, 202633216},
                              Expected{SixLocks, KindsSixLocks, 65536}}) {
        const CandidateRules rules = candidateRules(MixedBase, e.locks);
        EXPECT_EQ(rules.CandidateKinds, e.kinds);
        EXPECT_EQ(rules.RejectedBelow, e.rejectedBelow);
    }
}

struct PlainCandidateCase {
    const char* name;
    MatchTable<int> locks;
    std::vector<std::uint64_t> words; // all of them taken by the one candidate
    ChangedMatches changed;
    const char* row;
};

void PrintTo(const PlainCandidateCase& c, std::ostream* os) { *os << c.name; }

// Digits 3 0 8 1 6 2 4 below 11 10 9 8 7 6 5 among the free matches 0 2 3 ... 11: 3 picks
// match 4, and match 0 takes its entry; 0 picks match 2; 8 picks entry 10, match 11, and
// match 3 moves there; 1 picks entry 4, match 5; 6 picks entry 10, match 3; 2 picks entry 7,
// match 8; 4 picks entry 10, match 0. Sign bits 1010011: the higher other sign for matches
// 4, 11, 8 and 0, the lower for 2, 5 and 3, on the base 1X211X221X121.
const std::uint64_t HandWorked =
    wordWithTopHalf(candidateNumber(11, {3, 0, 8, 1, 6, 2, 4}, 0b1010011), KindsTwoLocks);
// Of the low halves that are multiples of 2^12, the largest that is rejected.
const std::uint64_t JustRejectedTwoLocks = wordWithLowHalf(202633216 - (1U << 12), KindsTwoLocks);

class PlainCandidates : public testing::TestWithParam<PlainCandidateCase> {};

TEST_P(PlainCandidates, ComeFromTheDigitsOfOneAcceptedWord) {
    const PlainCandidateCase& c = GetParam();
    const CandidateRules rules = candidateRules(MixedBase, c.locks);
    ScriptedWords words(c.words);
    Row workingRow = rowOf("2222222222222"); // a candidate before this one
    ChangedMatches changed{};
    const std::uint32_t number = buildCandidate(rules, words, workingRow, changed);
    EXPECT_EQ(words.left(), 0u);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(workingRow, rowOf(c.row));
    EXPECT_EQ(number, rowNumber(workingRow));
}

INSTANTIATE_TEST_SUITE_P(
    Words, PlainCandidates,
    testing::Values(
        // Every digit its largest, every sign the higher one: each slot takes the last entry.
        PlainCandidateCase{"LargestWord", {}, {Largest}, {12, 0, 1, 2, 3, 4, 5}, "22X222221X122"},
        PlainCandidateCase{"HandWorkedWithTwoLocks",
                           LocksTwoAndThirteen,
                           {HandWorked},
                           {4, 2, 11, 5, 3, 8, 0},
                           "2X1X21222X1X1"},
        PlainCandidateCase{"RejectedWordsSkipped",
                           LocksTwoAndThirteen,
                           {0, JustRejectedTwoLocks, HandWorked},
                           {4, 2, 11, 5, 3, 8, 0},
                           "2X1X21222X1X1"},
        // Candidate 0: the free matches in order, each with the lower other sign.
        PlainCandidateCase{"SmallestWithSixLocks",
                           SixLocks,
                           {wordWithTopHalf(0, KindsSixLocks)},
                           {1, 3, 5, 7, 9, 11, 12},
                           "112X11211111X"}),
    [](const auto& info) { return std::string(info.param.name); });

// The low half of JustAccepted's product is the smallest that is kept; one word taken.
TEST(CandidateWords, TheWordsAtTheEdgeOfRejectionAreWhatTheyClaim) {
    const CandidateRules rules = candidateRules(MixedBase, LocksTwoAndThirteen);
    const std::uint64_t justAccepted = wordWithLowHalf(rules.RejectedBelow, KindsTwoLocks);
    EXPECT_EQ(JustRejectedTwoLocks * KindsTwoLocks, rules.RejectedBelow - (1U << 12));
    EXPECT_EQ(justAccepted * KindsTwoLocks, rules.RejectedBelow);
    EXPECT_EQ(std::countr_zero(KindsTwoLocks), 12);
    EXPECT_EQ(detail::wideProduct(HandWorked, KindsTwoLocks).High,
              candidateNumber(11, {3, 0, 8, 1, 6, 2, 4}, 0b1010011));

    ScriptedWords words({justAccepted, Largest});
    Row workingRow = MixedBase;
    ChangedMatches changed{};
    buildCandidate(rules, words, workingRow, changed);
    EXPECT_EQ(words.left(), 1u);
}

TEST(RowGenerator, RefusesSevenLocks) {
    RandomEngine random(1);
    Row workingRow = MixedBase;
    ChangedMatches changed{};
    EXPECT_THROW(buildCandidateRow(MixedBase, {1, 1, 1, 1, 1, 1, 1}, random, workingRow, changed),
                 std::invalid_argument);
}

} // namespace
} // namespace quorbel

namespace quorbel {
namespace {

// Hands out draws from a script and checks that each is asked for with the scripted bound,
// so a script is also the order and the ranges of the draws. match() is a draw below 13 and
// bit() one below 2.
class ScriptedDraws {
public:
    struct Draw {
        std::uint32_t bound;
        std::uint32_t value;
    };

    explicit ScriptedDraws(std::vector<Draw> script) : script_(std::move(script)) {}

    std::uint32_t below(std::uint32_t bound) { return next(bound); }
    std::uint32_t match() { return next(13); }
    std::uint32_t bit() { return next(2); }
    std::size_t left() const { return script_.size() - at_; }

private:
    // Past its end the script ends the test: a value made up there could make a slot
    // redraw for ever.
    std::uint32_t next(std::uint32_t bound) {
        if (at_ == script_.size())
            throw std::out_of_range("a draw below " + std::to_string(bound) + " beyond the script");
        const Draw& draw = script_[at_++];
        EXPECT_EQ(draw.bound, bound) << "draw " << at_;
        return draw.value;
    }

    std::vector<Draw> script_;
    std::size_t at_ = 0;
};

using Script = std::vector<ScriptedDraws::Draw>;

Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Script matchDraws(std::initializer_list<std::uint32_t> matches) {
    Script script;
    for (std::uint32_t match : matches)
        script.push_back({13, match});
    return script;
}

// PercentDraw is the value drawn plus one; the candidate sign is the value drawn plus one.
Script percentDraw(std::uint32_t value) { return {{100, value}}; }
Script recorded(std::uint32_t percentValue, std::uint32_t sign, std::uint32_t compareDraw) {
    return {{100, percentValue}, {3, sign}, {101, compareDraw}};
}

Script signBits(std::initializer_list<std::uint32_t> bits) {
    Script script;
    for (std::uint32_t bit : bits)
        script.push_back({2, bit});
    return script;
}

struct EvaluationTables {
    Percentages percentTable{};
    PercentStatisticTables statistics;
    PercentEvaluation evaluation{percentTable, StartPercentThresholds, statistics, 3};
};

// Base row 1X211X221X121 with match 8 locked. The largest percentage of each match: match 1
// 100, 2 95, 3 33.4, 4 85, 5 75, 6 59, 7 70, 8 100, the others 40. Rows 3 and 4 hold
// entries of an earlier run (7, 77, 7.5) that only a recording slot replaces.
TEST(PercentEvaluation, RecordsTheHandWorkedTableAndLeavesTheRowsAsTheyAre) {
    const MatchTable<int> locks{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    const CandidateRules rules = candidateRules(MixedBase, locks);
    EvaluationTables t;
    const std::array<std::array<double, 3>, 8> first{{{100, 0, 0},
                                                      {5, 95, 0},
                                                      {33.3, 33.4, 33.3},
                                                      {10, 85, 5},
                                                      {75, 20, 5},
                                                      {59, 41, 0},
                                                      {20, 10, 70},
                                                      {100, 0, 0}}};
    for (int match = 0; match < MatchCount; ++match)
        t.percentTable[match] = match < 8 ? first[match] : std::array<double, 3>{40, 30, 30};
    for (int row : {3, 4}) {
        t.statistics.RetakeFlags[row].fill(7);
        t.statistics.CompareDraws[row].fill(77);
        t.statistics.SlotMaxPercents[row].fill(7.5);
    }

    // Candidate A. Match 6 (59) and match 5 (75, PercentDraw 75 not below it) set no
    // threshold; match 7 (70, PercentDraw 69) sets 69, which holds for the rest.
    const Script candidateA = matchDraws({5}) + percentDraw(9) + matchDraws({7, 5, 4}) +
                              percentDraw(74) + matchDraws({6}) + recorded(68, 0, 70) +
                              matchDraws({0}) + recorded(0, 1, 69) + matchDraws({2}) +
                              recorded(99, 2, 100) + matchDraws({1}) + recorded(50, 0, 80) +
                              matchDraws({12}) + recorded(30, 0, 0);
    const Script bitsA = signBits({0, 1, 0, 1, 1, 0, 0});
    ScriptedDraws drawsA(candidateA + bitsA);
    Row workingRow = MixedBase;
    ChangedMatches changed{};
    const std::uint32_t numberA = buildCandidate(rules, drawsA, workingRow, changed, t.evaluation);
    EXPECT_EQ(drawsA.left(), 0u);
    EXPECT_EQ(changed, (ChangedMatches{5, 4, 6, 0, 2, 1, 12}));
    EXPECT_EQ(workingRow, rowOf("21X121121X12X"));
    EXPECT_EQ(numberA, rowNumber(workingRow));
    const auto& flags = t.statistics.RetakeFlags;
    const auto& draws = t.statistics.CompareDraws;
    const auto& maxima = t.statistics.SlotMaxPercents;
    EXPECT_EQ(flags[3], (SlotTable<int>{7, 7, 1, 0, 0, 1, 0}));
    EXPECT_EQ(draws[3], (SlotTable<int>{77, 77, 70, 69, 100, 80, 0}));
    EXPECT_EQ(maxima[3], (SlotTable<double>{7.5, 7.5, 70, 100, 33.4, 95, 40}));

    // Candidate B for the same row, as after a rejection: match 1 (100) sets 89 at once.
    // The candidate signs are weighed against candidate A's signs, not the base row's: "2"
    // at match 1 is no retake and "1" at match 13 is one, the other way round from the base.
    const Script candidateB = matchDraws({0}) + recorded(98, 2, 90) + matchDraws({3}) +
                              recorded(0, 1, 95) + matchDraws({8}) + recorded(0, 0, 100) +
                              matchDraws({9}) + recorded(0, 0, 89) + matchDraws({10}) +
                              recorded(0, 1, 90) + matchDraws({11}) + recorded(0, 2, 100) +
                              matchDraws({12}) + recorded(0, 0, 100);
    ScriptedDraws drawsB(candidateB + signBits({0, 0, 0, 0, 0, 0, 0}));
    buildCandidate(rules, drawsB, workingRow, changed, t.evaluation);
    EXPECT_EQ(drawsB.left(), 0u);
    EXPECT_EQ(workingRow, rowOf("XX2X1X22X1X1X"));
    EXPECT_EQ(flags[3], (SlotTable<int>{0, 1, 0, 0, 1, 0, 1}));
    EXPECT_EQ(draws[3], (SlotTable<int>{90, 95, 100, 89, 90, 100, 100}));
    EXPECT_EQ(maxima[3], (SlotTable<double>{100, 85, 40, 40, 40, 40, 40}));

    // Row 4 was never built.
    EXPECT_EQ(flags[4], (SlotTable<int>{7, 7, 7, 7, 7, 7, 7}));
}

struct ThresholdCase {
    const char* name;
    double maxPercent;
    int threshold; // 0: none is set
};

void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << c.name; }

class RowThresholds : public testing::TestWithParam<ThresholdCase> {};

// Thresholds 91, 82, 73, 64, 55 tell the five entries apart. With the threshold T, a
// CompareDraw of T is no retake and one of T + 1 is.
TEST_P(RowThresholds, ComeFromTheEntryForTheLargestPercentage) {
    const ThresholdCase& c = GetParam();
    Row base;
    base.fill(Sign::One);
    const CandidateRules rules = candidateRules(base, {});
    Percentages percentTable{};
    for (auto& match : percentTable)
        match = {0, c.maxPercent, c.maxPercent / 2};
    const PercentThresholdTable thresholds{91, 82, 73, 64, 55};
    PercentStatisticTables statistics;
    PercentEvaluation evaluation{percentTable, thresholds, statistics, 0};

    Script script;
    for (std::uint32_t slot = 0; slot < ChangesPerRow; ++slot) {
        script = script + matchDraws({slot});
        const auto compareDraw = static_cast<std::uint32_t>(c.threshold + (slot == 1 ? 1 : 0));
        // PercentDraw 1 is below every percentage here.
        script = script + (c.threshold == 0 ? percentDraw(0) : recorded(0, 1, compareDraw));
    }
    ScriptedDraws draws(script + signBits({0, 0, 0, 0, 0, 0, 0}));
    Row workingRow = base;
    ChangedMatches changed{};
    buildCandidate(rules, draws, workingRow, changed, evaluation);
    EXPECT_EQ(draws.left(), 0u);
    if (c.threshold == 0) {
        EXPECT_EQ(statistics.CompareDraws[0], SlotTable<int>{});
    } else {
        EXPECT_EQ(statistics.RetakeFlags[0], (SlotTable<int>{0, 1, 0, 0, 0, 0, 0}));
        EXPECT_EQ(statistics.SlotMaxPercents[0][0], c.maxPercent);
    }
}

INSTANTIATE_TEST_SUITE_P(
    LargestPercentages, RowThresholds,
    testing::Values(ThresholdCase{"Hundred", 100, 91}, ThresholdCase{"JustAbove99", 99.5, 91},
                    ThresholdCase{"Exactly99", 99, 82}, ThresholdCase{"JustAbove89", 89.5, 82},
                    ThresholdCase{"Exactly89", 89, 73}, ThresholdCase{"JustAbove79", 79.01, 73},
                    ThresholdCase{"Exactly79", 79, 64}, ThresholdCase{"JustAbove69", 69.5, 64},
                    ThresholdCase{"Exactly69", 69, 55}, ThresholdCase{"JustAbove59", 59.5, 55},
                    ThresholdCase{"Exactly59", 59, 0}, ThresholdCase{"Low", 20, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorbel
