// Visible keyboard focus: a window that draws it from the start, and a scroll bar that
// draws it at all.
#include "window/FocusMarks.h"

#include <QEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace quorbel {

namespace {

class FocusFromTheStart : public QObject {
public:
    explicit FocusFromTheStart(QObject* parent) : QObject(parent) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            static_cast<QWidget*>(watched)->setAttribute(Qt::WA_KeyboardFocusChange);
        return false;
    }
};

} // namespace

void showFocusFromTheStart(QWidget* window) {
    window->installEventFilter(new FocusFromTheStart(window));
}

void FocusScrollBar::paintEvent(QPaintEvent* event) {
    QScrollBar::paintEvent(event);
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    frame.backgroundColor = palette().color(QPalette::Window);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
}

} // namespace quorbel
