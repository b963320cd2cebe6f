// What users meet beyond the controls themselves: Qt's own texts in Swedish, what a screen
// reader hears, Enter on a focused button, and the coverage a run delivered.
#include "WindowTestSupport.h"

#include "generation/Coverage.h"
#include "window/Translations.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QContextMenuEvent>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QMenu>
#include <QTimer>
#include <QTranslator>
#include <QtTest/QTest>
// Qt's own way to switch a screen reader's side on without one: its tests do the same.
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <gmock/gmock.h>

namespace quorbel::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

// The texts of the context menu a right click on widget opens, read while it is open and
// without the shortcuts Qt puts after a tab. Some widgets open their menu and return, others
// wait in the menu until it closes; a timer reads it either way.
std::vector<std::string> contextMenuTexts(QWidget* widget) {
    std::vector<std::string> texts;
    bool read = false;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&texts, &read] {
        QWidget* popup = QApplication::activePopupWidget();
        if (popup == nullptr || read)
            return;
        for (const QAction* action : popup->actions()) {
            if (!action->isSeparator())
                texts.push_back(action->text().section(QLatin1Char('\t'), 0, 0).toStdString());
        }
        read = true;
        popup->close();
    });
    reader.start(5);
    const QPoint inside = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &event);
    EXPECT_TRUE(QTest::qWaitFor([&read] { return read; }, 2000)) << "no menu opened";
    return texts;
}

TEST_F(WindowTest, ContextMenusAreInSwedish) {
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    tick("Check14");
    EXPECT_THAT(contextMenuTexts(control("Text1")),
                ElementsAre("&Ångra", "&Gör om", "Klipp &ut", "&Kopiera", "Klistra &in", "Ta bort",
                            "Markera alla"));
    const std::vector<std::string> slider = contextMenuTexts(control("HScroll1"));
    EXPECT_THAT(slider, Contains("Rulla här"));
    EXPECT_THAT(slider, Contains("Vänsterkant"));
    for (const std::string english : {"Scroll here", "Left edge", "Right edge", "Page left"})
        EXPECT_THAT(slider, testing::Not(Contains(english)));
}

// Loading goes by the catalogue's name: a program started under the C locale or an English
// one gets the same Swedish.
TEST(QtSwedish, LoadsUnderAnyLocale) {
    const QLocale before;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        QLocale::setDefault(locale);
        QTranslator* translator = installQtSwedish();
        ASSERT_NE(translator, nullptr) << "qt_sv.qm is missing (qt6-translations-l10n)";
        EXPECT_EQ(translator->translate("QScrollBar", "Scroll here").toStdString(), "Rulla här");
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    QLocale::setDefault(before);
}

// ---- What a screen reader hears ----

// Every accessible event Qt sends while one is alive, as a screen reader would get it. Qt
// sends none while no screen reader listens, which the platform tells it.
class AccessibleEvents {
public:
    AccessibleEvents() {
        Active = this;
        QAccessible::installUpdateHandler(&AccessibleEvents::record);
        platform()->setActive(true);
    }
    ~AccessibleEvents() {
        platform()->setActive(false);
        QAccessible::installUpdateHandler(nullptr);
        Active = nullptr;
    }
    AccessibleEvents(const AccessibleEvents&) = delete;
    AccessibleEvents& operator=(const AccessibleEvents&) = delete;

    std::vector<std::pair<std::string, QAccessible::Event>> Seen;

private:
    static QPlatformAccessibility* platform() {
        return QGuiApplicationPrivate::platformIntegration()->accessibility();
    }
    static void record(QAccessibleEvent* event) {
        if (Active != nullptr && event->object() != nullptr)
            Active->Seen.emplace_back(event->object()->objectName().toStdString(), event->type());
    }
    static inline AccessibleEvents* Active = nullptr;
};

QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

std::string accessibleText(QObject* object, QAccessible::Text kind) {
    return accessible(object)->text(kind).toStdString();
}

TEST_F(WindowTest, CoverageIsReadWithItsFigure) {
    AccessibleEvents events;
    EXPECT_EQ(accessibleText(control("Coverage"), QAccessible::Name),
              "Täckning: < 0,01 % 1 av 219648 rader");
    setValue("HScroll14", 10000);
    EXPECT_EQ(accessibleText(control("Coverage"), QAccessible::Name),
              "Täckning: 4,55 % 10000 av 219648 rader");
    for (int match = 1; match <= 7; ++match)
        tick("Check" + std::to_string(match));
    EXPECT_EQ(accessibleText(control("Coverage"), QAccessible::Name), "Max sex låsta matcher");
}

