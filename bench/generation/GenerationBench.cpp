// A 10000-row run against the straightforward way to keep rows distinct: comparing each
// candidate's key text with the key text of every row accepted before it.
#include "generation/RowGenerator.h"
#include "generation/RunDriver.h"
#include "generation/RunStatistics.h"
#include "model/NumberText.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace quorbel {
namespace {

RunSettings settingsFor(int rowCount) {
    RunSettings settings;
    settings.RowCount = rowCount;
    return settings;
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
BENCHMARK(Run)->Arg(10000)->Unit(benchmark::kMillisecond);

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
BENCHMARK(ReferenceLinearScan)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quorbel
