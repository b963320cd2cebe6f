// Readable at every size: the captions whole in their fixed boxes at the font the window
// chooses, at Qt's default size and at one and a half and twice it; the window growing with
// a larger desktop font; and never larger than the screen.
#include "WindowTestSupport.h"

#include "window/Twips.h"

#include <QFontDatabase>
#include <QImage>
#include <QScreen>

#include <gmock/gmock.h>

namespace quorbel::test {
namespace {

// The family the captions' boxes were measured in: Liberation Sans, or where it is not
// installed (Windows) Arial, which has the same widths; empty with neither.
std::string captionFamily() {
    for (const char* family : {"Liberation Sans", "Arial"})
        if (QFontDatabase::hasFamily(QString::fromLatin1(family)))
            return family;
    return {};
}

// ---- The layout's scale ----

struct ScaleCase {
    std::string Name;
    double DesktopPoints;
    QSize Available;
    double Scale;
};

class LayoutScaleTest : public testing::TestWithParam<ScaleCase> {};

TEST_P(LayoutScaleTest, FollowsTheFontWithinTheScreen) {
    EXPECT_NEAR(layoutScale(GetParam().DesktopPoints, GetParam().Available), GetParam().Scale,
                1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, LayoutScaleTest,
    testing::Values(ScaleCase{"QtsDefaultFont", 9, {1366, 740}, 1.0},
                    ScaleCase{"SmallerFontNeverShrinks", 7, {1366, 740}, 1.0},
                    ScaleCase{"FourteenPoints", 14, {1920, 1050}, 14.0 / 9},
                    // 1366 by 768 less a panel, as QT_SCALE_FACTOR=2 gives it in logical pixels:
                    // 683 by 370 cannot hold the window at scale 1, which it keeps, so that no
                    // caption gets smaller and no lock box is cut; a larger font changes nothing.
                    ScaleCase{"DoubledScreenOf1366By768", 9, {683, 370}, 1.0},
                    ScaleCase{"DoubledScreenOf1366By768LargerFont", 12, {683, 370}, 1.0},
                    // 1280 by 1024, doubled: room for a little more than scale 1.
                    ScaleCase{
                        "DoubledScreenOf1280By1024LargerFont", 12, {640, 512}, (512.0 - 48) / 438},
                    ScaleCase{"LargeFontOnASmallScreen", 18, {1366, 740}, (740.0 - 48) / 438},
                    ScaleCase{"NoScreenKnown", 12, {}, 12.0 / 9}),
    [](const auto& info) { return info.param.Name; });

// ---- Captions whole ----

// The bounding box of what widget draws for text: the pixels that differ from its picture
// without any text.
QRect inkOf(QWidget* widget, const QString& text) {
    const QVariant before = widget->property("text");
    widget->setProperty("text", QString());
    const QImage blank = widget->grab().toImage();
    widget->setProperty("text", text);
    const QImage drawn = widget->grab().toImage();
    widget->setProperty("text", before);
    QRect ink;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (drawn.pixel(x, y) != blank.pixel(x, y))
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

// Whether text shows whole in widget: its ink is as large as in the same widget with room
// to spare, three times as wide, or for a wrapped text three times as high, so that it wraps
// at the same places. Any pixel cut off at an edge makes the ink smaller. Three times, so
// that centred text moves by whole pixels and its glyphs are drawn at the same fractions of
// a pixel.
std::string cutOff(QWidget* widget, const QString& text) {
    const QRect shown = inkOf(widget, text);
    const QSize size = widget->size();
    const auto* label = qobject_cast<QLabel*>(widget);
    const bool wraps = label != nullptr && label->wordWrap();
    widget->resize(wraps ? QSize(size.width(), size.height() * 3)
                         : QSize(size.width() * 3, size.height()));
    const QRect whole = inkOf(widget, text);
    widget->resize(size);
    if (shown.size() == whole.size())
        return {};
    return widget->objectName().toStdString() + " \"" + text.toStdString() + "\" shows " +
           std::to_string(shown.width()) + "x" + std::to_string(shown.height()) + " of " +
           std::to_string(whole.width()) + "x" + std::to_string(whole.height()) + " pixels";
}

class CaptionTest : public WindowTest, public testing::WithParamInterface<double> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        Window = std::make_unique<MainWindow>(nullptr, GetParam());
        Window->percentBox(0); // the grid's heading is a caption too
    }
};

TEST_P(CaptionTest, EveryCaptionIsWholeAtTheChosenFont) {
    std::vector<std::pair<std::string, QString>> captions;
    for (QLabel* label : Window->findChildren<QLabel*>())
        captions.emplace_back(label->objectName().toStdString(), label->text());
    for (QPushButton* button : Window->findChildren<QPushButton*>())
        captions.emplace_back(button->objectName().toStdString(), button->text());
    // What labels show later: signs, the largest count, the widest status and coverage lines.
    for (const char* sign : {"X", "2"})
        captions.emplace_back("Label1", sign);
    for (const char* text : {"X X X X X X X X X X X X X", "2 2 2 2 2 2 2 2 2 2 2 2 2",
                             "Antalet rader 1 - 10000", "Max sex låsta matcher",
                             "Filerna sparades inte", "Sparningen ej klar", "Du har fel i procent"})
        captions.emplace_back("enkelrad", QString::fromUtf8(text));
    captions.emplace_back("Label18", "10000");
    for (const char* text : {"Täckning: 99,50 %\n10000 av 219648 rader",
                             "Täckning: 100 %\nBara 4608 rader finns", "Max sex låsta matcher"})
        captions.emplace_back("Coverage", QString::fromUtf8(text));

    for (const auto& [name, text] : captions)
        EXPECT_EQ(cutOff(control(name), text), "");
}

// As large as the boxes allow: Liberation Sans and Arial fit them at 7.5 points, scaled as the
// layout.
TEST_P(CaptionTest, FontIsAsLargeAsTheBoxesAllow) {
    const std::string family = captionFamily();
    if (family.empty())
        GTEST_SKIP() << "neither Liberation Sans (fonts-liberation2) nor Arial is installed";
    EXPECT_EQ(QFontInfo(Window->font()).family().toStdString(), family);
    EXPECT_GE(Window->font().pointSizeF(), 7.5 * GetParam() - 0.5);
    EXPECT_EQ(Window->size(), QSize(twipsToPixels(WindowWidthTwips, GetParam()),
                                    twipsToPixels(WindowHeightTwips, GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Scales, CaptionTest, testing::Values(1.0, 1.5, 2.0), [](const auto& info) {
    return "Times" + std::to_string(static_cast<int>(info.param * 10));
});

TEST_F(WindowTest, FontIsLiberationSansOrArialAtSevenAndAHalfPoints) {
    const std::string family = captionFamily();
    if (family.empty())
        GTEST_SKIP() << "neither Liberation Sans (fonts-liberation2) nor Arial is installed";
    EXPECT_EQ(QFontInfo(Window->font()).family().toStdString(), family);
    EXPECT_EQ(Window->font().pointSizeF(), 7.5);
}

// ---- The desktop's font and the screen ----

class DesktopFontTest : public WindowTest {
protected:
    void build(double points) {
        QFont font = QApplication::font();
        font.setPointSizeF(points);
        QApplication::setFont(font);
        Window = std::make_unique<MainWindow>();
        QApplication::setFont(Previous);
    }
    void TearDown() override {
        QApplication::setFont(Previous);
        WindowTest::TearDown();
    }
    const QFont Previous = QApplication::font();
};

TEST_F(DesktopFontTest, WindowGrowsWithALargerDesktopFont) {
    const QSize normal = Window->size();
    const double normalFont = Window->font().pointSizeF();
    build(14);
    EXPECT_EQ(Window->size(), QSize(twipsToPixels(WindowWidthTwips, 14.0 / 9),
                                    twipsToPixels(WindowHeightTwips, 14.0 / 9)));
    EXPECT_GT(Window->size().width(), normal.width());
    EXPECT_GE(Window->font().pointSizeF(), normalFont * 14 / 9 - 0.5);
    EXPECT_EQ(control("Command2")->geometry(), twipRect(14.0 / 9, 120, 5760, 6015, 615));
}

TEST_F(DesktopFontTest, WindowAndItsFrameFitTheScreenWhateverTheFont) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (double points : {9.0, 18.0, 28.0, 40.0}) {
        build(points);
        EXPECT_LE(Window->width() + FrameAllowanceWidth, available.width()) << points;
        EXPECT_LE(Window->height() + FrameAllowanceHeight, available.height()) << points;
        const QRect lastButton = control("Command2")->geometry();
        EXPECT_TRUE(Window->rect().contains(lastButton)) << points;
    }
}

} // namespace
} // namespace quorbel::test