// Screen readers pass over a label that changes away from the focus; a notification that
// appears is spoken. What Orca makes of it is checked by the orca_speech test.
TEST_F(WindowTest, ChangesAwayFromTheFocusAppearAsNotifications) {
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    AccessibleEvents events;
    QAccessibleInterface* announcer = accessible(control("Announcer"));
    ASSERT_NE(announcer, nullptr);
    EXPECT_EQ(announcer->role(), QAccessible::Notification);
    EXPECT_FALSE(announcer->state().invisible);
    EXPECT_EQ(control("Announcer")->focusPolicy(), Qt::NoFocus);
    const auto announced = [&events, announcer] {
        const auto shown = std::count(
            events.Seen.begin(), events.Seen.end(),
            std::pair<std::string, QAccessible::Event>("Announcer", QAccessible::ObjectShow));
        events.Seen.clear();
        return std::pair(static_cast<int>(shown), announcer->text(QAccessible::Name).toStdString());
    };

    setValue("HScroll14", 200);
    EXPECT_EQ(announced(), std::pair(1, std::string("Täckning: 0,09 % 200 av 219648 rader")));
    tick("Check3");
    EXPECT_EQ(announced(), std::pair(1, std::string("Täckning: 0,20 % 200 av 101376 rader")));
    // A sign changes no coverage, and nothing is announced.
    setValue("HScroll2", 2);
    EXPECT_EQ(announced().first, 0);

    click("Command1");
    EXPECT_EQ(announced(),
              std::pair(1, std::string("Raderna skapade. Grundraden: 1 2 1 1 1 1 1 1 1 1 1 1 1")));
    // Cut short, the run tells what it delivered.
    for (int match = 4; match <= 8; ++match)
        tick("Check" + std::to_string(match));
    events.Seen.clear();
    click("Command1");
    EXPECT_EQ(announced(),
              std::pair(1, std::string("Raderna skapade. Grundraden: 1 2 1 1 1 1 1 1 1 "
                                       "1 1 1 1 Täckning: 100 % 128 av 128 rader")));
}

// Orca reads a scroll bar as its number: the selectors are spin buttons whose text is the
// sign, and Qt tells of every change of their value.
TEST_F(WindowTest, SignSelectorsTellTheirSignAndTheLabelsTheirMatch) {
    AccessibleEvents events;
    QAccessibleInterface* selector = accessible(control("HScroll4"));
    EXPECT_EQ(selector->role(), QAccessible::SpinBox);
    EXPECT_EQ(selector->text(QAccessible::Name).toStdString(), "Tecken match 4");
    const auto sign = [selector] {
        QAccessibleTextInterface* text = selector->textInterface();
        return text == nullptr ? std::string("no text")
                               : text->text(0, text->characterCount()).toStdString();
    };
    EXPECT_EQ(sign(), "1");
    setValue("HScroll4", 1);
    EXPECT_EQ(sign(), "X");
    EXPECT_EQ(selector->text(QAccessible::Value).toStdString(), "X");
    EXPECT_EQ(selector->valueInterface()->currentValue().toInt(), 1);
    EXPECT_THAT(events.Seen, Contains(Pair("HScroll4", QAccessible::ValueChanged)));
    QTest::keyClick(control("HScroll4"), Qt::Key_End);
    EXPECT_EQ(sign(), "2");
    EXPECT_EQ(selector->valueInterface()->maximumValue().toInt(), 2);
    EXPECT_EQ(accessible(control("HScroll5"))->textInterface()->text(0, 1).toStdString(), "1");
    // The sign is its text, not its description too, which Orca would read a second time.
    EXPECT_EQ(selector->text(QAccessible::Description).toStdString(), "");

    QAccessibleInterface* label = accessible(control("Label4"));
    EXPECT_EQ(label->role(), QAccessible::StaticText);
    EXPECT_EQ(label->text(QAccessible::Name).toStdString(), "2");
    std::vector<std::string> labelledBy;
    for (const auto& [other, relation] : label->relations(QAccessible::Label))
        labelledBy.push_back(other->text(QAccessible::Name).toStdString());
    EXPECT_THAT(labelledBy, ElementsAre("Tecken match 4"));
}

// A frame named by its title, whose children a screen reader lists are the controls alone:
// the focus ring drawn round one of them is not one more.
TEST_F(WindowTest, IsAFrameNamedByItsTitleHoldingTheControls) {
    AccessibleEvents events;
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    QAccessibleInterface* window = accessible(Window.get());
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name).toStdString(), "Quorbel version 1.3");
    std::vector<std::string> unnamed;
    for (int child = 0; child < window->childCount(); ++child) {
        const QObject* object = window->child(child)->object();
        if (object->objectName().isEmpty())
            unnamed.push_back(object->metaObject()->className());
    }
    EXPECT_THAT(unnamed, IsEmpty());
    EXPECT_GT(window->childCount(), 50);
}

// Docks and title bars show the window's own icon, at the sizes they ask for most.
TEST_F(WindowTest, CarriesItsIcon) {
    const QIcon icon = Window->windowIcon();
    EXPECT_THAT(icon.availableSizes(), ElementsAre(QSize(32, 32), QSize(64, 64)));
    const QImage image = icon.pixmap(QSize(64, 64)).toImage();
    EXPECT_EQ(image.pixelColor(32, 4), QColor(0x1f, 0x6f, 0x43)); // the coupon's green edge
}

// The desktop's own icons, one drawn for each small size: a sign stands out at every size,
// in strokes dark enough to read on the coupon, where the scalable icon scaled down to 16 or
// 24 pixels leaves a grey blur.
TEST(InstalledIcons, EachSizeShowsItsSignsSharply) {
    for (const int size : {16, 24, 32, 48, 64}) {
        const QString path = QStringLiteral(QUORBEL_ICONS_DIR "/quorbel-%1.png").arg(size);
        const QImage icon(path);
        ASSERT_FALSE(icon.isNull()) << path.toStdString();
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
        // Pixels as dark as the signs' own colour, near enough to count as the stroke itself.
        int dark = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QColor pixel = icon.pixelColor(x, y);
                dark += pixel.alpha() == 255 && pixel.lightness() < 70 ? 1 : 0;
            }
        }
        EXPECT_GE(dark, size * size / 40) << size << " pixels: the signs are a blur";
        // The coupon's green edge is what the middle of the top shows first.
        int top = 0;
        while (top < size && icon.pixelColor(size / 2, top).alpha() == 0)
            ++top;
        ASSERT_LT(top, size / 4) << size;
        EXPECT_EQ(icon.pixelColor(size / 2, top), QColor(0x1f, 0x6f, 0x43)) << size;
    }
}

// ---- Enter on a focused button ----

struct EnterCase {
    std::string Name;
    std::string Focused;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    bool Runs;
};

class EnterTest : public WindowTest, public testing::WithParamInterface<EnterCase> {};

TEST_P(EnterTest, PressesOnlyTheFocusedButton) {
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    control(GetParam().Focused)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), GetParam().Key, GetParam().Modifiers);
    EXPECT_EQ(control("Command4")->isHidden(), !GetParam().Runs);
    EXPECT_EQ(folderEntries().size(), GetParam().Runs ? 3U : 0U);
    EXPECT_THAT(Script.Shown, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EnterTest,
    testing::Values(EnterCase{"ReturnOnTheStartButton", "Command1", Qt::Key_Return, {}, true},
                    EnterCase{"KeypadEnterOnTheStartButton", "Command1", Qt::Key_Enter,
                              Qt::KeypadModifier, true},
                    EnterCase{"ReturnOnASelector", "HScroll1", Qt::Key_Return, {}, false},
                    EnterCase{"ReturnOnTheSlider", "HScroll14", Qt::Key_Return, {}, false},
                    EnterCase{"ReturnOnALockBox", "Check1", Qt::Key_Return, {}, false}),
    [](const auto& info) { return info.param.Name; });

TEST_F(WindowTest, EnterOnAvslutaClosesTheWindow) {
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    control("Command2")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(Window->isVisible());
}

// A held key repeats; one press of Enter must make one run, not one per repeat.
TEST_F(WindowTest, HeldEnterRunsOnce) {
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    QTest::keyPress(control("Command1"), Qt::Key_Return);
    const std::string firstRows = fileBytes("Quorbel_ratta.txt");
    ASSERT_FALSE(firstRows.empty());
    std::filesystem::remove(Folder / "Quorbel_ratta.txt");
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(control("Command1"), &repeat);
    QTest::keyRelease(control("Command1"), Qt::Key_Return);
    EXPECT_FALSE(std::filesystem::exists(Folder / "Quorbel_ratta.txt"));
}

// ---- Coverage after a run ----

TEST_F(WindowTest, CoverageAfterACutShortRunTellsWhatItDelivered) {
    for (int match = 1; match <= 6; ++match)
        tick("Check" + std::to_string(match));
    setValue("HScroll14", 200);
    ASSERT_EQ(shownValue(control("Coverage")), "Täckning: 100 %\nBara 128 rader finns");
    click("Command1");
    const std::string rows = fileBytes("Quorbel_ratta.txt");
    const int delivered = std::stoi(rows.substr(0, rows.find('\r')));
    ASSERT_LT(delivered, 200);
    const CoverageText text = coverageText(delivered, 6);
    EXPECT_EQ(shownValue(control("Coverage")), text.First + "\n" + text.Second);
    EXPECT_EQ(text.Second, std::to_string(delivered) + " av 128 rader");

    // The next change shows the request again.
    tick("Check6", false);
    EXPECT_EQ(shownValue(control("Coverage")), "Täckning: 19,53 %\n200 av 1024 rader");
}

// Rows that are not in the folder cover nothing: a run refused, or one whose files were not
// saved, leaves the request shown.
TEST_F(WindowTest, CoverageKeepsTheRequestWhenNoRowsWereDelivered) {
    const std::string request = "Täckning: 100 %\nBara 128 rader finns";
    for (int match = 1; match <= 6; ++match)
        tick("Check" + std::to_string(match));
    setValue("HScroll14", 200);
    std::filesystem::create_directory(Folder / "Quorbel_ratta.txt");
    click("Command1");
    ASSERT_EQ(shownValue(control("enkelrad")), "Filerna sparades inte");
    EXPECT_EQ(shownValue(control("Coverage")), request);
    setText("Text1", "101");
    click("Command1");
    ASSERT_EQ(shownValue(control("enkelrad")), "Du har fel i procent");
    EXPECT_EQ(shownValue(control("Coverage")), request);
}

} // namespace
} // namespace quorbel::test
