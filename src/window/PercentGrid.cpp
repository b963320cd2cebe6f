// The percentage grid's controls and its two rules: show or hide, and follow the sign.
#include "window/PercentGrid.h"

#include "window/Twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QString>

namespace quorbel {

void buildPercentGrid(PercentGrid& grid, QWidget* window) {
    grid.Label20 = new QLabel(QStringLiteral("Skriv in procent per tecken"), window);
    grid.Label20->setObjectName(QStringLiteral("Label20"));
    grid.Label20->setTextFormat(Qt::PlainText);
    grid.Label20->setGeometry(twipRect(2160, 480, 2055, 255));
    grid.Label20->hide();

    for (int match = 0; match < MatchCount; ++match) {
        for (int sign = 0; sign < SignKinds; ++sign) {
            const int index = match * SignKinds + sign;
            auto* box = new QLineEdit(window);
            box->setObjectName(QStringLiteral("Text%1").arg(index + 1));
            box->setGeometry(twipRect(2280 + 360 * sign, 720 + 360 * match, 375, 285));
            box->setAlignment(Qt::AlignCenter);
            box->setAccessibleName(QStringLiteral("Match %1 procent för %2")
                                       .arg(match + 1)
                                       .arg(QChar::fromLatin1("1X2"[sign])));
            box->hide();
            grid.Text[index] = box;
        }
    }
}

void writeDefaultGridTexts(PercentGrid& grid) {
    for (int match = 0; match < MatchCount; ++match)
        followSign(grid, match, 0);
}

void showPercentGrid(PercentGrid& grid, bool shown) {
    grid.Label20->setVisible(shown);
    for (QLineEdit* box : grid.Text)
        box->setVisible(shown);
}

void followSign(PercentGrid& grid, int match, int signIndex) {
    for (int sign = 0; sign < SignKinds; ++sign) {
        grid.Text[match * SignKinds + sign]->setText(sign == signIndex ? QStringLiteral("100")
                                                                       : QStringLiteral("0"));
    }
}

} // namespace quorbel
