// What a screen reader is told about the window beyond the names of its controls: that the
// window is a frame of its own, and which match each sign label belongs to.
#pragma once

#include <QLabel>

namespace quorbel {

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

// Gives Qt the window's own accessible roles and relations; once is enough, more does no harm.
void useQuorbelAccessibility();

} // namespace quorbel
