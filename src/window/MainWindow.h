// The program's one window: the coupon entry, the percentage grid and the four buttons,
// wired to the run, the run's files and the two checking tools.
#pragma once

#include "model/WindowTables.h"
#include "window/PercentGrid.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

namespace quorbel {

class Announcer;
struct RunSettings;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    // scale: the layout's, by default from the desktop's font and the screen (layoutScale).
    explicit MainWindow(QWidget* parent = nullptr, std::optional<double> scale = std::nullopt);
    ~MainWindow() override;

    // The tables the window keeps between actions; the base row is read by tests.
    const WindowTables& tables() const { return *Tables; }

    // Text1 to Text39 by index 0 to 38; the boxes are made, hidden, if the grid has not been
    // shown yet.
    QLineEdit* percentBox(int index) { return quorbel::percentBox(Grid, index); }

    // Every later run draws its rows from seed instead of the clock, so that a test gets the
    // same rows from two runs.
    void drawRowsFrom(std::uint64_t seed) { FixedSeed = seed; }

    // What became of the warm-up that follows the window's first drawing.
    enum class WarmUpState {
        Waiting, // the window has not been drawn yet
        Queued,  // it runs as soon as the window is idle
        Done,
        Skipped, // a run came first and needs it no more
    };
    WarmUpState warmUpState() const { return WarmUp; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildControls();
    void setFocusOrder();
    void connectEvents();

    void Load();
    void warmUp();
    void HScroll_Change(int match);
    void HScroll14_Change();
    void Check14_Click();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();

    RunSettings readSettings() const;
    // What the slider asks for, told to a screen reader when it changed.
    void showCoverage();
    // What rowCount rows under today's locks cover; true when the text changed.
    bool showCoverage(int rowCount);

    // Allocated once: the row tables hold 10001 slots each and never grow.
    std::unique_ptr<WindowTables> Tables;
    const double Scale; // of the twip layout and the font
    std::optional<std::uint64_t> FixedSeed;
    WarmUpState WarmUp = WarmUpState::Waiting;

    // The per-match controls, index 0 to 12 for matches 1 to 13; each carries its own name
    // (HScroll1, Label1, Check1, ...) as its object name.
    std::array<QScrollBar*, MatchCount> HScroll{};
    std::array<QLabel*, MatchCount> Label{};
    std::array<QCheckBox*, MatchCount> Check{};
    PercentGrid Grid; // Label20 and Text1 to Text39

    QScrollBar* HScroll14 = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* Label15 = nullptr;
    QLabel* Label16 = nullptr;
    QLabel* Label17 = nullptr;
    QLabel* Label18 = nullptr;
    QLabel* Label19 = nullptr;
    QLabel* Coverage = nullptr;
    QCheckBox* Check14 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command3 = nullptr;
    QPushButton* Command4 = nullptr;
    QLabel* enkelrad = nullptr;
    Announcer* Announce = nullptr; // what a screen reader hears of changes away from the focus
};

} // namespace quorbel
