// The texts and counts of a run's accepted rows, as the output files print them.
#pragma once

#include "generation/RowGenerator.h"
#include "model/FastPath.h"
#include "model/WindowTables.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quorbel {

using RowLetters = MatchTable<char>;

// The 13 sign letters of a row, "1", "X" or "2", match 1 first.
RowLetters rowLetters(const Row& row);

namespace detail {

inline constexpr std::array<char, SignKinds + 1> Letters{'?', '1', 'X', '2'};

} // namespace detail

// Stores an accepted row in its slot and counts its changed matches. The row differs from
// the base row, whose letters are given, only at the changed matches. One pass over the
// changed matches writes the letters in place and the list whole, with no branch per letter.
inline void recordAcceptedRow(WindowTables& tables, int rowIndex, const RowLetters& baseLetters,
                              const Row& row, const ChangedMatches& changedMatches,
                              MatchTable<int>& changeCounts) {
    // Straight into the slot: letters gathered in a buffer first would be read back before
    // their stores have landed, which stalls.
    char* letters = tables.RowSignTexts[rowIndex].Letters.data();
    std::memcpy(letters, baseLetters.data(), MatchCount);
    // The slot's spare bytes hold zeros, so that whatever reads the slot whole reads no
    // byte that was never written.
    std::memset(letters + MatchCount, 0, sizeof(RowSignText::Letters) - MatchCount);
    std::uint64_t list = 0; // gathered in a register and stored whole
#if defined(__GNUC__)       // MSVC warns of a pragma it does not know
#pragma GCC unroll 7
#endif
    for (int slot = 0; slot < ChangesPerRow; ++slot) {
        const int match = changedMatches[slot];
        ++changeCounts[match];
        letters[match] = detail::Letters[signCode(row[match])];
        list |= static_cast<std::uint64_t>(match) << (8 * slot);
    }
    tables.ChangeListTexts[rowIndex].Matches = list;
}

// The same for a row drawCandidate drew and nobody built: its letters come from the rules'
// changes, which hold each new sign's letter, so that the letters are made once per run.
// baseLetters is the base row's 13 letters and three zeros, the slot's whole 16 bytes.
inline void recordDrawnRow(WindowTables& tables, int rowIndex,
                           const std::array<char, 16>& baseLetters, const CandidateRules& rules,
                           const ChangedMatches& changedMatches, SignChoices signChoices,
                           MatchTable<int>& changeCounts) {
    static_assert(sizeof(RowSignText::Letters) == sizeof baseLetters);
    char* letters = tables.RowSignTexts[rowIndex].Letters.data();
    std::memcpy(letters, baseLetters.data(), sizeof baseLetters);
    std::uint64_t list = 0;
#if defined(__GNUC__)
#pragma GCC unroll 7
#endif
    for (int slot = 0; slot < ChangesPerRow; ++slot) {
        const int match = changedMatches[slot];
        ++changeCounts[match];
        letters[match] = rules.Changes[match][signChoice(signChoices, slot)].Letter;
        list |= static_cast<std::uint64_t>(match) << (8 * slot);
    }
    tables.ChangeListTexts[rowIndex].Matches = list;
}

// Counts, per match, how many of rows 0 to lastRowIndex carry each sign. path picks the form
// that counts, for the test that holds the two to the same counts.
void countSigns(const RowSignTable& rowSignTexts, int lastRowIndex, SignCountTable& signCounts,
                FastPath path = FastestPath);

} // namespace quorbel
