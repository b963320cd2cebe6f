// What a screen reader is told about the window beyond the names of its controls: that the
// window is a frame of its own, which match each sign label belongs to, the sign each
// selector shows, and what changed where the focus is not.
#pragma once

#include "window/FocusMarks.h"

#include <QLabel>
#include <QString>
#include <QWidget>

namespace quorbel {

// A match's sign selector: its value is 0, 1 or 2, and what it shows is the sign "1", "X" or
// "2". Screen readers read a scroll bar as its number, so this one tells them it is a spin
// button whose text is the sign (Orca reads a spin button's text on focus and on a change).
class SignSelector : public FocusScrollBar {
    Q_OBJECT

public:
    explicit SignSelector(QWidget* parent) : FocusScrollBar(parent) {}

    // The sign for the selector's value.
    QString sign() const;
};

// A match's sign as the eye reads it beside its selector ("1", "X" or "2"). A screen reader
// meets it on its own, so it is labelled by its selector, whose name says the match.
class SignLabel : public QLabel {
    Q_OBJECT

public:
    SignLabel(QWidget* selector, QWidget* parent) : QLabel(parent), Selector(selector) {}

    QWidget* selector() const { return Selector; }

private:
    QWidget* Selector;
};

// Tells a screen reader what changed away from the focus: the coverage as the slider or a
// lock moves it, a finished run. Screen readers pass over changes of a label's text or name
// there; a notification that appears is spoken (Orca says "avisering" and its text) after
// whatever the focused control said. It takes no room and no focus, and draws nothing.
class Announcer : public QWidget {
    Q_OBJECT

public:
    explicit Announcer(QWidget* parent);

    // Speaks text now, even when it is the same as the last one.
    void announce(const QString& text);
    const QString& text() const { return Text; }

private:
    QString Text;
};

// Gives Qt the window's own accessible roles and relations; once is enough, more does no harm.
void useQuorbelAccessibility();

} // namespace quorbel
