// Visible keyboard focus: a window that draws it from the start, a ring round the control
// that has it, a scroll bar that draws it at all; and controls with a visible edge.
#include "window/FocusMarks.h"

#include <QApplication>
#include <QEvent>
#include <QFocusFrame>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include <algorithm>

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

// Fills the band of width pixels inside the edges of outer.
void fillFrame(QPainter& painter, QRect outer, int width, QColor color) {
    const QRect inner = outer.adjusted(width, width, -width, -width);
    painter.fillRect(QRect(outer.topLeft(), QSize(outer.width(), width)), color);
    painter.fillRect(QRect(QPoint(outer.left(), inner.bottom() + 1), QSize(outer.width(), width)),
                     color);
    painter.fillRect(QRect(QPoint(outer.left(), inner.top()), QSize(width, inner.height())), color);
    painter.fillRect(QRect(QPoint(inner.right() + 1, inner.top()), QSize(width, inner.height())),
                     color);
}

// A QFocusFrame, since screen readers are not shown those among the window's controls; it
// places itself, as the styles' own frame would sit under the control or not at all.
class FocusRing : public QFocusFrame {
public:
    explicit FocusRing(QWidget* window) : QFocusFrame(window) {
        hide();
        connect(qApp, &QApplication::focusChanged, this,
                [this](QWidget*, QWidget* now) { follow(now); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect all = rect();
        fillFrame(painter, all, FocusRingWidth, palette().color(QPalette::WindowText));
        // The gap is painted too: where the ring crosses a neighbour's edge, drawn in the
        // ring's own colour, the two would otherwise run together.
        fillFrame(painter,
                  all.adjusted(FocusRingWidth, FocusRingWidth, -FocusRingWidth, -FocusRingWidth),
                  FocusRingGap, palette().color(QPalette::Window));
    }

private:
    void follow(QWidget* focused) {
        QWidget* window = parentWidget();
        if (focused == nullptr || focused == window || focused->window() != window) {
            hide();
            return;
        }
        constexpr int Out = FocusRingGap + FocusRingWidth;
        setGeometry(QRect(focused->mapTo(window, QPoint(0, 0)), focused->size())
                        .adjusted(-Out, -Out, Out, Out));
        raise();
        show();
    }
};

} // namespace

void showFocusFromTheStart(QWidget* window) {
    window->installEventFilter(new FocusFromTheStart(window));
    new FocusRing(window);
}

void drawControlEdge(QWidget* widget) {
    QPainter painter(widget);
    painter.setPen(widget->palette().color(QPalette::WindowText));
    painter.drawRect(widget->rect().adjusted(0, 0, -1, -1));
}

QStyle* wholeControlStyle() {
    // Made once and owned by the application, so that it outlives every control that uses it.
    static QStyle* const style = [] {
        QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
        fusion->setParent(qApp);
        return fusion;
    }();
    return style;
}

FocusScrollBar::FocusScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    setStyle(wholeControlStyle());
}

void FocusScrollBar::paintEvent(QPaintEvent* event) {
    QScrollBar::paintEvent(event);
    drawControlEdge(this);
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    frame.backgroundColor = palette().color(QPalette::Window);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
}

EdgedCheckBox::EdgedCheckBox(QWidget* parent) : QCheckBox(parent) { setStyle(wholeControlStyle()); }

QRect EdgedCheckBox::boxRect() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    const int side = std::max(1, std::min({box.width(), box.height(), width(), height()}));
    box.setSize(QSize(side, side));
    box.moveLeft(std::clamp(box.left(), 0, width() - side));
    box.moveTop(std::clamp(box.top(), 0, height() - side));
    return box;
}

// The control has no text: the box, and the style's focus frame round it, are all it draws.
void EdgedCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.rect = boxRect();
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, option);
    if (hasFocus()) {
        QStyleOptionFocusRect frame;
        frame.initFrom(this);
        frame.rect = option.rect.adjusted(-1, -1, 1, 1) & rect();
        frame.backgroundColor = palette().color(QPalette::Window);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(option.rect.adjusted(0, 0, -1, -1));
}

bool EdgedCheckBox::hitButton(const QPoint& position) const { return rect().contains(position); }

void EdgedLineEdit::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    drawControlEdge(this);
}

} // namespace quorbel
