// The percentage grid: three boxes per match beside the lock boxes, their heading, and the
// rule by which the boxes follow a match's sign while the grid is switched off.
#pragma once

#include "model/WindowTables.h"

#include <array>

class QLabel;
class QLineEdit;
class QWidget;

namespace quorbel {

struct PercentGrid {
    QLabel* Label20 = nullptr;
    // Text1 to Text39 at index 0 to 38: match m (0 to 12), sign s (0 "1", 1 "X", 2 "2") is
    // at index 3m + s.
    std::array<QLineEdit*, PercentBoxCount> Text{};
};

// Creates the heading and the 39 boxes in the window, all hidden and empty.
void buildPercentGrid(PercentGrid& grid, QWidget* window);

// "100", "0", "0" for every match: what the follow rule gives for the all-"1" start row.
void writeDefaultGridTexts(PercentGrid& grid);

// Shows or hides the heading, then Text1 to Text39; never touches a text.
void showPercentGrid(PercentGrid& grid, bool shown);

// Writes "100" into the box of the chosen sign (0 "1", 1 "X", 2 "2") and "0" into the
// other two boxes of the match.
void followSign(PercentGrid& grid, int match, int signIndex);

} // namespace quorbel
