// Keeps a run from storing the same row twice, and gives up when no new row turns up.
#pragma once

#include "model/Sign.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorbel {

// After this many rejected candidates in a row the run stops with the rows it has.
inline constexpr int MaxDuplicateStreak = 500;

// One bit for each of the 3^13 rows there are, so a candidate is looked up directly
// instead of being compared with every row accepted before it.
struct UniquenessGuard {
    std::vector<std::uint64_t> SeenRows;
    int DuplicateStreak = 0;
};

enum class Judgement { Accepted, Rejected, CutShort };

// Forgets every row of an earlier run.
void startGuard(UniquenessGuard& guard);

// Accepts a row not seen before in this run and remembers it; a repeat is rejected, and the
// 500th repeat in a row cuts the run short. A rejected candidate leaves no trace.
inline Judgement judgeRowNumber(UniquenessGuard& guard, std::uint32_t number) {
    std::uint64_t& word = guard.SeenRows[number / 64];
    const std::uint64_t bit = std::uint64_t{1} << (number % 64);
    if (word & bit) {
        ++guard.DuplicateStreak;
        return guard.DuplicateStreak == MaxDuplicateStreak ? Judgement::CutShort
                                                           : Judgement::Rejected;
    }
    word |= bit;
    guard.DuplicateStreak = 0;
    return Judgement::Accepted;
}

inline Judgement judgeCandidate(UniquenessGuard& guard, const Row& candidate) {
    return judgeRowNumber(guard, rowNumber(candidate));
}

// What the user reads when a run stops early with acceptedRowCount rows.
std::string cutShortMessage(int acceptedRowCount);

} // namespace quorbel
