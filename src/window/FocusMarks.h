// The keyboard focus made visible: keyboard users must see at every moment which control
// a key acts on, from the first one on, including on the scroll bars.
#pragma once

#include <QScrollBar>

namespace quorbel {

// Qt's styles draw the focus only once it has been moved with the keyboard in that window,
// and forget that on every show. This keeps the focus drawn in window (the main window or a
// dialog) from the moment it appears.
void showFocusFromTheStart(QWidget* window);

// A horizontal scroll bar, as the sign selectors and the row-count slider are. Qt's styles
// draw no focus on a scroll bar, so this one draws the style's focus frame round itself
// while it has the focus.
class FocusScrollBar : public QScrollBar {
public:
    explicit FocusScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorbel
