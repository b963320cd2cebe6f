// The window's own accessible interfaces: the main window as a frame, the sign labels tied to
// their selectors, the selectors as spin buttons showing a sign, and the announcer as a
// notification. Qt asks for them only once a screen reader (or a test) is listening.
#include "window/Accessibility.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

#include <algorithm>
#include <array>

namespace quorbel {

QString SignSelector::sign() const {
    static const std::array<QString, 3> Signs{QStringLiteral("1"), QStringLiteral("X"),
                                              QStringLiteral("2")};
    return Signs[static_cast<std::size_t>(std::clamp(value(), 0, 2))];
}

Announcer::Announcer(QWidget* parent) : QWidget(parent) {
    // Named before anything asks for its accessible interface: screen readers list every
    // child of the window by its name.
    setObjectName(QStringLiteral("Announcer"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // One pixel in the window's empty corner: a widget of no size counts as off screen, and
    // screen readers ignore what is not showing.
    setGeometry(0, 0, 1, 1);
}

void Announcer::announce(const QString& text) {
    Text = text;
    if (!QAccessible::isActive())
        return;
    // A notification is spoken when it appears: the text is set first, so that it is what
    // the screen reader reads when it asks.
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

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

// A spin button whose text is the sign: Orca 43 reads a scroll bar or a slider as its number
// and ignores its description, and Qt 6.4 gives it no value text. The value itself stays 0 to
// 2, as the selector's own, and Qt's value-changed event tells of every change.
class SignSelectorAccessible : public QAccessibleWidget,
                               public QAccessibleValueInterface,
                               public QAccessibleTextInterface {
public:
    explicit SignSelectorAccessible(SignSelector* selector)
        : QAccessibleWidget(selector, QAccessible::SpinBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return selector()->sign();
        return QAccessibleWidget::text(kind);
    }

    // The value.
    QVariant currentValue() const override { return selector()->value(); }
    void setCurrentValue(const QVariant& value) override { selector()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return selector()->maximum(); }
    QVariant minimumValue() const override { return selector()->minimum(); }
    QVariant minimumStepSize() const override { return selector()->singleStep(); }

    // The text: the sign, read only, with no selection and the caret at its end.
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return characterCount(); }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        const QString sign = selector()->sign();
        startOffset = std::clamp(startOffset, 0, static_cast<int>(sign.size()));
        endOffset = endOffset < 0
                        ? static_cast<int>(sign.size())
                        : std::clamp(endOffset, startOffset, static_cast<int>(sign.size()));
        return sign.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(selector()->sign().size()); }
    QRect characterRect(int) const override { return rect(); }
    int offsetAtPoint(const QPoint&) const override { return 0; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    SignSelector* selector() const { return static_cast<SignSelector*>(widget()); }
};

// A notification named by its text, which Orca speaks as it appears.
class AnnouncerAccessible : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(Announcer* announcer)
        : QAccessibleWidget(announcer, QAccessible::Notification) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return static_cast<Announcer*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* quorbelInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("quorbel::MainWindow"))
        return new WindowAccessible(static_cast<QWidget*>(object));
    if (className == QLatin1String("quorbel::SignLabel"))
        return new SignLabelAccessible(static_cast<SignLabel*>(object));
    if (className == QLatin1String("quorbel::SignSelector"))
        return new SignSelectorAccessible(static_cast<SignSelector*>(object));
    if (className == QLatin1String("quorbel::Announcer"))
        return new AnnouncerAccessible(static_cast<Announcer*>(object));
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
