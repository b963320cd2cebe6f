// The percentage grid: three boxes per match beside the lock boxes, their heading, and the
// rule by which the boxes follow a match's sign while the grid is switched off.
#pragma once

#include "model/WindowTables.h"

#include <QString>

#include <array>

class QLabel;
class QLineEdit;
class QWidget;

namespace quorbel {

// The 39 boxes are made only when the grid is first shown or a box is asked for: most runs
// never switch the grid on, and making the boxes is a good part of the window's start-up.
// Until then the grid keeps their texts itself, so that the follow rule and a run read the
// same texts either way.
struct PercentGrid {
    QWidget* Window = nullptr;
    double Scale = 1.0;              // the window's layout scale
    QWidget* StackedUnder = nullptr; // the boxes sit just before it among the window's controls
    QWidget* FocusAfter = nullptr;   // the boxes come right after it in the focus order
    QLabel* Label20 = nullptr;
    // Text1 to Text39 at index 0 to 38: match m (0 to 12), sign s (0 "1", 1 "X", 2 "2") is
    // at index 3m + s. Empty until the boxes are made; Texts holds their texts until then.
    std::array<QLineEdit*, PercentBoxCount> Text{};
    std::array<QString, PercentBoxCount> Texts;
};

// Creates the heading in the window, hidden, and leaves the boxes to be made later; both
// laid out at the window's scale.
void buildPercentGrid(PercentGrid& grid, QWidget* window, double scale);

// Where the boxes go once made: in the window's stack just under stackedUnder, and in the
// focus order right after focusAfter.
void placePercentBoxes(PercentGrid& grid, QWidget* stackedUnder, QWidget* focusAfter);

// Box index (0 to 38), made with all the others, hidden, if the boxes are not there yet.
QLineEdit* percentBox(PercentGrid& grid, int index);

// What box index holds, whether the boxes are made or not.
QString percentText(const PercentGrid& grid, int index);

// "100", "0", "0" for every match: what the follow rule gives for the all-"1" start row.
void writeDefaultGridTexts(PercentGrid& grid);

// Shows or hides the heading, then Text1 to Text39; never touches a text.
void showPercentGrid(PercentGrid& grid, bool shown);

// Writes "100" into the box of the chosen sign (0 "1", 1 "X", 2 "2") and "0" into the
// other two boxes of the match.
void followSign(PercentGrid& grid, int match, int signIndex);

} // namespace quorbel
