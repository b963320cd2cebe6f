// A 10000-row run, with no lock, two and six, beside an honest generator written from scratch
// that makes the very same rows (HonestGenerator.h). Before anything is timed, both sides run
// from the same seeds and must give the same rows byte for byte. Beside them, the straightforward
// way to keep rows distinct: comparing each candidate's key text with that of every row accepted
// before it.
#include "generation/RowGenerator.h"
#include "generation/RunDriver.h"
#include "generation/RunStatistics.h"
#include "model/NumberText.h"

#include "BenchSummary.h"
#include "HonestGenerator.h"
#include "Pairs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace quorbel {
namespace {

constexpr int Rows = 10000;

// The lock counts the ratios are given for; six leave 2^7 = 128 rows, so that run is cut
// short after 500 repeats in a row.
struct LockCase {
    const char* Name;
    MatchTable<int> Locks;
};
constexpr std::array<LockCase, 3> LockCases{{
    {"no lock", {}},
    {"two locks", {0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
    {"six locks", {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
}};

constexpr MatchTable<char> BaseLetters{'1', 'X', '2', '1', '1', 'X', '2',
                                       '2', '1', 'X', '1', '2', '1'};

RunSettings settingsFor(const MatchTable<int>& locks, int rowCount) {
    RunSettings settings;
    for (int match = 0; match < MatchCount; ++match)
        settings.BaseRow[match] = std::string(1, BaseLetters[match]);
    settings.LockTable = locks;
    settings.RowCount = rowCount;
    return settings;
}

// Whether both sides make the same rows from the same seeds: the count, every row's 16
// letter bytes, its list of changed matches in drawing order and the changes per match.
bool sameRows(const LockCase& lockCase, std::string& difference) {
    auto tables = std::make_unique<WindowTables>();
    floors::HonestGenerator honest(BaseLetters, lockCase.Locks);
    for (const int rowCount : {1, 137, Rows}) {
        for (std::uint64_t seed = 1; seed <= 4; ++seed) {
            const RunResult result = startRun(settingsFor(lockCase.Locks, rowCount), *tables, seed);
            const int rows = honest.run(seed, rowCount);
            const std::string where = std::string(lockCase.Name) + ", " + std::to_string(rowCount) +
                                      " rows asked, seed " + std::to_string(seed);
            if (result.acceptedRowCount() != rows || result.ChangeCounts != honest.changeCounts()) {
                difference = where + ": the counts differ";
                return false;
            }
            for (int row = 0; row < rows; ++row) {
                if (tables->RowSignTexts[row].Letters != honest.letters(row) ||
                    tables->ChangeListTexts[row].Matches != honest.changeList(row)) {
                    difference = where + ": row " + std::to_string(row + 1) + " differs";
                    return false;
                }
            }
        }
    }
    return true;
}

std::array<test::PairTimes, LockCases.size()> RunTimes;

// startRun as the window calls it against the honest generator, in pairs whose order a coin
// decides, each from a seed of its own that both sides share.
void Generation(benchmark::State& state) {
    const LockCase& lockCase = LockCases[static_cast<std::size_t>(state.range(0))];
    auto tables = std::make_unique<WindowTables>();
    const RunSettings settings = settingsFor(lockCase.Locks, Rows);
    floors::HonestGenerator honest(BaseLetters, lockCase.Locks);
    // Each pair's sides share a seed and must accept as many rows from it; six locks leave
    // 128 rows, of which a run now and then finds only 127 before 500 repeats in a row.
    std::vector<int> programRows;
    std::vector<int> honestRows;
    std::uint64_t programSeed = 1;
    std::uint64_t honestSeed = 1;
    const auto program = [&] {
        programRows.push_back(startRun(settings, *tables, programSeed++).acceptedRowCount());
        return programRows.back() > 0;
    };
    const auto reference = [&] {
        honestRows.push_back(honest.run(honestSeed++, Rows));
        return honestRows.back() > 0;
    };
    const test::PairTimes times = test::timeInPairs(state, program, reference, {});
    if (programRows != honestRows) {
        state.SkipWithError("the two sides accepted different numbers of rows");
        return;
    }
    RunTimes[static_cast<std::size_t>(state.range(0))] = times;
}
BENCHMARK(Generation)->Arg(0)->Iterations(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(Generation)->Arg(1)->Iterations(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(Generation)->Arg(2)->Iterations(40000)->Unit(benchmark::kMillisecond);

// The key text of a row: the NumberText of each SignCode, " 1 2 3 ...".
std::string rowKeyText(const Row& row) {
    std::string text;
    for (Sign sign : row)
        text += numberText(signCode(sign));
    return text;
}

void ReferenceLinearScan(benchmark::State& state) {
    const int rowCount = static_cast<int>(state.range(0));
    Row base;
    base.fill(Sign::One);
    const MatchTable<int> noLocks{};
    std::vector<std::string> keyTexts(RowSlotCount);
    std::vector<std::string> signTexts(RowSlotCount);
    std::uint64_t seed = 1;
    for (auto _ : state) {
        RandomEngine random(seed++);
        Row working = base;
        ChangedMatches changed{};
        for (int rowIndex = 0; rowIndex < rowCount;) {
            buildCandidateRow(base, noLocks, random, working, changed);
            std::string key = rowKeyText(working);
            bool duplicate = false;
            for (int earlier = 0; earlier < rowIndex && !duplicate; ++earlier)
                duplicate = keyTexts[earlier] == key;
            if (!duplicate) {
                keyTexts[rowIndex] = key;
                const RowLetters letters = rowLetters(working);
                signTexts[rowIndex].assign(letters.begin(), letters.end());
                ++rowIndex;
            }
        }
        benchmark::DoNotOptimize(signTexts[rowCount - 1]);
    }
}
BENCHMARK(ReferenceLinearScan)->Arg(Rows)->Unit(benchmark::kMillisecond);

// The engine beside the one it replaced, each giving 64-bit numbers.
template <typename Engine> void Engine64(benchmark::State& state) {
    Engine engine(1);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (int i = 0; i < 1000; ++i)
            sum += engine();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(Engine64<RandomEngine>)->Name("Engine64/xoshiro256**");
BENCHMARK(Engine64<std::mt19937_64>)->Name("Engine64/mt19937_64");

// A thousand match draws, each from its own engine call and bounded draw, and eight at a time
// from one engine word as the rows of a run in percent mode take them.
template <bool FromDigits> void MatchDraw(benchmark::State& state) {
    RandomEngine engine(1);
    for (auto _ : state) {
        std::uint32_t sum = 0;
        for (int i = 0; i < 1000; ++i)
            sum += FromDigits ? engine.match() : engine.below(MatchCount);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(MatchDraw<false>)->Name("MatchDraw/below(13)");
BENCHMARK(MatchDraw<true>)->Name("MatchDraw/digits");

// The pairs' medians, one line per lock count.
void printSummary(std::ostream& out, const test::SummaryReporter::Times& /*times*/) {
    for (std::size_t index = 0; index < LockCases.size(); ++index) {
        const test::PairTimes& times = RunTimes[index];
        if (times.Program > 0 && times.Reference > 0)
            out << "generation, " << LockCases[index].Name << ": startRun " << Rows
                << " rows asked " << times.Program << " us, honest generator " << times.Reference
                << " us, ratio " << times.Program / times.Reference << " (goal 1.2)\n";
    }
}

} // namespace
} // namespace quorbel

int main(int argc, char* argv[]) {
    quorbel::test::BenchArguments arguments(argc, argv, {});
    benchmark::Initialize(&arguments.count(), arguments.values());
    if (benchmark::ReportUnrecognizedArguments(arguments.count(), arguments.values()))
        return 1;
    std::setlocale(LC_NUMERIC, "C");
    for (const quorbel::LockCase& lockCase : quorbel::LockCases) {
        std::string difference;
        if (!quorbel::sameRows(lockCase, difference)) {
            std::fprintf(stderr, "The honest generator's rows are not the program's: %s\n",
                         difference.c_str());
            return 1;
        }
    }
    quorbel::test::SummaryReporter reporter(quorbel::printSummary);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
