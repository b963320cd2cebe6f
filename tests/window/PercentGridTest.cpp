/*
 * Drives a real main window through its controls and checks when the percent grid's boxes are
 * made, shown and rewritten. Check14 shows or hides the grid, and each HScroll selector moves one
 * match between 1, X and 2. While the grid is hidden, a move writes 100 into the chosen box of
 * that match and 0 into the other two; while it is shown, the texts stay. The tests compare
 * snapshots from everything(), which itself makes the boxes, so a test about their creation must
 * not call it first.
 */
#include "WindowTestSupport.h"

#include <gmock/gmock.h>

#include <map>

namespace quorbel::test {
namespace {

std::vector<std::string> gridNames() {
    std::vector<std::string> names{"Label20"};
    for (const auto& name : numbered("Text", 1, 39))
        names.push_back(name);
    return names;
}

// Every control's shown value, to prove that an action touched nothing else. The grid's
// boxes are made first, so that their texts are among the values.
std::map<std::string, std::string> everything(MainWindow& window) {
    window.percentBox(0);
    std::map<std::string, std::string> values;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        // The map is keyed by object name, so unnamed widgets would all overwrite one another
        // under the empty key.
        if (!widget->objectName().isEmpty())
            values[widget->objectName().toStdString()] = shownValue(widget);
    }
    return values;
}

class GridTest : public WindowTest {};

TEST_F(GridTest, SwitchShowsAndHidesTheGridWithoutTouchingATextOrTheSigns) {
    setText("Text4", "50");
    // Taken while Check14 is unticked; the test unticks it again before the second snapshot, since
    // its own state may be among the values compared.
    const auto before = everything(*Window);
    tick("Check14");
    // isHidden() reads the widget's own flag, whereas isVisible() would also be false whenever the
    // window itself is not on screen.
    for (const auto& name : gridNames())
        EXPECT_FALSE(control(name)->isHidden()) << name;
    tick("Check14", false);
    for (const auto& name : gridNames())
        EXPECT_TRUE(control(name)->isHidden()) << name;
    auto after = everything(*Window);
    EXPECT_EQ(after, before);
}

// The boxes are made when the grid is first shown; until then the follow rule keeps their
// texts, and the boxes start with them, in their place in the focus order.
TEST_F(GridTest, BoxesMadeWhenFirstShownStartWithTheTextsTheyFollowed) {
    // Selector 2 at value 2 picks the third box of match 2, Text6; selector 5 at value 1 picks the
    // middle one of Text13 to Text15, Text14. The untouched matches 1, 3 and 4 keep 100 in their
    // first box.
    setValue("HScroll2", 2);
    setValue("HScroll5", 1);
    ASSERT_EQ(Window->findChild<QLineEdit*>(QStringLiteral("Text4")), nullptr)
        << "the boxes were made before the grid was shown";
    tick("Check14");
    const std::vector<std::string> texts{"100", "0",   "0", "0", "0", "100", "100", "0",
                                         "0",   "100", "0", "0", "0", "100", "0"};
    const std::vector<std::string> boxes = numbered("Text", 1, 15);
    for (std::size_t box = 0; box < boxes.size(); ++box) {
        EXPECT_EQ(shownValue(control(boxes[box])), texts[box]) << boxes[box];
        EXPECT_FALSE(control(boxes[box])->isHidden()) << boxes[box];
    }
    EXPECT_EQ(control("Check14")->nextInFocusChain(), control("Text1"));
    // Command3 follows Text18 directly, so the 39 boxes are not one unbroken run in the focus
    // order, although they are among the window's children.
    EXPECT_EQ(control("Text18")->nextInFocusChain(), control("Command3"));
    // Among the window's controls, as a screen reader lists them, the boxes sit where they
    // always have: after the heading, before Label17.
    const auto place = [this](const std::string& name) {
        return Window->children().indexOf(static_cast<QObject*>(control(name)));
    };
    EXPECT_EQ(place("Text1"), place("Label20") + 1);
    EXPECT_EQ(place("Text39"), place("Text1") + 38);
    EXPECT_EQ(place("Label17"), place("Text39") + 1);
}

struct FollowCase {
    std::string Name;
    bool GridShownWhileTyping;
    bool GridShownWhileMoving;
    std::vector<std::string> Typed; // into the match's three boxes first, if any
    int Match;
    // Must not be empty, because the expected selector value is taken from back().
    std::vector<int> Moves; // the selector's values, in turn
    std::string Label;
    Sign BaseSign;
    // Needs three entries, one for each box of the match.
    std::vector<std::string> Texts;
};

class FollowTest : public WindowTest, public testing::WithParamInterface<FollowCase> {};

TEST_P(FollowTest, SelectorSetsItsLabelBaseRowAndOnlyItsOwnBoxes) {
    const FollowCase& follow = GetParam();
    const std::string number = std::to_string(follow.Match);
    // Three boxes a match, counted from 1: match 5 has Text13 to Text15, match 13 has Text37 to
    // Text39.
    const std::vector<std::string> boxes = numbered("Text", 3 * follow.Match - 2, 3 * follow.Match);
    tick("Check14", follow.GridShownWhileTyping);
    for (std::size_t box = 0; box < follow.Typed.size(); ++box)
        setText(boxes[box], follow.Typed[box]);
    tick("Check14", follow.GridShownWhileMoving);
    // Taken after the typing and the switch, so that any difference found later comes from the
    // selector's moves alone.
    auto expected = everything(*Window);

    for (int value : follow.Moves)
        setValue("HScroll" + number, value);

    expected["HScroll" + number] = std::to_string(follow.Moves.back());
    expected["Label" + number] = follow.Label;
    for (std::size_t box = 0; box < boxes.size(); ++box)
        expected[boxes[box]] = follow.Texts[box];
    EXPECT_EQ(everything(*Window), expected);
    // Match counts from 1 but BaseRow from 0, so match 13 reads index 12.
    EXPECT_EQ(Window->tables().BaseRow[follow.Match - 1], follow.BaseSign);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FollowTest,
    testing::Values(
        FollowCase{"Match5RightEndGridHidden",
                   false,
                   false,
                   {},
                   5,
                   {2},
                   "2",
                   Sign::Two,
                   {"0", "0", "100"}},
        FollowCase{
            "Match13MiddleGridHidden", false, false, {}, 13, {1}, "X", Sign::X, {"0", "100", "0"}},
        FollowCase{"Match1BackToTheLeftEnd",
                   false,
                   false,
                   {},
                   1,
                   {2, 0},
                   "1",
                   Sign::One,
                   {"100", "0", "0"}},
        FollowCase{"Match2GridShownKeepsTypedTexts",
                   true,
                   true,
                   {"50", "30", "20"},
                   2,
                   {1},
                   "X",
                   Sign::X,
                   {"50", "30", "20"}},
        FollowCase{"Match2GridHiddenAgainOverwritesTypedTexts",
                   true,
                   false,
                   {"50", "30", "20"},
                   2,
                   {2},
                   "2",
                   Sign::Two,
                   {"0", "0", "100"}}),
    [](const auto& info) { return info.param.Name; });

} // namespace
} // namespace quorbel::test
