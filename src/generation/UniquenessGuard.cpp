/*
 * Readies the table of seen rows for a new run, clearing only what the last one touched where its
 * list allows, and words the message for a run cut short.
 */
#include "generation/UniquenessGuard.h"

#include "model/NumberText.h"

namespace quorbel {

void startGuard(UniquenessGuard& guard) {
    // Rounded up: 3^13 = 1594323 rows take 24912 words, the last only partly used.
    constexpr std::size_t Words = (PossibleRows + 63) / 64;
    if (guard.SeenRows.size() != Words || guard.Accepted > guard.AcceptedRows.size()) {
        guard.SeenRows.assign(Words, 0);
    } else {
        // Zeroing whole words is enough, as any other bit set there belongs to a listed row too.
        for (std::size_t row = 0; row < guard.Accepted; ++row)
            guard.SeenRows[guard.AcceptedRows[row] / 64] = 0;
    }
    // A run accepts at most one row per slot.
    guard.AcceptedRows.resize(RowSlotCount);
    guard.Accepted = 0;
    guard.DuplicateStreak = 0;
}

std::string cutShortMessage(int acceptedRowCount) {
    return "Vi klarar inte av att skapa fler nya rader så vi avbryter skapandet nu. Dock är filen "
           "klar att lämnas in. Antal rader blev" +
           numberText(acceptedRowCount) + ".";
}

} // namespace quorbel
