// A 10000-row run, with no lock, two and six, beside an honest generator written from scratch
// that makes the very same rows: distinct, each with exactly seven unlocked matches changed,
// every such row equally likely, the changed matches listed in the order they were drawn, as
// the report lists them, and the letters written. It is as fast as such a generator honestly
// gets: one engine word per candidate read as mixed-radix digits by multiplies (no division),
// a 3^13-bit set made once and cleared only where the run before set it, and the base row's
// letters built once. Before anything is timed, both sides run from the same seeds and must
// give the same rows byte for byte. Beside them, the straightforward way to keep rows distinct:
// comparing each candidate's key text with that of every row accepted before it.
#include "generation/RowGenerator.h"
#include "generation/RunDriver.h"
#include "generation/RunStatistics.h"
#include "model/NumberText.h"

#include "BenchSummary.h"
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

// The honest generator. Its engine is xoshiro256** seeded through splitmix64, as the
// program's, so that a seed gives both sides the same draws and their rows can be compared.
class HonestGenerator {
public:
    static constexpr std::uint32_t RowKinds = 1594323; // 3^13
    static constexpr int Changes = 7;
    static constexpr int Matches = 13;

    HonestGenerator(const MatchTable<char>& baseLetters, const MatchTable<int>& locks)
        : seen_((RowKinds + 63) / 64), accepted_(RowSlotCount), letters_(RowSlotCount),
          changeLists_(RowSlotCount) {
        std::memcpy(baseLetters_.data(), baseLetters.data(), Matches);
        std::uint32_t place = 1;
        for (int match = Matches - 1; match >= 0; --match, place *= 3) {
            const int digit = baseLetters[match] == '1' ? 0 : baseLetters[match] == 'X' ? 1 : 2;
            baseNumber_ += static_cast<std::uint32_t>(digit) * place;
            int other = 0;
            for (int sign = 0; sign < 3; ++sign) {
                if (sign == digit)
                    continue;
                newLetters_[match][other] = "1X2"[sign];
                // Unsigned arithmetic wraps: a sign below the base sign takes its place off.
                steps_[match][other] = static_cast<std::uint32_t>(sign - digit) * place;
                ++other;
            }
            if (locks[match] != 1)
                free_[freeCount_++] = static_cast<std::uint8_t>(match);
        }
        std::reverse(free_.begin(), free_.begin() + freeCount_); // lowest match first
        kinds_ = std::uint64_t{1} << Changes;
        for (std::uint32_t slot = 0; slot < Changes; ++slot)
            kinds_ *= freeCount_ - slot;
        rejectedBelow_ = (0 - kinds_) % kinds_;
    }

    // A run of up to rowCount rows from seed; the rows it accepted.
    int run(std::uint64_t seed, int rowCount) {
        for (int row = 0; row < acceptedCount_; ++row)
            seen_[accepted_[row] / 64] = 0;
        seed_(seed);
        changeCounts_.fill(0);
        int rows = 0;
        int repeats = 0;
        while (rows < rowCount) {
            std::uint64_t word = next();
            while (word * kinds_ < rejectedBelow_)
                word = next();
            std::array<std::uint8_t, 16> left = free_;
            std::array<std::uint8_t, Changes> picked;
            std::uint32_t choices = freeCount_;
            for (int slot = 0; slot < Changes; ++slot, --choices) {
                const Wide product = Wide{word} * choices;
                word = static_cast<std::uint64_t>(product);
                const std::size_t pick = slot + static_cast<std::size_t>(product >> 64);
                picked[slot] = left[pick];
                left[pick] = left[slot];
            }
            std::uint32_t number = baseNumber_;
            for (int slot = 0; slot < Changes; ++slot)
                number += steps_[picked[slot]][(word >> (63 - slot)) & 1U];
            std::uint64_t& seenWord = seen_[number / 64];
            const std::uint64_t bit = std::uint64_t{1} << (number % 64);
            if ((seenWord & bit) != 0) {
                if (++repeats == 500)
                    break;
                continue;
            }
            seenWord |= bit;
            repeats = 0;
            accepted_[rows] = number;
            std::array<char, 16>& letters = letters_[rows];
            letters = baseLetters_;
            std::uint64_t list = 0;
            for (int slot = 0; slot < Changes; ++slot) {
                const std::uint8_t match = picked[slot];
                letters[match] = newLetters_[match][(word >> (63 - slot)) & 1U];
                list |= std::uint64_t{match} << (8 * slot);
                ++changeCounts_[match];
            }
            changeLists_[rows] = list;
            ++rows;
        }
        acceptedCount_ = rows;
        return rows;
    }

    const std::array<char, 16>& letters(int row) const { return letters_[row]; }
    std::uint64_t changeList(int row) const { return changeLists_[row]; }
    const MatchTable<int>& changeCounts() const { return changeCounts_; }

private:
    __extension__ using Wide = unsigned __int128;

    void seed_(std::uint64_t seed) {
        for (std::uint64_t& word : state_) {
            seed += 0x9E3779B97F4A7C15ULL;
            std::uint64_t mixed = seed;
            mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ULL;
            mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBULL;
            word = mixed ^ (mixed >> 31);
        }
    }

    std::uint64_t next() {
        const std::uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t shifted = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= shifted;
        state_[3] = std::rotl(state_[3], 45);
        return result;
    }

    std::array<std::uint64_t, 4> state_{};
    std::array<char, 16> baseLetters_{};
    std::array<std::array<char, 2>, Matches> newLetters_{};
    std::array<std::array<std::uint32_t, 2>, Matches> steps_{};
    std::uint32_t baseNumber_ = 0;
    std::array<std::uint8_t, 16> free_{};
    std::uint32_t freeCount_ = 0;
    std::uint64_t kinds_ = 0;
    std::uint64_t rejectedBelow_ = 0;
    std::vector<std::uint64_t> seen_;
    std::vector<std::uint32_t> accepted_;
    int acceptedCount_ = 0;
    std::vector<std::array<char, 16>> letters_;
    std::vector<std::uint64_t> changeLists_;
    MatchTable<int> changeCounts_{};
};

// Whether both sides make the same rows from the same seeds: the count, every row's 16
// letter bytes, its list of changed matches in drawing order and the changes per match.
bool sameRows(const LockCase& lockCase, std::string& difference) {
    auto tables = std::make_unique<WindowTables>();
    HonestGenerator honest(BaseLetters, lockCase.Locks);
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
    HonestGenerator honest(BaseLetters, lockCase.Locks);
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
