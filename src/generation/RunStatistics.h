// The texts and counts of a run's accepted rows, as the output files print them.
#pragma once

#include "generation/RowGenerator.h"
#include "model/WindowTables.h"

#include <string>
#include <vector>

namespace quorbel {

// The 13 sign letters of a row, "1", "X" or "2", match 1 first.
std::string rowSignText(const Row& row);

// The match numbers (1 to 13) of the changed matches in draw order, each as a blank and
// its digits, joined by commas: " 5, 12, 1, 8, 3, 10, 6".
std::string changeListText(const ChangedMatches& changedMatches);

// Stores an accepted row in its slot and counts its changed matches.
void recordAcceptedRow(WindowTables& tables, int rowIndex, const Row& row,
                       const ChangedMatches& changedMatches, MatchTable<int>& changeCounts);

// Counts, per match, how many of rows 0 to lastRowIndex carry each sign.
void countSigns(const std::vector<std::string>& rowSignTexts, int lastRowIndex,
                SignCountTable& signCounts);

} // namespace quorbel
