#include "generation/UniquenessGuard.h"

#include "model/NumberText.h"

namespace quorbel {

namespace {

constexpr std::uint32_t PossibleRows = 1594323; // 3^13

} // namespace

std::uint32_t rowNumber(const Row& row) {
    std::uint32_t number = 0;
    for (Sign sign : row)
        number = number * 3 + static_cast<std::uint32_t>(signCode(sign) - 1);
    return number;
}

void startGuard(UniquenessGuard& guard) {
    guard.SeenRows.assign((PossibleRows + 63) / 64, 0);
    guard.DuplicateStreak = 0;
}

std::string cutShortMessage(int acceptedRowCount) {
    return "Vi klarar inte av att skapa fler nya rader så vi avbryter skapandet nu. Dock är filen "
           "klar att lämnas in. Antal rader blev" +
           numberText(acceptedRowCount) + ".";
}

} // namespace quorbel
