/*
 * Clears the record of seen rows for a new run and words the early-stop message.
 */
#include "generation/UniquenessGuard.h"

#include "model/NumberText.h"

namespace quorbel {

void startGuard(UniquenessGuard& guard) {
    // Rounded up to whole words: 1594323 rows take 24912.
    guard.SeenRows.assign((PossibleRows + 63) / 64, 0);
    guard.DuplicateStreak = 0;
}

std::string cutShortMessage(int acceptedRowCount) {
    // numberText supplies the blank before the number.
    return "Vi klarar inte av att skapa fler nya rader så vi avbryter skapandet nu. Dock är filen "
           "klar att lämnas in. Antal rader blev" +
           numberText(acceptedRowCount) + ".";
}

} // namespace quorbel
