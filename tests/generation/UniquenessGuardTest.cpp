#include "generation/UniquenessGuard.h"
#include "generation/RunDriver.h"
#include "generation/RunStatistics.h"

#include "FastPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <set>
#include <string>

namespace quorbel {
namespace {

RunSettings settingsWith(MatchTable<int> locks, int rowCount) {
    RunSettings settings;
    settings.BaseRow = {"1", "X", "2", "1", "1", "X", "2", "2", "1", "X", "1", "2", "1"};
    settings.LockTable = locks;
    settings.RowCount = rowCount;
    return settings;
}

// What every run must hold together: distinct rows, seven changes each, and counts that
// agree with the stored texts.
void expectConsistentRun(const WindowTables& tables, const RunResult& result,
                         const MatchTable<int>& locks) {
    const int rows = result.acceptedRowCount();
    std::set<std::string_view> distinct;
    for (int row = 0; row < rows; ++row)
        distinct.insert(tables.RowSignTexts[row].text());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(rows));

    const RowLetters baseLetters = rowLetters(tables.SavedBaseRow);
    const std::string base(baseLetters.begin(), baseLetters.end());
    MatchTable<int> changeCounts{};
    for (int row = 0; row < rows; ++row) {
        const std::string_view text = tables.RowSignTexts[row].text();
        const ChangeList& list = tables.ChangeListTexts[row];
        std::set<int> listed;
        for (int slot = 0; slot < ChangesPerRow; ++slot)
            listed.insert(list.match(slot));
        EXPECT_EQ(listed.size(), 7u) << "row " << row;
        for (int match = 0; match < MatchCount; ++match) {
            const bool changed = text[match] != base[match];
            EXPECT_EQ(changed, listed.count(match) == 1) << "row " << row << " match " << match + 1;
            changeCounts[match] += changed ? 1 : 0;
        }
    }

    EXPECT_EQ(std::accumulate(result.ChangeCounts.begin(), result.ChangeCounts.end(), 0), 7 * rows);
    SignCountTable counts{};
    countSigns(tables.RowSignTexts, result.LastRowIndex, counts);
    EXPECT_EQ(result.ChangeCounts, changeCounts);
    for (int match = 0; match < MatchCount; ++match) {
        EXPECT_EQ(counts[match][0] + counts[match][1] + counts[match][2], rows);
        if (locks[match] == 1) {
            EXPECT_EQ(result.ChangeCounts[match], 0);
            EXPECT_EQ(counts[match][signCode(tables.SavedBaseRow[match]) - 1], rows);
        }
    }
}

TEST(UniquenessGuard, SixLocksStopAt128RowsWithTheMessage) {
    const MatchTable<int> locks{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0};
    auto tables = std::make_unique<WindowTables>();
    RunResult result = startRun(settingsWith(locks, 200), *tables, 42);
    ASSERT_EQ(result.End, RunEnd::CutShort);
    EXPECT_EQ(result.acceptedRowCount(), 128);
    EXPECT_EQ(result.CutShortMessage,
              "Vi klarar inte av att skapa fler nya rader så vi avbryter skapandet nu. Dock är "
              "filen klar att lämnas in. Antal rader blev 128.");
    expectConsistentRun(*tables, result, locks);
}

// Five locks leave 8 * 2^7 = 1024 rows. Near the end most candidates are repeats, and a run
// that asks for more stops at the 500th in a row: with k rows still missing that streak
// comes at about e^(-k/2) per row found, so a run ends with all 1024 or only a few short.
TEST(UniquenessGuard, FiveLocksStopAtMost1024RowsWithTheirCount) {
    const MatchTable<int> locks{0, 0, 1, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0};
    for (std::uint64_t seed : {5, 6, 7}) {
        auto tables = std::make_unique<WindowTables>();
        RunResult result = startRun(settingsWith(locks, 2000), *tables, seed);
        ASSERT_EQ(result.End, RunEnd::CutShort) << "seed " << seed;
        EXPECT_LE(result.acceptedRowCount(), 1024) << "seed " << seed;
        EXPECT_GT(result.acceptedRowCount(), 1000) << "seed " << seed;
        EXPECT_EQ(result.CutShortMessage, cutShortMessage(result.acceptedRowCount()));
        expectConsistentRun(*tables, result, locks);
    }
}

TEST(UniquenessGuard, FullRunsStoreDistinctRowsAndCountThem) {
    const MatchTable<int> noLocks{};
    const MatchTable<int> twoLocks{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (const auto& locks : {noLocks, twoLocks}) {
        auto tables = std::make_unique<WindowTables>();
        RunResult result = startRun(settingsWith(locks, 10000), *tables, 8);
        ASSERT_EQ(result.End, RunEnd::Completed);
        EXPECT_EQ(result.acceptedRowCount(), 10000);
        expectConsistentRun(*tables, result, locks);
    }
}

// The grid changes nothing in the rules; only in percent mode does the evaluation record,
// into tables made with the first such run. With 100 percent on every match a slot sets the
// threshold unless its PercentDraw is 100 (one in a hundred), and from there on every slot
// of the row records.
TEST(UniquenessGuard, PercentModeKeepsTheRulesAndRecordsFromTheThresholdOn) {
    const MatchTable<int> locks{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const int rows = 3000;
    auto tables = std::make_unique<WindowTables>();
    tables->PercentThresholds = StartPercentThresholds;
    RunSettings settings = settingsWith(locks, rows);

    RunResult result = startRun(settings, *tables, 11);
    ASSERT_EQ(result.End, RunEnd::Completed);
    EXPECT_FALSE(result.PercentMode);
    expectConsistentRun(*tables, result, locks);
    EXPECT_FALSE(tables->PercentStatistics.has_value());

    settings.PercentMode = true;
    result = startRun(settings, *tables, 12);
    ASSERT_EQ(result.End, RunEnd::Completed);
    EXPECT_TRUE(result.PercentMode);
    expectConsistentRun(*tables, result, locks);
    ASSERT_TRUE(tables->PercentStatistics.has_value());
    const PercentStatisticTables& statistics = *tables->PercentStatistics;
    int lateThresholds = 0;
    for (int row = 0; row < rows; ++row) {
        const auto& maxima = statistics.SlotMaxPercents[row];
        const int first =
            static_cast<int>(std::find(maxima.begin(), maxima.end(), 100.0) - maxima.begin());
        ASSERT_LT(first, ChangesPerRow) << "row " << row;
        lateThresholds += first > 0;
        for (int slot = first; slot < ChangesPerRow; ++slot) {
            ASSERT_EQ(maxima[slot], 100) << "row " << row << " slot " << slot;
            ASSERT_GE(statistics.CompareDraws[row][slot], 0);
            ASSERT_LE(statistics.CompareDraws[row][slot], 100);
        }
    }
    EXPECT_GT(lateThresholds, 10);
    EXPECT_LT(lateThresholds, 60);

    // A later run outside percent mode leaves them as they are.
    const PercentStatisticTables before = statistics;
    settings.PercentMode = false;
    result = startRun(settings, *tables, 13);
    EXPECT_EQ(tables->PercentStatistics->CompareDraws, before.CompareDraws);
    EXPECT_EQ(tables->PercentStatistics->RetakeFlags, before.RetakeFlags);
}

TEST(UniquenessGuard, RejectsARepeatWithoutATraceAndStopsOnThe500th) {
    UniquenessGuard guard;
    startGuard(guard);
    Row row;
    row.fill(Sign::X);
    EXPECT_EQ(judgeCandidate(guard, row), Judgement::Accepted);
    for (int repeat = 1; repeat < MaxDuplicateStreak; ++repeat)
        ASSERT_EQ(judgeCandidate(guard, row), Judgement::Rejected) << repeat;
    EXPECT_EQ(judgeCandidate(guard, row), Judgement::CutShort);

    // A new row resets the streak; rejections never marked it as seen.
    startGuard(guard);
    Row other = row;
    other[12] = Sign::Two;
    EXPECT_EQ(judgeCandidate(guard, row), Judgement::Accepted);
    EXPECT_EQ(judgeCandidate(guard, row), Judgement::Rejected);
    EXPECT_EQ(judgeCandidate(guard, other), Judgement::Accepted);
    EXPECT_EQ(guard.DuplicateStreak, 0);
}

// A start clears only the rows the guard listed, or the whole table when it accepted more than
// its list holds: either way, every row of the run before is new again, and no other row
// appears as seen.
TEST(UniquenessGuard, AStartForgetsEveryRowAcceptedBeforeItWhetherListedOrNot) {
    for (const int accepted : {1, 64, RowSlotCount, RowSlotCount + 70}) {
        UniquenessGuard guard;
        startGuard(guard);
        // Numbers spread over the table, several in one word and some in words of their own.
        auto number = [](int i) { return static_cast<std::uint32_t>(i) * 97 % PossibleRows; };
        for (int i = 0; i < accepted; ++i)
            ASSERT_EQ(judgeRowNumber(guard, number(i)), Judgement::Accepted) << accepted;
        startGuard(guard);
        for (int i = 0; i < accepted; ++i)
            ASSERT_EQ(judgeRowNumber(guard, number(i)), Judgement::Accepted)
                << accepted << " rows, row " << i;
        EXPECT_EQ(judgeRowNumber(guard, number(0)), Judgement::Rejected) << accepted;
    }
}

// The rows at the table's far end, "2222222222222" the last of them, have bits of their own like
// every other: a table a word short would lose them (and, under the sanitizers, be caught
// writing past its end).
TEST(UniquenessGuard, TellsApartEveryRowOfTheTablesLastWords) {
    UniquenessGuard guard;
    startGuard(guard);
    constexpr std::uint32_t Last = PossibleRows - 1;
    for (std::uint32_t number = Last - 130; number <= Last; ++number)
        ASSERT_EQ(judgeRowNumber(guard, number), Judgement::Accepted) << number;
    for (std::uint32_t number = Last - 130; number <= Last; ++number)
        ASSERT_EQ(judgeRowNumber(guard, number), Judgement::Rejected) << number;
    Row last{};
    last.fill(Sign::Two);
    EXPECT_EQ(rowNumber(last), Last);
    startGuard(guard);
    EXPECT_EQ(judgeCandidate(guard, last), Judgement::Accepted);
    EXPECT_EQ(judgeCandidate(guard, last), Judgement::Rejected);
}

// The run keeps its guard from run to run: a run gives the same rows from a seed whatever
// runs came before it, with any locks.
TEST(UniquenessGuard, ARunsRowsDoNotDependOnTheRunsBeforeIt) {
    const MatchTable<int> noLocks{};
    const MatchTable<int> sixLocks{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0};
    auto first = std::make_unique<WindowTables>();
    const RunResult alone = startRun(settingsWith(noLocks, 10000), *first, 11);
    auto later = std::make_unique<WindowTables>();
    (void)startRun(settingsWith(noLocks, 10000), *later, 3);
    (void)startRun(settingsWith(sixLocks, 10000), *later, 4);
    const RunResult again = startRun(settingsWith(noLocks, 10000), *later, 11);
    ASSERT_EQ(again.acceptedRowCount(), alone.acceptedRowCount());
    EXPECT_EQ(again.ChangeCounts, alone.ChangeCounts);
    for (int row = 0; row < alone.acceptedRowCount(); ++row) {
        ASSERT_EQ(later->RowSignTexts[row].Letters, first->RowSignTexts[row].Letters) << row;
        ASSERT_EQ(later->ChangeListTexts[row].Matches, first->ChangeListTexts[row].Matches) << row;
    }
    // The working row holds the last candidate drawn, as if each had been built there.
    EXPECT_EQ(later->BaseRow, first->BaseRow);
    expectConsistentRun(*later, again, noLocks);
}

TEST(UniquenessGuard, TellsRowsApartThatDifferInOneMatch) {
    UniquenessGuard guard;
    startGuard(guard);
    Row row;
    row.fill(Sign::One);
    EXPECT_EQ(judgeCandidate(guard, row), Judgement::Accepted);
    for (int match = 0; match < MatchCount; ++match) {
        for (Sign sign : {Sign::X, Sign::Two}) {
            Row changed = row;
            changed[match] = sign;
            EXPECT_EQ(judgeCandidate(guard, changed), Judgement::Accepted);
        }
    }
}

// The counts of every match and sign, one by one.
SignCountTable countedOneByOne(const RowSignTable& rows, int lastRowIndex) {
    SignCountTable counts{};
    for (int row = 0; row <= lastRowIndex; ++row) {
        for (int match = 0; match < MatchCount; ++match) {
            const char letter = rows[row].Letters[match];
            for (int sign = 0; sign < SignKinds; ++sign)
                counts[match][sign] += letter == "1X2"[sign] ? 1 : 0;
        }
    }
    return counts;
}

class SignCounting : public ::testing::TestWithParam<int> {};

// Counts run in blocks of rows, as many as a byte counter holds; a byte that is no sign is
// counted nowhere, and the slack after a slot's letters, signs here, never. Both forms of the
// count give the same counts.
TEST_P(SignCounting, CountsEveryRowUpToTheLast) {
    const int lastRowIndex = GetParam();
    auto rows = std::make_unique<RowSignTable>();
    for (int row = 0; row < RowSlotCount; ++row) {
        std::string letters = "2"; // the same sign in every row fills a counter fastest
        for (int match = 1; match < MatchCount; ++match)
            letters += "1X2"[(row * 7 + match * match + row / 3) % 3];
        if (row % 97 == 5)
            letters[static_cast<std::size_t>(row % MatchCount)] = row % 2 ? 'x' : '\xE5';
        (*rows)[row].assign(letters);
        std::copy_n("1X2", 3, (*rows)[row].Letters.begin() + MatchCount);
    }
    for (const FastPath path : test::pathsHere()) {
        SignCountTable counts{};
        counts[4][1] = 99; // a table filled before is overwritten
        countSigns(*rows, lastRowIndex, counts, path);
        EXPECT_EQ(counts, countedOneByOne(*rows, lastRowIndex)) << test::pathName(path);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SignCounting,
                         ::testing::Values(-1, 0, 253, 254, 255, 509, 510, MaxRowCount),
                         [](const auto& info) {
                             return info.param < 0 ? std::string("NoRows")
                                                   : "LastRow" + std::to_string(info.param);
                         });

} // namespace
} // namespace quorbel
