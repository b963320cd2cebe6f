// A 10000-row run beside the least a generator of the same rows must do, and beside the
// straightforward way to keep rows distinct: comparing each candidate's key text with the
// key text of every row accepted before it.
#include "generation/RowGenerator.h"
#include "generation/RunDriver.h"
#include "generation/RunStatistics.h"
#include "model/NumberText.h"

#include "BenchSummary.h"

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace quorbel {
namespace {

constexpr int Rows = 10000;

RunSettings settingsFor(int rowCount) {
    RunSettings settings;
    settings.RowCount = rowCount;
    return settings;
}

// The two sides of the ratio: the median of five measurements each, taken in random order
// (see main), so that a moment's load on the machine, or a processor still waking up when
// the first of them starts, does not decide it.
void sideBySide(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(Rows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

void Run(benchmark::State& state) {
    auto tables = std::make_unique<WindowTables>();
    const RunSettings settings = settingsFor(static_cast<int>(state.range(0)));
    std::uint64_t seed = 1;
    for (auto _ : state) {
        RunResult result = startRun(settings, *tables, seed++);
        benchmark::DoNotOptimize(result.LastRowIndex);
    }
}
BENCHMARK(Run)->Apply(sideBySide);

// The same rows with nothing to spare, drawn from the same engine with the same even
// draws: the chosen matches as a bit mask, one bit per new sign, a 3^13-bit set of the rows
// seen, and each row kept as its number in base 3 and its seven changed matches.
struct CompactRow {
    std::uint32_t Number;
    std::array<std::uint8_t, ChangesPerRow> Changed;
};

void MinimalGenerator(benchmark::State& state) {
    const int rowCount = static_cast<int>(state.range(0));
    constexpr std::uint32_t PossibleRows = 1594323; // 3^13
    std::array<std::uint32_t, MatchCount> placeValues{};
    for (std::uint32_t match = MatchCount, value = 1; match-- > 0; value *= 3)
        placeValues[match] = value;
    std::vector<CompactRow> rows(RowSlotCount);
    std::uint64_t seed = 1;
    for (auto _ : state) {
        RandomEngine random(seed++);
        std::vector<std::uint64_t> seen((PossibleRows + 63) / 64);
        // The base row of thirteen "1": every change adds 1 or 2 at its match's place.
        for (int rowIndex = 0; rowIndex < rowCount;) {
            CompactRow row{0, {}};
            std::uint32_t taken = 0;
            for (int slot = 0; slot < ChangesPerRow; ++slot) {
                std::uint32_t match = 0;
                do {
                    match = random.below(MatchCount);
                } while ((taken >> match) & 1U);
                taken |= 1U << match;
                row.Changed[slot] = static_cast<std::uint8_t>(match);
                row.Number += (1 + random.bit()) * placeValues[match];
            }
            std::uint64_t& word = seen[row.Number / 64];
            const std::uint64_t bit = std::uint64_t{1} << (row.Number % 64);
            if ((word & bit) == 0) {
                word |= bit;
                rows[rowIndex++] = row;
            }
        }
        benchmark::DoNotOptimize(rows[rowCount - 1]);
    }
}
BENCHMARK(MinimalGenerator)->Apply(sideBySide);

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
                signTexts[rowIndex] = rowSignText(working);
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
// from one engine word as the rows take them.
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

// Both measured in this run; with repetitions, their medians.
void printSummary(std::ostream& out, const test::SummaryReporter::Times& times) {
    const double run = times("Run", std::to_string(Rows));
    const double minimal = times("MinimalGenerator", std::to_string(Rows));
    if (run > 0 && minimal > 0)
        out << "generation: startRun " << Rows << " rows " << run << " ms, minimal generator "
            << minimal << " ms, ratio " << run / minimal << " (goal: at most 1.5)\n";
}

} // namespace
} // namespace quorbel

int main(int argc, char* argv[]) {
    quorbel::test::BenchArguments arguments(argc, argv,
                                            {"--benchmark_enable_random_interleaving=true"});
    benchmark::Initialize(&arguments.count(), arguments.values());
    if (benchmark::ReportUnrecognizedArguments(arguments.count(), arguments.values()))
        return 1;
    std::setlocale(LC_NUMERIC, "C");
    quorbel::test::SummaryReporter reporter(quorbel::printSummary);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
