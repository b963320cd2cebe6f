#include "generation/RowGenerator.h"

#include <algorithm>
#include <stdexcept>

namespace quorbel {

void buildCandidateRow(const Row& savedBaseRow, const MatchTable<int>& lockTable,
                       RandomEngine& random, Row& workingRow, ChangedMatches& changedMatches) {
    if (std::count(lockTable.begin(), lockTable.end(), 1) > MaxLockedMatches)
        throw std::invalid_argument("more than six locked matches leave no seven to change");

    std::uniform_int_distribution<int> matchDraw(0, MatchCount - 1);
    std::uniform_int_distribution<int> signDraw(1, SignKinds);

    // Redrawing a locked or already chosen match keeps every acceptable match equally likely.
    for (int slot = 0; slot < ChangesPerRow; ++slot) {
        int match = 0;
        do {
            match = matchDraw(random);
        } while (lockTable[match] == 1 ||
                 std::find(changedMatches.begin(), changedMatches.begin() + slot, match) !=
                     changedMatches.begin() + slot);
        changedMatches[slot] = match;
    }

    workingRow = savedBaseRow;

    for (int match : changedMatches) {
        Sign sign = savedBaseRow[match];
        while (sign == savedBaseRow[match])
            sign = static_cast<Sign>(signDraw(random));
        workingRow[match] = sign;
    }
}

} // namespace quorbel
