// The window's own accessible interfaces: the main window as a frame, the sign labels tied to
// their selectors. Qt asks for them only once a screen reader (or a test) is listening.
#include "window/Accessibility.h"

#include "window/MainWindow.h"

#include <QAccessibleWidget>

namespace quorbel {

namespace {

// Qt takes a plain top-level widget for a filler in some window; screen readers then do not
// announce it as the program's window.
class WindowAccessible : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}
};

class SignLabelAccessible : public QAccessibleWidget {
public:
    explicit SignLabelAccessible(SignLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return label()->text();
        return QAccessibleWidget::text(kind);
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override {
        auto found = QAccessibleWidget::relations(match);
        if ((match & QAccessible::Label) != 0) {
            if (QAccessibleInterface* selector =
                    QAccessible::queryAccessibleInterface(label()->selector()))
                found.append({selector, QAccessible::Label});
        }
        return found;
    }

private:
    SignLabel* label() const { return static_cast<SignLabel*>(widget()); }
};

QAccessibleInterface* quorbelInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("quorbel::MainWindow"))
        return new WindowAccessible(static_cast<QWidget*>(object));
    if (className == QLatin1String("quorbel::SignLabel"))
        return new SignLabelAccessible(static_cast<SignLabel*>(object));
    return nullptr;
}

} // namespace

void useQuorbelAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(quorbelInterface);
        return true;
    }();
    (void)installed;
}

} // namespace quorbel
