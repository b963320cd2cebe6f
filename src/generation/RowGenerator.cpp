#include "generation/RowGenerator.h"

#include <stdexcept>

namespace quorbel {

CandidateRules candidateRules(const Row& savedBaseRow, const MatchTable<int>& lockTable) {
    CandidateRules rules;
    rules.SavedBaseRow = savedBaseRow;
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
