// Builds the candidate rows of a run: seven unlocked matches drawn evenly, each given one of
// its two other signs, the six others keeping the base sign.
#pragma once

#include "model/Sign.h"

#include <array>
#include <random>

namespace quorbel {

inline constexpr int ChangesPerRow = 7;
inline constexpr int MaxLockedMatches = MatchCount - ChangesPerRow;

// The changed matches of a candidate (0-based), in the order they were drawn.
using ChangedMatches = std::array<int, ChangesPerRow>;

// One generator for the whole program; the run reseeds it at every start. Integer
// distributions over it never leave their range and give every value the same chance.
using RandomEngine = std::mt19937_64;

// Builds the candidate into workingRow, always starting again from savedBaseRow.
// Precondition: at most six matches are locked (throws std::invalid_argument otherwise,
// since the draw for the last slots could never end).
void buildCandidateRow(const Row& savedBaseRow, const MatchTable<int>& lockTable,
                       RandomEngine& random, Row& workingRow, ChangedMatches& changedMatches);

} // namespace quorbel
