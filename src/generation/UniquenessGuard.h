// Keeps a run from storing the same row twice, and gives up when no new row turns up.
#pragma once

#include "model/RowTables.h"
#include "model/Sign.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorbel {

// After this many rejected candidates in a row the run stops with the rows it has.
inline constexpr int MaxDuplicateStreak = 500;

// One bit for each of the 3^13 rows there are, so a candidate is looked up directly
// instead of being compared with every row accepted before it. The table is made once and
// kept: the next start clears only the bits of the rows this one accepted, which it lists,
// so that a run of 128 rows does not pay for clearing all 199 kB.
struct UniquenessGuard {
    std::vector<std::uint64_t> SeenRows;
    // The numbers of the rows accepted since the start, in AcceptedRows[0] to
    // AcceptedRows[Accepted - 1]; when more were accepted than the list holds, the next start
    // clears the whole table.
    std::vector<std::uint32_t> AcceptedRows;
    std::size_t Accepted = 0;
    int DuplicateStreak = 0;
};

enum class Judgement { Accepted, Rejected, CutShort };

// Forgets every row of an earlier run; the first start makes the table.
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
    if (guard.Accepted < guard.AcceptedRows.size())
        guard.AcceptedRows[guard.Accepted] = number;
    ++guard.Accepted;
    guard.DuplicateStreak = 0;
    return Judgement::Accepted;
}

// A run's loop, with judgeRowNumber's rules: draw() gives the next candidate's number, and
// keep(rowIndex) stores the one just drawn when it is accepted for slot rowIndex, until
// rowCount rows are kept or the run is cut short; the rows kept. The table and the streak
// are held in locals meanwhile, where the stores of keep would otherwise make every step read
// them back from memory.
template <typename Draw, typename Keep>
int keepDistinctRows(UniquenessGuard& guard, int rowCount, Draw draw, Keep keep, bool& cutShort) {
    std::uint64_t* const seen = guard.SeenRows.data();
    std::uint32_t* const listed = guard.AcceptedRows.data();
    const std::size_t room = guard.AcceptedRows.size();
    std::size_t accepted = guard.Accepted;
    int streak = guard.DuplicateStreak;
    int rows = 0;
    cutShort = false;
    while (rows < rowCount) {
        const std::uint32_t number = draw();
        std::uint64_t& word = seen[number / 64];
        const std::uint64_t bit = std::uint64_t{1} << (number % 64);
        if (word & bit) {
            if (++streak == MaxDuplicateStreak) {
                cutShort = true;
                break;
            }
            continue;
        }
        word |= bit;
        if (accepted < room)
            listed[accepted] = number;
        ++accepted;
        streak = 0;
        keep(rows);
        ++rows;
    }
    guard.Accepted = accepted;
    guard.DuplicateStreak = streak;
    return rows;
}

inline Judgement judgeCandidate(UniquenessGuard& guard, const Row& candidate) {
    return judgeRowNumber(guard, rowNumber(candidate));
}

// What the user reads when a run stops early with acceptedRowCount rows.
std::string cutShortMessage(int acceptedRowCount);

} // namespace quorbel
