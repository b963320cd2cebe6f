// The percentage grid's controls and its two rules: show or hide, and follow the sign.
#include "window/PercentGrid.h"

#include "window/FocusMarks.h"
#include "window/Twips.h"

#include <QLabel>
#include <QLineEdit>

namespace quorbel {

namespace {

// All the boxes are made in one go, so the first pointer answers for the whole grid.
bool boxesMade(const PercentGrid& grid) { return grid.Text[0] != nullptr; }

void makeBoxes(PercentGrid& grid) {
    for (int match = 0; match < MatchCount; ++match) {
        for (int sign = 0; sign < SignKinds; ++sign) {
            // Three boxes per match: match 12, sign 2 gives index 38, named Text39.
            const int index = match * SignKinds + sign;
            auto* box = new EdgedLineEdit(grid.Texts[index], grid.Window);
            box->setObjectName(QStringLiteral("Text%1").arg(index + 1));
            // Columns step by 360 twips but are 375 wide, so neighbours overlap by 15 twips, one
            // pixel at scale 1.
            box->setGeometry(twipRect(grid.Scale, 2280 + 360 * sign, 720 + 360 * match, 375, 285));
            box->setAlignment(Qt::AlignCenter);
            box->setAccessibleName(QStringLiteral("Match %1 procent för %2")
                                       .arg(match + 1)
                                       .arg(QChar::fromLatin1("1X2"[sign])));
            // A child not hidden explicitly would appear together with the window if it was made
            // before the window is shown.
            box->hide();
            // Where the boxes would have been had they been made with the window: the
            // window's controls, as a screen reader lists them, keep their order.
            if (grid.StackedUnder != nullptr)
                box->stackUnder(grid.StackedUnder);
            grid.Text[index] = box;
            // The box was constructed with this text and holds it from now on; the stored copy is
            // not read again.
            grid.Texts[index].clear();
        }
    }
    // Text18 comes after Text39, as the users have always tabbed through the grid.
    QWidget* previous = grid.FocusAfter;
    for (int index = 0; index < PercentBoxCount; ++index) {
        // Index 17 is left out of the chain here, so Text17 leads to Text19, and is appended after
        // the loop.
        if (index == 17)
            continue;
        if (previous != nullptr)
            QWidget::setTabOrder(previous, grid.Text[index]);
        previous = grid.Text[index];
    }
    QWidget::setTabOrder(previous, grid.Text[17]);
}

// Writes to whichever place currently holds the text, so setting a percentage never forces the
// boxes to be made.
void setPercentText(PercentGrid& grid, int index, const QString& text) {
    if (boxesMade(grid))
        grid.Text[index]->setText(text);
    else
        grid.Texts[index] = text;
}

} // namespace

void buildPercentGrid(PercentGrid& grid, QWidget* window, double scale) {
    grid.Window = window;
    grid.Scale = scale;
    grid.Label20 = new QLabel(QStringLiteral("Skriv in procent per tecken"), window);
    grid.Label20->setObjectName(QStringLiteral("Label20"));
    grid.Label20->setTextFormat(Qt::PlainText);
    grid.Label20->setGeometry(twipRect(grid.Scale, 2160, 480, 2055, 255));
    grid.Label20->hide();
}

// Only stores the neighbours; makeBoxes reads them once, so this must come before the first
// percentBox or the first showing of the grid.
void placePercentBoxes(PercentGrid& grid, QWidget* stackedUnder, QWidget* focusAfter) {
    grid.StackedUnder = stackedUnder;
    grid.FocusAfter = focusAfter;
}

QLineEdit* percentBox(PercentGrid& grid, int index) {
    if (!boxesMade(grid))
        makeBoxes(grid);
    return grid.Text[index];
}

QString percentText(const PercentGrid& grid, int index) {
    return boxesMade(grid) ? grid.Text[index]->text() : grid.Texts[index];
}

void writeDefaultGridTexts(PercentGrid& grid) {
    for (int match = 0; match < MatchCount; ++match)
        followSign(grid, match, 0);
}

void showPercentGrid(PercentGrid& grid, bool shown) {
    grid.Label20->setVisible(shown);
    // Hiding boxes that do not exist would otherwise make all 39 through percentBox below.
    if (!shown && !boxesMade(grid))
        return;
    for (int index = 0; index < PercentBoxCount; ++index)
        percentBox(grid, index)->setVisible(shown);
}

void followSign(PercentGrid& grid, int match, int signIndex) {
    for (int sign = 0; sign < SignKinds; ++sign) {
        // For match 4 and signIndex 1, indexes 12, 13 and 14 get "0", "100" and "0".
        setPercentText(grid, match * SignKinds + sign,
                       sign == signIndex ? QStringLiteral("100") : QStringLiteral("0"));
    }
}

} // namespace quorbel
