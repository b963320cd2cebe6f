// A 10000-row run beside the cheapest honest generator of the same rows, and beside the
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
#include <utility>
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

// The cheapest honest generator of the same kind of rows: one engine word per candidate,
// read as mixed-radix digits over 13 * 12 * ... * 7 * 2^7 with rejection (Lemire's, on the
// word's high half), the digits choosing the seven matches in draw order among those left and
// a sign for each; a 3^13-bit set of the rows seen, and each row kept as its number in base 3
// and its seven changed matches.
struct CompactRow {
    std::uint32_t Number;
    std::array<std::uint8_t, ChangesPerRow> Changed;
};

// 13 * 12 * 11 * 10 * 9 * 8 * 7 ways to draw the matches in order, and 2^7 to pick the signs.
constexpr std::uint64_t CandidateKinds = 8648640ULL << ChangesPerRow;
static_assert(CandidateKinds < (std::uint64_t{1} << 32));

void CheapestGenerator(benchmark::State& state) {
    const int rowCount = static_cast<int>(state.range(0));
    constexpr std::uint32_t PossibleRows = 1594323; // 3^13
    std::array<std::uint32_t, MatchCount> placeValues{};
    for (std::uint32_t match = MatchCount, value = 1; match-- > 0; value *= 3)
        placeValues[match] = value;
    // Of the 2^32 low halves of a product, the first 2^32 mod CandidateKinds would favour
    // some candidates.
    constexpr std::uint32_t Rejected =
        static_cast<std::uint32_t>((std::uint64_t{1} << 32) % CandidateKinds);
    std::vector<CompactRow> rows(RowSlotCount);
    std::uint64_t seed = 1;
    for (auto _ : state) {
        RandomEngine random(seed++);
        std::vector<std::uint64_t> seen((PossibleRows + 63) / 64);
        for (int rowIndex = 0; rowIndex < rowCount;) {
            std::uint64_t product = (random() >> 32) * CandidateKinds;
            while (static_cast<std::uint32_t>(product) < Rejected)
                product = (random() >> 32) * CandidateKinds;
            auto candidate = static_cast<std::uint32_t>(product >> 32);
            // The base row of thirteen "1": every change adds 1 or 2 at its match's place.
            std::uint32_t signs = candidate & ((1U << ChangesPerRow) - 1);
            candidate >>= ChangesPerRow;
            std::array<std::uint8_t, MatchCount> left{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
            CompactRow row{0, {}};
            for (int slot = 0; slot < ChangesPerRow; ++slot, signs >>= 1) {
                const auto choices = static_cast<std::uint32_t>(MatchCount - slot);
                const std::uint32_t pick = slot + candidate % choices;
                candidate /= choices;
                std::swap(left[slot], left[pick]);
                const std::uint8_t match = left[slot];
                row.Changed[slot] = match;
                row.Number += (1 + (signs & 1U)) * placeValues[match];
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
BENCHMARK(CheapestGenerator)->Apply(sideBySide);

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

// Both measured in this run; with repetitions, their medians.
void printSummary(std::ostream& out, const test::SummaryReporter::Times& times) {
    const double run = times("Run", std::to_string(Rows));
    const double cheapest = times("CheapestGenerator", std::to_string(Rows));
    if (run > 0 && cheapest > 0)
        out << "generation: startRun " << Rows << " rows " << run << " ms, cheapest generator "
            << cheapest << " ms, ratio " << run / cheapest << " (goal: at most 1.3)\n";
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
