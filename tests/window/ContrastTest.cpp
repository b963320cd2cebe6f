// Focus marks and the controls' edges stand out from what surrounds them by at least 3:1,
// the least contrast by which people with low vision still make out a control's parts, in
// the desktop's light palette and in a dark one. Measured on pictures of the whole window,
// so that a neighbour drawn over a control counts as users see it.
#include "WindowTestSupport.h"

#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest/QTest>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorbel::test {
namespace {

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double luminance(QColor color) {
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

double contrast(QColor one, QColor other) {
    const double a = luminance(one);
    const double b = luminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

TEST(ContrastRatio, MatchesTheGuidelinesFigures) {
    EXPECT_NEAR(contrast(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrast(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
    EXPECT_NEAR(contrast(QColor(0x8b, 0xa3, 0xb2), QColor(0xef, 0xef, 0xef)), 2.3, 0.05);
}

// A dark palette as desktops give it: the colours of the lock box the users could not see.
QPalette darkPalette() {
    QPalette dark;
    const QColor window(0x32, 0x32, 0x32);
    const QColor field(0x24, 0x24, 0x24);
    const QColor text(0xee, 0xee, 0xee);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, field);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::Light, window.lighter(150));
    dark.setColor(QPalette::Midlight, window.lighter(125));
    dark.setColor(QPalette::Mid, window.darker(120));
    dark.setColor(QPalette::Dark, window.darker(150));
    dark.setColor(QPalette::Shadow, Qt::black);
    dark.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    return dark;
}

struct PaletteCase {
    std::string Name;
    std::function<QPalette()> Make;
};

class ContrastTest : public WindowTest, public testing::WithParamInterface<PaletteCase> {
protected:
    void SetUp() override {
        Previous = QApplication::palette();
        QApplication::setPalette(GetParam().Make());
        WindowTest::SetUp();
        tick("Check14");   // shows the percentage boxes
        click("Command1"); // shows Command4
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    }
    void TearDown() override {
        WindowTest::TearDown();
        QApplication::setPalette(Previous);
    }

    QImage pictureWithFocusOn(const std::string& name) {
        control(name)->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        return Window->grab().toImage();
    }

    QPalette Previous;
};

// The share of positions along each side of box where some pixel within reach of its edge,
// inside or outside, differs from the picture without the focus by at least 3:1.
std::array<double, 4> markedShareBySide(const QImage& focused, const QImage& unfocused, QRect box,
                                        int reach) {
    const auto marked = [&](int x, int y) {
        return contrast(focused.pixelColor(x, y), unfocused.pixelColor(x, y)) >= 3.0;
    };
    const auto across = [&](auto&& pixelAt) {
        for (int d = -reach; d <= reach; ++d) {
            if (pixelAt(d))
                return true;
        }
        return false;
    };
    std::array<int, 4> hits{};
    for (int x = box.left(); x <= box.right(); ++x) {
        hits[0] += across([&](int d) { return marked(x, box.top() + d); });
        hits[1] += across([&](int d) { return marked(x, box.bottom() + d); });
    }
    for (int y = box.top(); y <= box.bottom(); ++y) {
        hits[2] += across([&](int d) { return marked(box.left() + d, y); });
        hits[3] += across([&](int d) { return marked(box.right() + d, y); });
    }
    return {double(hits[0]) / box.width(), double(hits[1]) / box.width(),
            double(hits[2]) / box.height(), double(hits[3]) / box.height()};
}

// Every kind of control that takes the focus, and those whose neighbour overlaps them: the
// start button and "Rätta" have the next button one pixel over their lower edge, the
// percentage boxes the next box over their right edge.
TEST_P(ContrastTest, FocusMarksStandOutOnEverySide) {
    for (const std::string name : {"Command1", "Command3", "Command4", "Command2", "HScroll1",
                                   "HScroll14", "Check1", "Check14", "Text1", "Text2"}) {
        const QImage focused = pictureWithFocusOn(name);
        const QImage unfocused = pictureWithFocusOn("HScroll7");
        const QRect box = control(name)->geometry();
        const auto shares = markedShareBySide(focused, unfocused, box, 4);
        const char* sides[] = {"top", "bottom", "left", "right"};
        for (int side = 0; side < 4; ++side) {
            EXPECT_GE(shares[side], 0.9) << name << "'s " << sides[side] << " side";
        }
    }
}

// An unticked lock box's edge against the window round it.
TEST_P(ContrastTest, LockBoxEdgesStandOut) {
    control("Command2")->setFocus(Qt::TabFocusReason);
    for (const std::string name : {"Check1", "Check13", "Check14"}) {
        auto* box = control<QCheckBox>(name);
        tick(name, false);
        QApplication::processEvents();
        const QImage shown = Window->grab().toImage();
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()
                                    ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                                    .translated(box->pos());
        int edge = 0;
        int clear = 0;
        const auto check = [&](QPoint onEdge, QPoint outside) {
            ++edge;
            clear += contrast(shown.pixelColor(onEdge), shown.pixelColor(outside)) >= 3.0;
        };
        for (int x = indicator.left() + 1; x < indicator.right(); ++x) {
            check({x, indicator.top()}, {x, indicator.top() - 1});
            check({x, indicator.bottom()}, {x, indicator.bottom() + 1});
        }
        for (int y = indicator.top() + 1; y < indicator.bottom(); ++y) {
            check({indicator.left(), y}, {indicator.left() - 1, y});
            check({indicator.right(), y}, {indicator.right() + 1, y});
        }
        EXPECT_GE(double(clear) / edge, 0.9) << name;
    }
}

// At each position along each side of box, the strongest contrast between the pixel just
// outside it and any of the depth pixels of its rim there: the rim holds the control's edge,
// and where a neighbour overlaps a side, the neighbour's edge that users see in its place.
// The corners, as for the lock boxes, belong to neither side: there the pixel just outside
// may be the neighbour's edge itself.
std::array<std::vector<double>, 4> edgeContrastBySide(const QImage& shown, QRect box, int depth) {
    const auto strongest = [&](QPoint outside, QPoint inward) {
        double best = 0;
        for (int d = 0; d < depth; ++d)
            best = std::max(best, contrast(shown.pixelColor(outside),
                                           shown.pixelColor(outside + inward * (d + 1))));
        return best;
    };
    std::array<std::vector<double>, 4> sides;
    for (int x = box.left() + 1; x < box.right(); ++x) {
        sides[0].push_back(strongest({x, box.top() - 1}, {0, 1}));
        sides[1].push_back(strongest({x, box.bottom() + 1}, {0, -1}));
    }
    for (int y = box.top() + 1; y < box.bottom(); ++y) {
        sides[2].push_back(strongest({box.left() - 1, y}, {1, 0}));
        sides[3].push_back(strongest({box.right() + 1, y}, {-1, 0}));
    }
    return sides;
}

struct EdgeCase {
    std::string Kind;
    std::vector<std::string> Names;
};

// Every control whose edge users must find, but the lock boxes, whose box is checked above:
// with the focus ring round none of them, as they show most of the time.
TEST_P(ContrastTest, ControlEdgesStandOut) {
    Window->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), Window.get());
    const QImage shown = Window->grab().toImage();
    const std::vector<EdgeCase> cases{
        {"sign selector", numbered("HScroll", 1, 13)},
        {"row-count slider", {"HScroll14"}},
        {"sign label", numbered("Label", 1, 13)},
        {"row-count label", {"Label18"}},
        {"percentage box", numbered("Text", 1, 39)},
        {"button", {"Command1", "Command3", "Command4", "Command2"}},
    };
    const char* sideNames[] = {"top", "bottom", "left", "right"};
    for (const EdgeCase& kind : cases) {
        for (const std::string& name : kind.Names) {
            const QWidget* widget = control(name);
            ASSERT_TRUE(widget->isVisible()) << name;
            const auto sides = edgeContrastBySide(shown, widget->geometry(), 2);
            for (int side = 0; side < 4; ++side) {
                std::vector<double> ratios = sides[side];
                const auto clear = std::count_if(ratios.begin(), ratios.end(),
                                                 [](double ratio) { return ratio >= 3.0; });
                std::sort(ratios.begin(), ratios.end());
                EXPECT_GE(double(clear) / ratios.size(), 0.9)
                    << kind.Kind << " " << name << "'s " << sideNames[side] << " side: median "
                    << ratios[ratios.size() / 2] << ":1, least " << ratios.front() << ":1";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, ContrastTest,
    testing::Values(PaletteCase{"Light", [] { return QApplication::style()->standardPalette(); }},
                    PaletteCase{"Dark", darkPalette}),
    [](const auto& info) { return info.param.Name; });

} // namespace
} // namespace quorbel::test
