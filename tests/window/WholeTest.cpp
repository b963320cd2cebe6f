// Every control whole and usable whatever style the desktop sets, at every scale and font:
// the lock boxes drawn inside their controls and ticked by a click, the selectors' arrows
// there and working. Styles that are not installed are skipped, saying so.
#include "WindowTestSupport.h"

#include "window/FocusMarks.h"

#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QtTest/QTest>

#include <cmath>
#include <cstdlib>

#include <gmock/gmock.h>

namespace quorbel::test {
namespace {

struct WholeCase {
    std::string Name;
    std::string Style;
    double Scale;
    double FontPoints;
};

class WholeTest : public WindowTest, public testing::WithParamInterface<WholeCase> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        const QString style = QString::fromStdString(GetParam().Style);
        if (!QStyleFactory::keys().contains(style, Qt::CaseInsensitive))
            GTEST_SKIP() << GetParam().Style << " is not installed (adwaita-qt6)";
        Window.reset();
        PreviousStyle = QApplication::style()->name();
        // As QT_STYLE_OVERRIDE sets it: the style and its palette, for the whole program.
        QApplication::setStyle(QStyleFactory::create(style));
        QApplication::setPalette(QApplication::style()->standardPalette());
        QFont font = PreviousFont;
        font.setPointSizeF(GetParam().FontPoints);
        QApplication::setFont(font);
        Window = std::make_unique<MainWindow>(nullptr, GetParam().Scale);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }
    void TearDown() override {
        WindowTest::TearDown();
        if (!PreviousStyle.isEmpty()) {
            QApplication::setStyle(PreviousStyle);
            QApplication::setPalette(QApplication::style()->standardPalette());
        }
        QApplication::setFont(PreviousFont);
    }

    QString PreviousStyle;
    const QFont PreviousFont = QApplication::font();
};

// The box's edge, in the text colour, is a whole square inside the control, and a tick
// inside it shows: a box cut by its control shows only part of the edge, or no tick.
TEST_P(WholeTest, LockBoxesAreWholeAndTickedByAClick) {
    for (int number = 1; number <= 14; ++number) {
        const std::string name = "Check" + std::to_string(number);
        auto* box = control<QCheckBox>(name);
        const QColor edge = box->palette().color(QPalette::WindowText);
        const QImage unticked = box->grab().toImage();
        QRect edged;
        for (int y = 0; y < unticked.height(); ++y) {
            for (int x = 0; x < unticked.width(); ++x) {
                if (unticked.pixelColor(x, y) == edge)
                    edged |= QRect(x, y, 1, 1);
            }
        }
        ASSERT_FALSE(edged.isEmpty()) << name << " draws no edge";
        // Scaled screens draw the one-pixel edge over two device pixels, rounded apart at
        // the two ends: a pixel's difference, and a corner, are the scaling's.
        const int slack = static_cast<int>(std::ceil(unticked.devicePixelRatio()));
        EXPECT_LE(std::abs(edged.width() - edged.height()), slack - 1) << name;
        EXPECT_GE(edged.width(), 9) << name;
        const auto drawn = [&unticked, &edge](QPoint from, QPoint step, int count) {
            int found = 0;
            for (int i = 0; i < count; ++i)
                found += unticked.pixelColor(from + step * i) == edge ? 1 : 0;
            return found;
        };
        const int side = std::min(edged.width(), edged.height());
        for (const auto& [from, step] :
             {std::pair(edged.topLeft(), QPoint(1, 0)), std::pair(edged.bottomLeft(), QPoint(1, 0)),
              std::pair(edged.topLeft(), QPoint(0, 1)),
              std::pair(edged.topRight(), QPoint(0, 1))}) {
            EXPECT_GE(drawn(from, step, side), side - 2 * slack) << name << "'s edge is cut";
        }

        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        ASSERT_TRUE(box->isChecked()) << name << " is not ticked by a click";
        const QImage ticked = box->grab().toImage();
        int tickPixels = 0;
        const QRect inside = edged.adjusted(1, 1, -1, -1);
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x)
                tickPixels += ticked.pixel(x, y) != unticked.pixel(x, y) ? 1 : 0;
        }
        EXPECT_GE(tickPixels, inside.width()) << name << " shows no tick";
        box->setChecked(false);
    }
}

// Both arrows are there, inside the selector, large enough to hit, and move it by one.
TEST_P(WholeTest, ScrollBarsKeepTheirArrows) {
    for (int number = 1; number <= 14; ++number) {
        const std::string name = "HScroll" + std::to_string(number);
        auto* bar = control<QScrollBar>(name);
        bar->setValue(bar->minimum() + 1);
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.subControls = QStyle::SC_All;
        for (const auto& [part, step] : {std::pair(QStyle::SC_ScrollBarAddLine, 1),
                                         std::pair(QStyle::SC_ScrollBarSubLine, -1)}) {
            const QRect arrow =
                bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
            ASSERT_GE(arrow.width(), 8) << name << " has no arrow";
            EXPECT_TRUE(bar->rect().contains(arrow)) << name;
            const int before = bar->value();
            QTest::mouseClick(bar, Qt::LeftButton, {}, arrow.center());
            EXPECT_EQ(bar->value(), before + step) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Styles, WholeTest,
    testing::Values(WholeCase{"Fusion", "Fusion", 1.0, 9}, WholeCase{"Windows", "Windows", 1.0, 9},
                    WholeCase{"Adwaita", "Adwaita", 1.0, 9},
                    WholeCase{"AdwaitaDark", "Adwaita-Dark", 1.0, 9},
                    WholeCase{"AdwaitaDarkLargerFont", "Adwaita-Dark", 1.25, 11.25},
                    WholeCase{"FusionLargerFont", "Fusion", 1.25, 11.25},
                    WholeCase{"FusionTwice", "Fusion", 2.0, 18},
                    WholeCase{"AdwaitaDarkTwice", "Adwaita-Dark", 2.0, 18}),
    [](const auto& info) { return info.param.Name; });

} // namespace
} // namespace quorbel::test
