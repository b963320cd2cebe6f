#include "generation/UniquenessGuard.h"

#include "model/NumberText.h"

namespace quorbel {

namespace {

constexpr std::uint32_t PossibleRows = 1594323; // 3^13

// Reads the row as a number in base 3, a different one for every row.
std::uint32_t rowNumber(const Row& row) {
    std::uint32_t number = 0;
    for (Sign sign : row)
        number = number * 3 + static_cast<std::uint32_t>(signCode(sign) - 1);
    return number;
}

} // namespace

void startGuard(UniquenessGuard& guard) {
    guard.SeenRows.assign((PossibleRows + 63) / 64, 0);
    guard.DuplicateStreak = 0;
}

Judgement judgeCandidate(UniquenessGuard& guard, const Row& candidate) {
    std::uint32_t number = rowNumber(candidate);
    std::uint64_t& word = guard.SeenRows[number / 64];
    std::uint64_t bit = std::uint64_t{1} << (number % 64);
    if (word & bit) {
        ++guard.DuplicateStreak;
        return guard.DuplicateStreak == MaxDuplicateStreak ? Judgement::CutShort
                                                           : Judgement::Rejected;
    }
    word |= bit;
    guard.DuplicateStreak = 0;
    return Judgement::Accepted;
}

std::string cutShortMessage(int acceptedRowCount) {
    return "Vi klarar inte av att skapa fler nya rader så vi avbryter skapandet nu. Dock är filen "
           "klar att lämnas in. Antal rader blev" +
           numberText(acceptedRowCount) + ".";
}

} // namespace quorbel
