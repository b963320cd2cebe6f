// The keyboard focus made visible: keyboard users must see at every moment which control
// a key acts on, from the first one on, including on the scroll bars; and the edges of the
// controls, which the desktop's palettes draw barely darker or lighter than the window.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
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

// The styles draw a control's outline in a shade of the window's colour, 2.3:1 against it
// at best, so a user with low vision cannot tell where a scroll bar, a text box or a button
// begins. This draws a one-pixel edge on the outermost pixels of widget, over the style's
// own outline, in the window's text colour: the contrast the lock boxes' edges and the focus
// ring have, in a light palette and a dark one alike. Call it after the style has painted.
void drawControlEdge(QWidget* widget);

// The style the scroll bars and check boxes are drawn in, whatever the desktop sets: some
// styles draw scroll bars without arrows (Adwaita), which the sign selectors need, and check
// boxes larger than the layout's boxes. Qt's own Fusion has both and is always there.
QStyle* wholeControlStyle();

// A horizontal scroll bar, as the sign selectors and the row-count slider are, with an edge
// round its groove and arrows at both ends in any style. Qt's styles draw no focus on a scroll
// bar, so this one draws the style's focus frame round itself while it has the focus.
class FocusScrollBar : public QScrollBar {
public:
    explicit FocusScrollBar(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A check box whose box has an edge in the window's text colour: the styles' own edge is a
// shade of the window's colour, 1.5:1 or less against it, and an unticked lock box all but
// disappears in a dark palette.
// The box is drawn whole inside the control, where the style puts it, and smaller where the
// style's box would not fit (a large font's resolution, a screen that scales the layout); any
// click on the control ticks it.
class EdgedCheckBox : public QCheckBox {
public:
    explicit EdgedCheckBox(QWidget* parent);

    // Where the box is drawn, never outside the control.
    QRect boxRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
};

// A text box, as the percentage boxes are, with an edge.
class EdgedLineEdit : public QLineEdit {
public:
    EdgedLineEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorbel
