// The keyboard focus made visible: keyboard users must see at every moment which control
// a key acts on, from the first one on, including on the scroll bars; and the edges of the
// check boxes, which the desktop's palettes draw barely darker than the window.
#pragma once

#include <QCheckBox>
#include <QScrollBar>

namespace quorbel {

// Qt's styles draw the focus only once it has been moved with the keyboard in that window,
// and forget that on every show. This keeps the focus drawn in window (the main window or a
// dialog) from the moment it appears, and puts a ring round the control that has it: in the
// window's text colour, the strongest contrast its palette holds, light or dark, and above
// every other control, so that no neighbour that overlaps the control hides part of it.
void showFocusFromTheStart(QWidget* window);

// How far the ring lies outside the control: one pixel of the window's own colour, then two
// of the ring.
inline constexpr int FocusRingGap = 1;
inline constexpr int FocusRingWidth = 2;

// A horizontal scroll bar, as the sign selectors and the row-count slider are. Qt's styles
// draw no focus on a scroll bar, so this one draws the style's focus frame round itself
// while it has the focus.
class FocusScrollBar : public QScrollBar {
public:
    explicit FocusScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A check box whose box has an edge in the window's text colour: the styles' own edge is a
// shade of the window's colour, 1.5:1 or less against it, and an unticked lock box all but
// disappears in a dark palette.
class EdgedCheckBox : public QCheckBox {
public:
    explicit EdgedCheckBox(QWidget* parent) : QCheckBox(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorbel
