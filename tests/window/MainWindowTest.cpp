/*
 * Drives the main window through its named controls and checks three things after each action:
 * what the controls show, which dialogs the script recorded and which files lie in the test's
 * folder. The scripted dialogs take their answers from a queue filled before the click, so no real
 * box opens. Tests that depend on the focus show the window and wait until it is active first; the
 * others work on a window that is not shown. Many checks are tables of cases, whose names become
 * part of the test names.
 */
#include "WindowTestSupport.h"

#include "generation/Coverage.h"

#include <QImage>
#include <QtTest/QTest>

#include <gmock/gmock.h>

#include <clocale>
#include <functional>

namespace quorbel::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::Eq;
using testing::IsEmpty;
using testing::StartsWith;

// The status line after a successful run with untouched selectors: thirteen signs with a space
// between them.
const std::string AllOnes = "1 1 1 1 1 1 1 1 1 1 1 1 1";

// ---- Start-up ----

struct StartCase {
    std::string Name; // the control's object name
    // As shownValue gives it: a number for a scroll bar, "0" or "1" for a check box, the text for
    // a label or button.
    std::string Shown;
    bool Visible;
};

// Gives 15 single controls and six for each of the 13 matches, 93 cases in all. Hidden controls
// are listed too, since their defaults count as soon as they appear.
std::vector<StartCase> startCases() {
    std::vector<StartCase> cases{
        {"Label15", "Hur många rader ska skapas (1-10000)?", true},
        {"HScroll14", "1", true},
        {"Label18", "1", true},
        {"Label16", "Ange grundrad nedan", true},
        {"Label20", "Skriv in procent per tecken", false},
        {"Label17",
         "Styra tecken genom att välja procentuella fördelningen av tecken för respektive match",
         true},
        {"Check14", "0", true},
        {"Label19",
         "Till vänster kan välja dina 13 tecken. Du kan låsa vissa matcher genom att markera "
         "till höger om tecknet. Raderna skapas alltid utifrån att rätt rad ska ge sex rätt mot "
         "grundraden. ",
         true},
        {"Coverage", "Täckning: < 0,01 %\n1 av 219648 rader", true},
        {"Command1", "Starta uträkning", true},
        {"Command3", "Rätta", true},
        {"Command4", "Verifiera att alla rader unika", false},
        {"Label14", "Raderna skapade. Grundraden:", false},
        {"enkelrad", "", false},
        {"Command2", "Avsluta", true},
    };
    for (int match = 1; match <= MatchCount; ++match) {
        const std::string number = std::to_string(match);
        cases.push_back({"HScroll" + number, "0", true});
        cases.push_back({"Label" + number, "1", true});
        cases.push_back({"Check" + number, "0", true});
        // Each match has three boxes, in the order 1, X, 2, so match 5 owns Text13 to Text15. They
        // start at 100, 0 and 0, which adds up to the 100 a run demands.
        cases.push_back({"Text" + std::to_string(3 * match - 2), "100", false});
        cases.push_back({"Text" + std::to_string(3 * match - 1), "0", false});
        cases.push_back({"Text" + std::to_string(3 * match), "0", false});
    }
    return cases;
}

class StartUpTest : public WindowTest, public testing::WithParamInterface<StartCase> {};

TEST_P(StartUpTest, ShowsItsDefault) {
    QWidget* widget = control(GetParam().Name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(shownValue(widget), GetParam().Shown);
    // The window is not shown here, so isVisible would be false for every control; isHidden tells
    // whether the control itself was hidden.
    EXPECT_EQ(widget->isHidden(), !GetParam().Visible);
}

// The object names serve as test names, so each control may stand in the list only once.
INSTANTIATE_TEST_SUITE_P(Controls, StartUpTest, testing::ValuesIn(startCases()),
                         [](const auto& info) { return info.param.Name; });

TEST_F(WindowTest, StartsWithItsCaptionAllOnesAndTheFocusOnTheStartButton) {
    EXPECT_EQ(Window->objectName(), "Quorbel");
    EXPECT_EQ(Window->windowTitle(), "Quorbel version 1.3");
    for (Sign sign : Window->tables().BaseRow)
        EXPECT_EQ(sign, Sign::One);
    Window->show();
    // Until the window is active no widget holds the focus, and focusWidget would return null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    EXPECT_EQ(QApplication::focusWidget(), control("Command1"));
    EXPECT_TRUE(control("Command4")->isHidden());
    EXPECT_THAT(folderEntries(), IsEmpty());
}

// ---- Focus order and layout ----

std::vector<std::string> focusOrder() {
    std::vector<std::string> order{"Command1"};
    for (const auto& name : numbered("HScroll", 1, 13))
        order.push_back(name);
    order.push_back("Command2");
    order.push_back("HScroll14");
    for (const auto& name : numbered("Check", 1, 14))
        order.push_back(name);
    for (const auto& name : numbered("Text", 1, 17))
        order.push_back(name);
    for (const auto& name : numbered("Text", 19, 39))
        order.push_back(name);
    // Text18 is out of its numeric place: Tab reaches it after Text39, as the last of the
    // percentage boxes.
    order.push_back("Text18");
    order.push_back("Command3");
    order.push_back("Command4");
    return order;
}

// Before the percentage boxes are made the chain goes from Check14 to Command3; once they
// are, they sit between the two.
TEST_F(WindowTest, FocusChainFollowsTheUsersTabOrder) {
    // Follows the chain from the start button until it comes round again. The chain holds hidden
    // widgets too, so Command4 is expected although it is not shown yet. The window is part of the
    // chain itself and is left out. The limit of 200 names, well above the 71 expected, ends a
    // walk that never gets back to its start.
    const auto walk = [this] {
        std::vector<std::string> walked;
        QWidget* start = Window->findChild<QWidget*>(QStringLiteral("Command1"));
        QWidget* widget = start;
        do {
            if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget != Window.get())
                walked.push_back(widget->objectName().toStdString());
            widget = widget->nextInFocusChain();
        } while (widget != start && walked.size() < 200);
        return walked;
    };
    std::vector<std::string> withoutBoxes = focusOrder();
    // The same order without the 39 percentage boxes, which leaves Check14 directly before
    // Command3.
    std::erase_if(withoutBoxes, [](const std::string& name) { return name.starts_with("Text"); });
    EXPECT_THAT(walk(), ElementsAreArray(withoutBoxes));
    tick("Check14");
    EXPECT_THAT(walk(), ElementsAreArray(focusOrder()));
}

TEST_F(WindowTest, TabSkipsHiddenControlsAndReachesTheScrollBars) {
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    std::vector<std::string> expected;
    for (const auto& name : focusOrder()) {
        // The grid is not ticked and nothing has run, so the percentage boxes and Command4 are
        // hidden and Tab must pass them by.
        if (!control(name)->isHidden())
            expected.push_back(name);
    }
    expected.push_back("Command1"); // round again
    std::vector<std::string> visited{QApplication::focusWidget()->objectName().toStdString()};
    // The list starts with the control that has the focus already, so there is one key press fewer
    // than there are names. Each press goes to the widget that holds the focus at that moment, as
    // a user's would.
    for (std::size_t step = 1; step < expected.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    EXPECT_THAT(visited, ElementsAreArray(expected));
}

// A keyboard user must see where the focus is: every control that takes it looks different
// while it holds it, from the first moment on (the start button, before any key), and the
// scroll bars too, which Qt's styles draw alike with and without the focus.
TEST_F(WindowTest, EveryControlThatTakesTheFocusShowsIt) {
    tick("Check14");   // shows the grid's boxes
    click("Command1"); // reveals Command4
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    ASSERT_EQ(QApplication::focusWidget(), control("Command1"));
    // Taken before any setFocus call, so that it holds what a user sees first. The loop compares
    // it with the unfocused button later on.
    const QImage startButtonAtStart = control("Command1")->grab().toImage();

    for (const std::string& name : focusOrder()) {
        QWidget* widget = control(name);
        // A hidden widget cannot take the focus. The tick and the click above are there so that
        // every name in the order is visible.
        ASSERT_TRUE(widget->isVisible()) << name;
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(widget->hasFocus()) << name;
        const QImage focused = widget->grab().toImage();
        // The focus has to move to another control for the second picture; the start button cannot
        // hand it to itself, so it goes to Command2 in that case.
        control(name == "Command1" ? "Command2" : "Command1")->setFocus(Qt::OtherFocusReason);
        const QImage unfocused = widget->grab().toImage();
        EXPECT_NE(focused, unfocused) << name << " shows no focus";
        if (name == "Command1") {
            EXPECT_NE(startButtonAtStart, unfocused) << "no focus shown at start";
        }
    }
}

struct GeometryCase {
    std::string Name;
    QRect Pixels;
};

// Positions are relative to the parent, in pixels, as x, y, width and height.
class GeometryTest : public WindowTest, public testing::WithParamInterface<GeometryCase> {};

TEST_P(GeometryTest, StandsWhereItsTwipsSay) {
    EXPECT_EQ(control(GetParam().Name)->geometry(), GetParam().Pixels);
}

// The matches are 24 pixels apart from y = 48 on: Check7 stands at 48 + 6 * 24 = 192 and Text39 at
// 48 + 12 * 24 = 336. The three boxes of a match are 24 pixels apart as well, so the third starts
// at 152 + 2 * 24 = 200.
INSTANTIATE_TEST_SUITE_P(Controls, GeometryTest,
                         testing::Values(GeometryCase{"HScroll1", {8, 48, 89, 17}},
                                         GeometryCase{"Label13", {104, 336, 17, 17}},
                                         GeometryCase{"Check7", {128, 192, 17, 17}},
                                         GeometryCase{"Text1", {152, 48, 25, 19}},
                                         GeometryCase{"Text39", {200, 336, 25, 19}},
                                         GeometryCase{"HScroll14", {208, 8, 161, 17}},
                                         GeometryCase{"Label19", {272, 136, 129, 105}},
                                         GeometryCase{"Coverage", {272, 244, 129, 33}},
                                         GeometryCase{"Command4", {264, 328, 145, 25}},
                                         GeometryCase{"enkelrad", {168, 360, 161, 17}},
                                         GeometryCase{"Command2", {8, 384, 401, 41}}),
                         [](const auto& info) { return info.param.Name; });

TEST_F(WindowTest, HasAFixedClientAreaOf6300By6570Twips) {
    // At 96 dots per inch a pixel is 15 twips: 6300 / 15 = 420 and 6570 / 15 = 438.
    EXPECT_EQ(Window->size(), QSize(420, 438));
    // Equal least and greatest sizes keep users from resizing the window, which matters because
    // the controls have fixed places.
    EXPECT_EQ(Window->minimumSize(), Window->maximumSize());
}

TEST_F(WindowTest, ControlsWithoutCaptionsHaveSwedishNames) {
    // Pairs of object name and spoken name. The percentage names follow from the box's number:
    // Text5 is the second box of match 2, hence X.
    const std::vector<std::pair<std::string, std::string>> names{
        {"HScroll1", "Tecken match 1"},
        {"HScroll13", "Tecken match 13"},
        {"Check1", "Lås match 1"},
        {"Check13", "Lås match 13"},
        {"Text1", "Match 1 procent för 1"},
        {"Text5", "Match 2 procent för X"},
        {"Text39", "Match 13 procent för 2"},
        {"HScroll14", "Antal rader"},
        {"Check14", "Styr tecken med procent"}};
    for (const auto& [name, accessible] : names)
        EXPECT_EQ(control(name)->accessibleName().toStdString(), accessible) << name;
}

// Desktop default fonts are larger than the face the layout was drawn for; no caption may be
// cut off, including the longest texts the labels show later.
TEST_F(WindowTest, EveryCaptionFitsItsFixedBox) {
    const QFontMetrics metrics(Window->font());
    // A label is listed once for each of the texts measured in it. The status line has to hold a
    // base row of the wide X signs as well as its fault messages.
    const std::vector<std::pair<std::string, std::string>> singleLines{
        {"Label15", "Hur många rader ska skapas (1-10000)?"},
        {"Label16", "Ange grundrad nedan"},
        {"Label20", "Skriv in procent per tecken"},
        {"Label14", "Raderna skapade. Grundraden:"},
        {"Label18", "10000"},
        {"enkelrad", "X X X X X X X X X X X X X"},
        {"enkelrad", "Antalet rader 1 - 10000"},
        {"enkelrad", "Filerna sparades inte"}};
    for (const auto& [name, text] : singleLines) {
        // contentsRect leaves out the label's frame and margins, so the text is held against the
        // room it really gets.
        EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(text)),
                  control(name)->contentsRect().width())
            << name << ": " << text;
    }
    for (const std::string name : {"Label17", "Label19"}) {
        auto* label = control<QLabel>(name);
        // The height of 9999 is only a bound that the wrapped text does not reach, so the result
        // is the height it needs at the label's width.
        const QRect needed = metrics.boundingRect(QRect(0, 0, label->contentsRect().width(), 9999),
                                                  Qt::TextWordWrap, label->text());
        EXPECT_LE(needed.height(), label->contentsRect().height()) << name;
    }
    // The coverage label's texts for every number of locks, with row counts short and long,
    // near the counts of rows that exist, and of one repeated digit, whichever digit is widest:
    // each line in its width, two lines in its height.
    auto* coverage = control<QLabel>("Coverage");
    const QRect coverageBox = coverage->contentsRect();
    // Collects the row counts to try: all short ones, the largest ones, repeated digits, and those
    // next to each limit. A number that appears twice costs time but changes nothing.
    std::vector<int> rowCounts;
    for (int rows = 1; rows < 100; ++rows)
        rowCounts.push_back(rows);
    for (int rows = 9900; rows <= MaxRowCount; ++rows)
        rowCounts.push_back(rows);
    for (int digit = 1; digit <= 9; ++digit)
        rowCounts.push_back(1111 * digit);
    for (int locks = 0; locks <= 6; ++locks) {
        // With six locks this adds 127, 128 and 129, and with five 1023, 1024 and 1025: just
        // below, at and just above the point where the text turns to "Bara". Without locks 219648
        // rows exist, more than can be asked for, so those are skipped.
        const auto possible = static_cast<int>(possibleRows(locks));
        for (int rows : {possible - 1, possible, possible + 1}) {
            if (rows <= MaxRowCount)
                rowCounts.push_back(rows);
        }
    }
    int widest = 0;
    std::string widestLine;
    // Goes one lock further than the loop above, to take in the message for too many locks.
    for (int locks = 0; locks <= 7; ++locks) {
        for (int rows : rowCounts) {
            const CoverageText text = coverageText(rows, locks);
            for (const std::string& line : {text.First, text.Second}) {
                const int width = metrics.horizontalAdvance(QString::fromStdString(line));
                if (width > widest) {
                    widest = width;
                    widestLine = line;
                }
            }
        }
    }
    // Only the widest of all lines is held against the box: if it fits, so do the others, and a
    // failure names the line to look at.
    EXPECT_LE(widest, coverageBox.width()) << widestLine;
    // The label still shows its start text, which has two lines, so this measures the height of
    // both together.
    const QRect twoLines = metrics.boundingRect(QRect(0, 0, coverageBox.width(), 9999),
                                                Qt::TextWordWrap, coverage->text());
    EXPECT_LE(twoLines.height(), coverageBox.height());
    for (const std::string name : {"Command1", "Command4"}) {
        auto* button = control<QPushButton>(name);
        EXPECT_LT(metrics.horizontalAdvance(button->text()), button->width()) << name;
    }
    // Text could be made to fit by shrinking the font without end; this sets the least size that
    // still counts as readable.
    EXPECT_GE(Window->font().pointSizeF(), 6.0);
}

// The coverage label follows the slider and every lock box at once, whatever moved them.
TEST_F(WindowTest, CoverageFollowsTheSliderAndTheLocks) {
    // Reads the label afresh at each call, so the checks below follow one window through a chain
    // of changes. Each step builds on the locks and the row count left by those before it.
    const auto coverage = [this] { return shownValue(control("Coverage")); };
    setValue("HScroll14", 10000);
    // 10000 / 219648 is 4.5527 percent, shown with two decimals and a decimal comma.
    EXPECT_EQ(coverage(), "Täckning: 4,55 %\n10000 av 219648 rader");
    // Locks matches 2, 4, 6, 8 and 10, which leaves 1024 rows. The 10000 still asked for are more
    // than that, so the label tells how many exist.
    for (int match = 1; match <= 5; ++match)
        tick("Check" + std::to_string(match * 2));
    EXPECT_EQ(coverage(), "Täckning: 100 %\nBara 1024 rader finns");
    // Home takes the slider to its least value, 1, by the keyboard rather than by setValue. 1 /
    // 1024 is 0.098 percent, rounded to 0,10.
    QTest::keyClick(control("HScroll14"), Qt::Key_Home);
    EXPECT_EQ(coverage(), "Täckning: 0,10 %\n1 av 1024 rader");
    // The sixth lock brings the rows down to 128, which the next line asks for exactly: full
    // coverage, but without the word "Bara".
    tick("Check13");
    setValue("HScroll14", 128);
    EXPECT_EQ(coverage(), "Täckning: 100 %\n128 av 128 rader");
    // The seventh lock, set by a click this time. The figures give way to the same text that a run
    // refused for its locks shows.
    control<QCheckBox>("Check1")->click();
    EXPECT_EQ(coverage(), "Max sex låsta matcher");
    control<QCheckBox>("Check1")->setCheckState(Qt::PartiallyChecked); // greyed is no lock
    EXPECT_EQ(coverage(), "Täckning: 100 %\n128 av 128 rader");
    // Back to the five locks set first: 128 of 1024 rows is 12.50 percent.
    tick("Check1", false);
    tick("Check13", false);
    EXPECT_EQ(coverage(), "Täckning: 12,50 %\n128 av 1024 rader");

    EXPECT_EQ(control("Coverage")->focusPolicy(), Qt::NoFocus);
    // Moving the slider and the locks updates the label and nothing else: no dialog opens and no
    // file appears.
    EXPECT_THAT(Script.Shown, IsEmpty());
    EXPECT_THAT(folderEntries(), IsEmpty());
}

// ---- Keyboard on the selectors and the slider ----

struct KeyCase {
    std::string Name;
    std::string Control;
    std::vector<Qt::Key> Keys;
    // The label that shows the result, which is not the control that gets the keys.
    std::string Display;
    std::string Shows;
};

class KeyTest : public WindowTest, public testing::WithParamInterface<KeyCase> {};

// The keys are sent straight to the named control, so the window need not be shown nor the control
// have the focus.
TEST_P(KeyTest, MovesTheControlAndItsDisplay) {
    for (Qt::Key key : GetParam().Keys)
        QTest::keyClick(control(GetParam().Control), key);
    EXPECT_EQ(shownValue(control(GetParam().Display)), GetParam().Shows);
}

// A selector has the three positions 1, X and 2, so a third Right must leave it at 2 and not wrap
// round. The slider starts at 1 and moves by one row a key, so two presses give 3.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    testing::Values(
        KeyCase{"SelectorRightOnce", "HScroll1", {Qt::Key_Right}, "Label1", "X"},
        KeyCase{"SelectorRightTwice", "HScroll1", {Qt::Key_Right, Qt::Key_Right}, "Label1", "2"},
        KeyCase{"SelectorStopsAtItsRightEnd",
                "HScroll1",
                {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right},
                "Label1",
                "2"},
        KeyCase{"SelectorStopsAtItsLeftEnd", "HScroll9", {Qt::Key_Left}, "Label9", "1"},
        KeyCase{
            "SelectorLeftFromTheRightEnd", "HScroll9", {Qt::Key_End, Qt::Key_Left}, "Label9", "X"},
        KeyCase{"SliderRight", "HScroll14", {Qt::Key_Right, Qt::Key_Right}, "Label18", "3"},
        KeyCase{"SliderToItsRightEnd", "HScroll14", {Qt::Key_End}, "Label18", "10000"}),
    [](const auto& info) { return info.param.Name; });

// ---- Quit ----

class QuitTest : public WindowTest,
                 public testing::WithParamInterface<std::pair<std::string, bool>> {};

// The flag picks the way out: true presses the quit button, false closes the window as its title
// bar would. Both must end the same way.
TEST_P(QuitTest, EndsWithoutAskingOrWriting) {
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    if (GetParam().second)
        click("Command2");
    else
        EXPECT_TRUE(Window->close());
    EXPECT_FALSE(Window->isVisible());
    EXPECT_THAT(Script.Shown, IsEmpty());
    EXPECT_THAT(folderEntries(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitTest,
                         testing::Values(std::pair<std::string, bool>{"Avsluta", true},
                                         std::pair<std::string, bool>{"ClosingTheWindow", false}),
                         [](const auto& info) { return info.param.first; });

// ---- Runs ----

TEST_F(WindowTest, SpaceBarAtStartRunsTheDefaultsAndWritesThreeFiles) {
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    // The key goes to whatever has the focus, so this passes only if the start button has it from
    // the beginning.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);

    EXPECT_THAT(Script.Shown, IsEmpty());
    EXPECT_EQ(shownValue(control("enkelrad")), AllOnes);
    EXPECT_FALSE(control("enkelrad")->isHidden());
    EXPECT_FALSE(control("Label14")->isHidden());
    EXPECT_FALSE(control("Command4")->isHidden());
    const std::string date = todayText();
    // The list is exact, so a fourth file would fail the test. The names are in sorted order, in
    // which the digits of the date come before letters.
    EXPECT_THAT(folderEntries(),
                ElementsAre("Quorbel_" + date + ".txt", "Quorbel_rapport_" + date + ".txt",
                            "Quorbel_ratta.txt"));
    // The first line of the rows file is the number of rows, here the slider's default of 1.
    EXPECT_THAT(fileBytes("Quorbel_ratta.txt"), StartsWith("1\r\n"));
}

TEST_F(WindowTest, RunWritesTheRowCountOfTheSliderAndKeepsTheControls) {
    setValue("HScroll14", 250);
    // Position 1 of a selector is X, so the third sign of the base row changes. The match is
    // locked as well, to see that the run leaves the tick in place.
    setValue("HScroll3", 1);
    tick("Check3");
    click("Command1");
    EXPECT_THAT(Script.Shown, IsEmpty());
    EXPECT_EQ(shownValue(control("enkelrad")), "1 1 X 1 1 1 1 1 1 1 1 1 1");
    EXPECT_THAT(fileBytes("Quorbel_ratta.txt"), StartsWith("250\r\n"));
    EXPECT_EQ(shownValue(control("HScroll14")), "250");
    EXPECT_EQ(shownValue(control("Label3")), "X");
    EXPECT_EQ(shownValue(control("Check3")), "1");
}

// Declared ahead because the two types need each other: a case holds a function that takes the
// fixture, and the fixture takes the case as its parameter.
class RefusedRunTest;

struct RefusedCase {
    std::string Name;
    // Brings the window into the faulty state before the run.
    std::function<void(RefusedRunTest&)> Set;
    std::string Message;
    // What the status line shows, while Message is the text of the dialog.
    std::string Caption;
};

class RefusedRunTest : public WindowTest, public testing::WithParamInterface<RefusedCase> {
public:
    // Gives the cases access to the fixture's helpers.
    using WindowTest::setText;
    using WindowTest::tick;
};

// Starts the run twice from the same state: the second must be refused with the same message, so a
// refusal may not clear the fault or let the next run through.
TEST_P(RefusedRunTest, FailsEveryTimeWritesNothingAndStillRevealsTheCheck) {
    GetParam().Set(*this);
    click("Command1");
    click("Command1");
    EXPECT_THAT(shownTexts(), ElementsAre(GetParam().Message, GetParam().Message));
    EXPECT_EQ(shownValue(control("enkelrad")), GetParam().Caption);
    EXPECT_FALSE(control("enkelrad")->isHidden());
    EXPECT_FALSE(control("Command4")->isHidden());
    // No run has succeeded in this window, so the label that announces finished rows must not have
    // appeared.
    EXPECT_TRUE(control("Label14")->isHidden());
    EXPECT_THAT(folderEntries(), IsEmpty());

    setValue("HScroll1", 2); // a later sign change leaves the status line alone
    EXPECT_EQ(shownValue(control("enkelrad")), GetParam().Caption);
}

const std::string PercentMessage = "OBS! Du har fel i procent";
const std::string PercentCaption = "Du har fel i procent";

INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedRunTest,
    testing::Values(
        RefusedCase{"PercentAboveHundred",
                    [](RefusedRunTest& test) { test.setText("Text1", "101"); }, PercentMessage,
                    PercentCaption},
        // Under the Swedish locale of these tests "100.5" would read 100 through strtod.
        RefusedCase{"HalfAboveHundredWithDecimalPoint",
                    [](RefusedRunTest& test) { test.setText("Text1", "100.5"); }, PercentMessage,
                    PercentCaption},
        RefusedCase{"OutOfRangeLeftInHiddenGrid",
                    [](RefusedRunTest& test) {
                        // The grid is shown, filled in and hidden again. Text20 is the X box of
                        // match 7, and its -1 must still stop the run although nobody can see it.
                        test.tick("Check14");
                        test.setText("Text20", "-1");
                        test.tick("Check14", false);
                    },
                    PercentMessage, PercentCaption},
        RefusedCase{"SevenLocks",
                    [](RefusedRunTest& test) {
                        // One lock more than the six a run accepts.
                        for (int match = 1; match <= 7; ++match)
                            test.tick("Check" + std::to_string(match));
                    },
                    "OBS! Du har fler än sex låsta matcher", "Max sex låsta matcher"}),
    [](const auto& info) { return info.param.Name; });

TEST_F(WindowTest, DecimalPercentagesPassUnderTheSwedishLocale) {
    // Under a locale with a decimal point this test would pass whichever way the numbers are read,
    // and so would prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the tests expect sv_SE.UTF-8";
    // The three add up to 100. Read by the rules of the comma locale each would stop at the point,
    // giving 33 + 33 + 33 = 99, and the run would be refused.
    setText("Text1", "33.3");
    setText("Text2", "33.3");
    setText("Text3", "33.4");
    click("Command1");
    EXPECT_THAT(Script.Shown, IsEmpty());
    EXPECT_EQ(shownValue(control("enkelrad")), AllOnes);
}

TEST_F(WindowTest, FailingRunAfterASuccessfulOneKeepsLabel14AndTheFilesOnDisk) {
    click("Command1");
    // Kept to compare with the file after the refused run, which must not touch it.
    const std::string rows = fileBytes("Quorbel_ratta.txt");
    setValue("HScroll2", 1);
    EXPECT_EQ(shownValue(control("enkelrad")), AllOnes); // keeps what the last run wrote
    // The other two boxes of match 1 hold 0, so the sum is 50 and the run is refused.
    setText("Text1", "50");
    click("Command1");
    EXPECT_THAT(shownTexts(), ElementsAre(PercentMessage));
    EXPECT_EQ(shownValue(control("enkelrad")), PercentCaption);
    // Unlike a window whose first run is refused, this one has rows on disk from the earlier run,
    // so the label stays.
    EXPECT_FALSE(control("Label14")->isHidden());
    EXPECT_EQ(fileBytes("Quorbel_ratta.txt"), rows);
}

TEST_F(WindowTest, CutShortRunTellsTheCountItWritesAndKeepsTheNumberAskedFor) {
    for (int match = 1; match <= 6; ++match)
        tick("Check" + std::to_string(match));
    // More than the 128 rows that six locks leave, so the run has to stop early.
    setValue("HScroll14", 200);
    click("Command1");
    ASSERT_EQ(Script.Shown.size(), 1U);
    const std::string start = "Vi klarar inte av att skapa fler nya rader så vi avbryter skapandet "
                              "nu. Dock är filen klar att lämnas in. Antal rader blev";
    const std::string& message = Script.Shown[0].Text;
    // Must hold before the count is cut out below. One character stands between this text and the
    // number and one after it, and the slice drops both: a tail of five characters leaves a count
    // of three digits.
    ASSERT_THAT(message, StartsWith(start));
    // Only 2^7 = 128 rows exist with six locks; the last few may not turn up in time.
    const std::string count = message.substr(start.size() + 1, message.size() - start.size() - 2);
    EXPECT_LE(std::stoi(count), 128);
    EXPECT_GT(std::stoi(count), 100);
    // The dialog and the first line of the file must name the same count, not the 200 asked for.
    EXPECT_THAT(fileBytes("Quorbel_ratta.txt"), StartsWith(count + "\r\n"));
    EXPECT_EQ(shownValue(control("HScroll14")), "200");
    EXPECT_EQ(shownValue(control("Label18")), "200");
}

TEST_F(WindowTest, FailedSaveIsReportedStopsClaimingTheRowsAndTheWindowStaysUsable) {
    click("Command1");
    // The label has to be up first, or finding it hidden after the failed save would show nothing.
    ASSERT_FALSE(control("Label14")->isHidden());
    std::filesystem::remove(Folder / "Quorbel_ratta.txt");
    // A directory with the file's name makes the write fail on any system, with no need to change
    // access rights.
    std::filesystem::create_directory(Folder / "Quorbel_ratta.txt");
    click("Command1");
    ASSERT_EQ(Script.Shown.size(), 1U);
    EXPECT_THAT(Script.Shown[0].Text, StartsWith("Kunde inte skriva filen Quorbel_ratta.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(Folder / "Quorbel_ratta.txt"));
    // Neither "Raderna skapade. Grundraden:" nor the base row stays up after the failure.
    EXPECT_TRUE(control("Label14")->isHidden());
    EXPECT_FALSE(control("enkelrad")->isHidden());
    EXPECT_EQ(shownValue(control("enkelrad")), "Filerna sparades inte");

    // Clears the way again. The run that follows uses another sign, so the status line proves that
    // its text is new and not left over from the first run.
    std::filesystem::remove(Folder / "Quorbel_ratta.txt");
    setValue("HScroll1", 1);
    click("Command1");
    // Still the one message from the failed save: the good run added none.
    EXPECT_EQ(Script.Shown.size(), 1U);
    EXPECT_FALSE(control("Label14")->isHidden());
    EXPECT_EQ(shownValue(control("enkelrad")), "X 1 1 1 1 1 1 1 1 1 1 1 1");
    EXPECT_EQ(folderEntries().size(), 3U);
}

// ---- Grading and the duplicate check ----

const std::string ThreeRows = "3\r\n1X21X211X2X12\r\n2X11X211X2X12\r\n1X21X2X1X2X12\r\n";
// Only the beginning of the message, so the tests that use it compare with StartsWith.
const std::string MissingFile = "Hittar inte filen Quorbel_ratta.txt";

struct GradingCase {
    std::string Name;
    std::string RowsFile; // empty: no rows file at all
    // No value stands for a cancelled box.
    std::optional<std::string> Answer;
    // Whether the question for the right row is expected at all; it also decides how many dialogs
    // are counted.
    bool Asked;
    testing::Matcher<std::string> Message;
    bool ResultFile;
};

class GradingTest : public WindowTest, public testing::WithParamInterface<GradingCase> {};

TEST_P(GradingTest, AsksOnlyAfterReadingTheRowsAndShowsOneMessage) {
    const GradingCase& grading = GetParam();
    if (!grading.RowsFile.empty())
        writeFile("Quorbel_ratta.txt", grading.RowsFile);
    // Queued in every case, even where no question may come: an answer has to be ready in case the
    // window asks after all, and the count of dialogs then shows it.
    Script.Answers.push_back(grading.Answer);
    click("Command3");

    ASSERT_EQ(Script.Shown.size(), grading.Asked ? 2U : 1U);
    if (grading.Asked) {
        EXPECT_TRUE(Script.Shown[0].AskedForText);
        EXPECT_EQ(Script.Shown[0].Title, "Mata in rätt rad");
        EXPECT_EQ(Script.Shown[0].Text, "Ange rätt rad Exempel/ 111xxx2221111");
    }
    // The last dialog is the result in both cases, whether or not a question came before it.
    EXPECT_FALSE(Script.Shown.back().AskedForText);
    EXPECT_THAT(Script.Shown.back().Text, grading.Message);
    EXPECT_EQ(std::filesystem::exists(Folder / ("Quorbel_antal_ratt_" + todayText() + ".txt")),
              grading.ResultFile);
}

// Ends with a space, and the text for 13 right starts with another: the two spaces in a row belong
// to the message as expected.
const std::string GradedStart = "Har läst in filen Quorbel_ratta.txt samt rättat klart och skapat "
                                "en fil som heter Quorbel_antal_ratt_<datum>.txt och bästa "
                                "rad/erna gav dig ";

// The small x must count as X, since the typed row is then the second of the file. Thirteen times
// 2 matches each of the three rows in exactly four places, which gives 4 as the best result
// without a full row.
INSTANTIATE_TEST_SUITE_P(
    Answers, GradingTest,
    testing::Values(GradingCase{"MissingRowsFileAsksNothing", "", "1X21X211X2X12", false,
                                StartsWith(MissingFile), false},
                    GradingCase{"CancelledBox", ThreeRows, std::nullopt, true,
                                Eq("Ej rätt antal tecken, fel inmatning!"), false},
                    GradingCase{
                        "WrongSign", ThreeRows, "1X21X211X2X1A", true,
                        Eq("Fel inmatat tecken. Endast 1, X eller 2 ska anges. Skriv exempelvis "
                           "111xxx222xx22"),
                        false},
                    GradingCase{"StoredRowWithSmallX", ThreeRows, "2x11X211X2X12", true,
                                Eq(GradedStart + " 13 rätt!!!! Grattis!!!!"), true},
                    GradingCase{"NoRowAllRight", ThreeRows, "2222222222222", true,
                                Eq(GradedStart + "en eller flera  4 rätt."), true}),
    [](const auto& info) { return info.param.Name; });

struct DuplicateCase {
    std::string Name;
    std::string RowsFile;
    testing::Matcher<std::string> Message;
};

class DuplicateTest : public WindowTest, public testing::WithParamInterface<DuplicateCase> {};

TEST_P(DuplicateTest, ShowsOneMessageAfterAFailedRunRevealedTheButton) {
    // The first match then adds up to 0 instead of 100.
    setText("Text1", "0"); // a refused run reveals the button and writes nothing
    click("Command1");
    // Drops the message of the refused run, so that the count below is that of the check alone.
    Script.Shown.clear();
    if (!GetParam().RowsFile.empty())
        writeFile("Quorbel_ratta.txt", GetParam().RowsFile);
    click("Command4");
    ASSERT_EQ(Script.Shown.size(), 1U);
    EXPECT_THAT(Script.Shown[0].Text, GetParam().Message);
    // The check only reads: the folder holds the rows file if the case wrote one, and nothing
    // else.
    EXPECT_EQ(folderEntries().size(), GetParam().RowsFile.empty() ? 0U : 1U);
}

// In the last case rows 2 and 5 are equal, and the message names the earlier one. The count on the
// first line is not a row, so numbering starts on the line after it.
INSTANTIATE_TEST_SUITE_P(
    RowsFiles, DuplicateTest,
    testing::Values(DuplicateCase{"MissingRowsFile", "", StartsWith(MissingFile)},
                    DuplicateCase{"AllDistinct", ThreeRows,
                                  Eq("Du har inga dublett rader och detta är som det ska vara.")},
                    DuplicateCase{
                        "RowsTwoAndFiveEqual",
                        "5\r\n1111111111111\r\n1X21X211X2X12\r\n2222222222222\r\nXXXXXXXXXXXXX\r\n"
                        "1X21X211X2X12\r\n",
                        Eq("Du har fler än 1 av samma rad se rad  2. En bugg i programmet. "
                           "Rättning kommer i nästa version.")}),
    [](const auto& info) { return info.param.Name; });

TEST_F(WindowTest, RowsOfARunAreUniqueAndGradeAgainstTheirOwnRow) {
    setValue("HScroll14", 500);
    click("Command1");
    click("Command4");
    const std::string rows = fileBytes("Quorbel_ratta.txt");
    // Skips the count and its line end: after "500" and the two characters CR and LF the row
    // starts at position 5 and is 13 signs long.
    const std::string firstRow = rows.substr(rows.find("\r\n") + 2, 13);
    // Has to be queued before the click, which asks for it at once. A row of the file itself must
    // come out with all 13 right.
    Script.Answers.push_back(firstRow);
    click("Command3");
    // The question is recorded as a dialog too, so two clicks give three texts, in the order they
    // were shown.
    EXPECT_THAT(shownTexts(),
                ElementsAre("Du har inga dublett rader och detta är som det ska vara.",
                            "Ange rätt rad Exempel/ 111xxx2221111",
                            GradedStart + " 13 rätt!!!! Grattis!!!!"));
}

} // namespace
} // namespace quorbel::test
