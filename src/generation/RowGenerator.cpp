/*
 * Works out once what the candidates of a run share: each match's two other signs with their
 * number steps, the lock mask, the free matches and the rejection limit. Drawing then needs only
 * these rules and random words. The single-candidate call derives the rules afresh each time.
 */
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
            rules.Changes[match][choice++] = {sign, step * RowPlaceValues[match], signLetter(sign)};
        }
    }
    for (int match = 0; match < MatchCount; ++match) {
        // Only the value 1 locks a match; any other number leaves it free.
        if (lockTable[match] == 1)
            rules.LockMask |= 1U << match;
    }
    // Must come before the product below: with seven locks FreeCount is 6, slot 6 multiplies by 0,
    // and the remainder would divide by zero.
    if (std::popcount(rules.LockMask) > MaxLockedMatches)
        throw std::invalid_argument("more than six locked matches leave no seven to change");
    for (int match = 0; match < MatchCount; ++match) {
        if ((rules.LockMask >> match & 1U) == 0)
            rules.FreeMatches[rules.FreeCount++] = static_cast<std::uint8_t>(match);
    }
    // From 7! * 2^7 with six locks to 13 * 12 * ... * 7 * 2^7 with none.
    rules.CandidateKinds = std::uint64_t{1} << ChangesPerRow;
    for (std::uint32_t slot = 0; slot < ChangesPerRow; ++slot)
        rules.CandidateKinds *= rules.FreeCount - slot;
    // 2^64 does not fit in 64 bits, but 0 - CandidateKinds wraps to 2^64 - CandidateKinds, which
    // has the same remainder.
    rules.RejectedBelow = (0 - rules.CandidateKinds) % rules.CandidateKinds;
    return rules;
}

void buildCandidateRow(const Row& savedBaseRow, const MatchTable<int>& lockTable,
                       RandomEngine& random, Row& workingRow, ChangedMatches& changedMatches) {
    buildCandidate(candidateRules(savedBaseRow, lockTable), random, workingRow, changedMatches);
}

} // namespace quorbel
