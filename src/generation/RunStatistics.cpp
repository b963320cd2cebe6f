#include "generation/RunStatistics.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace quorbel {

RowLetters rowLetters(const Row& row) {
    RowLetters letters{};
    for (int match = 0; match < MatchCount; ++match)
        letters[match] = detail::Letters[signCode(row[match])];
    return letters;
}

std::string rowSignText(const Row& row) {
    const RowLetters letters = rowLetters(row);
    return {letters.begin(), letters.end()};
}

ChangeList changeList(const ChangedMatches& changedMatches) {
    ChangeList list{0};
    for (int slot = 0; slot < ChangesPerRow; ++slot)
        list.Matches |= static_cast<std::uint64_t>(changedMatches[slot]) << (8 * slot);
    return list;
}

#if defined(__GNUC__) && defined(__SSE2__)

namespace {

// Sixteen byte counters side by side, one per letter of a row slot (GCC and Clang vector
// extensions, SSE2 on x86-64). A comparison gives 0 or all ones in each lane.
__extension__ using Lanes = unsigned char __attribute__((vector_size(16)));

// A counter lane holds at most 255 before it is added to the totals.
constexpr int RowsPerBlock = 255;

Lanes lettersOf(const RowSignText& row) {
    Lanes letters;
    std::memcpy(&letters, row.Letters.data(), sizeof letters);
    return letters;
}

} // namespace

void countSigns(const RowSignTable& rowSignTexts, int lastRowIndex, SignCountTable& signCounts) {
    // All 13 matches of a row are counted at once, each sign in its own lanes: no branch and
    // no counter in memory per letter. A byte that is no sign, which only an edited table
    // could hold, is counted nowhere; the three lanes past the letters are never read out.
    static_assert(sizeof(Lanes) == sizeof(RowSignText::Letters));
    SignCountTable counts{};
    for (int first = 0; first <= lastRowIndex; first += RowsPerBlock) {
        const int end = std::min(lastRowIndex + 1, first + RowsPerBlock);
        Lanes ones{};
        Lanes crosses{};
        Lanes twos{};
        for (int row = first; row < end; ++row) {
            const Lanes letters = lettersOf(rowSignTexts[row]);
            ones -= __builtin_convertvector(letters == '1', Lanes);
            crosses -= __builtin_convertvector(letters == 'X', Lanes);
            twos -= __builtin_convertvector(letters == '2', Lanes);
        }
        for (int match = 0; match < MatchCount; ++match) {
            counts[match][0] += ones[match];
            counts[match][1] += crosses[match];
            counts[match][2] += twos[match];
        }
    }
    signCounts = counts;
}

#else

// Other compilers and targets: letter by letter, with the same counts. A byte that is no
// sign is counted nowhere here either.
void countSigns(const RowSignTable& rowSignTexts, int lastRowIndex, SignCountTable& signCounts) {
    SignCountTable counts{};
    for (int row = 0; row <= lastRowIndex; ++row) {
        const RowSignText& text = rowSignTexts[row];
        for (int match = 0; match < MatchCount; ++match) {
            const char letter = text.Letters[match];
            counts[match][0] += letter == '1' ? 1 : 0;
            counts[match][1] += letter == 'X' ? 1 : 0;
            counts[match][2] += letter == '2' ? 1 : 0;
        }
    }
    signCounts = counts;
}

#endif

} // namespace quorbel
