// The two sides of a bench's ratio measured in pairs: each pair runs the program's way and the
// reference's, one right after the other, in an order a coin decides. Whatever the machine does
// over seconds (a neighbour's load, a disk whose syncs grow slower or faster, a clock that
// changes speed) then weighs on both sides of each pair alike, where sides measured in
// repetitions of their own each catch a different stretch of it. A pause after each side lets
// what it leaves running (the disk still writing, the old files being let go) end before the
// other side starts, as a user's actions lie seconds apart.
#pragma once

#include "Median.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace quorbel::test {

// The medians of each side's times, in microseconds; both 0 when a side failed.
struct PairTimes {
    double Program = 0;
    double Reference = 0;
};

// One pair per iteration of state. Each side returns whether it did its whole work; the first
// that did not ends the measuring, with the benchmark marked as failed.
template <typename Program, typename Reference>
PairTimes timeInPairs(benchmark::State& state, Program program, Reference reference,
                      std::chrono::microseconds pause) {
    std::mt19937 coin(20261225);
    std::vector<double> programTimes;
    std::vector<double> referenceTimes;
    for (auto _ : state) {
        const bool programFirst = (coin() & 1) != 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool isProgram = (turn == 0) == programFirst;
            const auto start = std::chrono::steady_clock::now();
            const bool done = isProgram ? program() : reference();
            const double took =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count();
            if (!done) {
                state.SkipWithError(isProgram ? "the program's side failed"
                                              : "the reference's side failed");
                return {};
            }
            (isProgram ? programTimes : referenceTimes).push_back(took);
            if (pause.count() > 0)
                std::this_thread::sleep_for(pause);
        }
    }
    const PairTimes times{median(programTimes), median(referenceTimes)};
    state.counters["program_us"] = times.Program;
    state.counters["reference_us"] = times.Reference;
    return times;
}

} // namespace quorbel::test
