#include "generation/RowGenerator.h"

#include <stdexcept>

namespace quorbel {

CandidateRules candidateRules(const Row& savedBaseRow, const MatchTable<int>& lockTable) {
    CandidateRules rules;
    rules.SavedBaseRow = savedBaseRow;
    rules.BaseNumber = rowNumber(savedBaseRow);
    for (int match = 0; match < MatchCount; ++match) {
        const int base = signCode(savedBaseRow[match]);
        int choice = 0;
        for (Sign sign : {Sign::One, Sign::X, Sign::Two}) {
            if (signCode(sign) == base)
                continue;
            const auto step = static_cast<std::uint32_t>(signCode(sign) - base);
            rules.Changes[match][choice++] = {sign, step * RowPlaceValues[match]};
        }
    }
    for (int match = 0; match < MatchCount; ++match) {
        if (lockTable[match] == 1)
            rules.LockMask |= 1U << match;
    }
    if (std::popcount(rules.LockMask) > MaxLockedMatches)
        throw std::invalid_argument("more than six locked matches leave no seven to change");
    return rules;
}

void buildCandidateRow(const Row& savedBaseRow, const MatchTable<int>& lockTable,
                       RandomEngine& random, Row& workingRow, ChangedMatches& changedMatches) {
    buildCandidate(candidateRules(savedBaseRow, lockTable), random, workingRow, changedMatches);
}

} // namespace quorbel
