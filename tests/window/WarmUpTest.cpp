// The warm-up the window does for its first run once it stands drawn: it writes no file,
// changes nothing the user meets, and a run after it, or one that comes before it, is the
// run a window without it makes.
#include "WindowTestSupport.h"

#include <QEvent>
#include <QFont>
#include <QtTest/QTest>

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

namespace quorbel::test {
namespace {

using testing::IsEmpty;
using testing::SizeIs;

using WarmUpState = MainWindow::WarmUpState;

constexpr std::uint64_t Seed = 20240601;

// What a user meets of one control: what it shows, whether it is shown, what a screen
// reader says of it, and the font it is drawn in.
struct ControlState {
    std::string Name;
    std::string Value;
    bool Shown = false;
    bool Enabled = false;
    std::string AccessibleName;
    std::string AccessibleDescription;
    std::string Font;

    auto tie() const {
        return std::tie(Name, Value, Shown, Enabled, AccessibleName, AccessibleDescription, Font);
    }
    bool operator==(const ControlState& other) const { return tie() == other.tie(); }
};

void PrintTo(const ControlState& state, std::ostream* out) {
    *out << state.Name << " \"" << state.Value << "\"" << (state.Shown ? " shown" : " hidden")
         << (state.Enabled ? "" : " disabled") << " name \"" << state.AccessibleName
         << "\" description \"" << state.AccessibleDescription << "\" font " << state.Font;
}

// Every named control of the window and the window itself, in the order Qt keeps them.
std::vector<ControlState> whatTheUserMeets(MainWindow& window) {
    std::vector<ControlState> states;
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets.prepend(&window);
    for (const QWidget* widget : widgets) {
        if (widget->objectName().isEmpty())
            continue;
        states.push_back({widget->objectName().toStdString(), shownValue(widget),
                          widget == &window || widget->isVisibleTo(&window), widget->isEnabled(),
                          widget->accessibleName().toStdString(),
                          widget->accessibleDescription().toStdString(),
                          widget->font().toString().toStdString()});
    }
    return states;
}

// Every table a run reads from or leaves for the next action, but the row slots, which hold
// nothing before a run.
auto tablesARunReads(const WindowTables& tables) {
    return std::make_tuple(tables.BaseRow, tables.SavedBaseRow, tables.LockTable,
                           tables.PercentTable, tables.SignCounts, tables.PercentThresholds,
                           tables.PercentStatistics.has_value());
}

// The regular files in folder, by name, with their bytes.
std::map<std::string, std::string> filesIn(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(file),
                                                   std::istreambuf_iterator<char>()};
    }
    return files;
}

// The same files with the same bytes; a difference is told by the file's name and the first
// byte that differs, not by the whole of two large files.
testing::AssertionResult sameFiles(const std::map<std::string, std::string>& files,
                                   const std::map<std::string, std::string>& expected) {
    for (const auto& [name, bytes] : expected) {
        const auto found = files.find(name);
        if (found == files.end())
            return testing::AssertionFailure() << name << " is missing";
        const auto [at, _] =
            std::mismatch(bytes.begin(), bytes.end(), found->second.begin(), found->second.end());
        if (found->second != bytes)
            return testing::AssertionFailure()
                   << name << " differs from byte " << (at - bytes.begin()) << " on ("
                   << found->second.size() << " bytes, expected " << bytes.size() << ")";
    }
    for (const auto& [name, bytes] : files) {
        if (!expected.contains(name))
            return testing::AssertionFailure() << name << " was not expected";
    }
    return testing::AssertionSuccess();
}

class WarmUpTest : public WindowTest {
protected:
    // Shows the window and waits until it has drawn itself and done its warm-up.
    void showAndWarmUp() {
        Window->show();
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return Window->warmUpState() == WarmUpState::Done; }, 5000))
            << "no warm-up within five seconds of showing the window";
    }

    // What a window that was never shown, and so never warmed up, makes of the same run, in a
    // folder of its own: its files, and what it shows after the run.
    struct ColdRun {
        std::map<std::string, std::string> Files;
        std::vector<ControlState> Shown;
        Row BaseRow{};
    };
    ColdRun coldRun(const std::function<void(MainWindow&)>& set) {
        const std::filesystem::path folder = Folder / "cold";
        std::filesystem::create_directory(folder);
        std::filesystem::current_path(folder);
        MainWindow cold;
        cold.drawRowsFrom(Seed);
        set(cold);
        cold.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        EXPECT_EQ(cold.warmUpState(), WarmUpState::Skipped);
        std::filesystem::current_path(Folder);
        return {filesIn(folder), whatTheUserMeets(cold), cold.tables().BaseRow};
    }
};

TEST_F(WarmUpTest, ComesAfterTheFirstDrawingAndWritesOrChangesNothing) {
    const std::vector<ControlState> before = whatTheUserMeets(*Window);
    const auto tablesBefore = tablesARunReads(Window->tables());
    // The first drawing must not wait for the warm-up.
    std::optional<WarmUpState> atFirstDrawing;
    struct FirstPaint : QObject {
        std::function<void()> Seen;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && Seen) {
                Seen();
                Seen = nullptr;
            }
            return false;
        }
    } firstPaint;
    firstPaint.Seen = [&] { atFirstDrawing = Window->warmUpState(); };
    Window->installEventFilter(&firstPaint);

    showAndWarmUp();

    EXPECT_EQ(atFirstDrawing, WarmUpState::Waiting);
    EXPECT_THAT(folderEntries(), IsEmpty());
    EXPECT_EQ(whatTheUserMeets(*Window), before);
    EXPECT_EQ(tablesARunReads(Window->tables()), tablesBefore);
    // What only a run shows is still as at start.
    EXPECT_TRUE(control("Label14")->isHidden());
    EXPECT_TRUE(control("enkelrad")->isHidden());
    EXPECT_EQ(shownValue(control("enkelrad")), "");
    EXPECT_TRUE(control("Command4")->isHidden());
    Window->removeEventFilter(&firstPaint);
}

struct RunCase {
    std::string Name;
    std::function<void(MainWindow&)> Set;
};

void PrintTo(const RunCase& run, std::ostream* out) { *out << run.Name; }

void setBar(MainWindow& window, const char* name, int value) {
    window.findChild<QScrollBar*>(QString::fromLatin1(name))->setValue(value);
}
void tickBox(MainWindow& window, const char* name) {
    window.findChild<QCheckBox*>(QString::fromLatin1(name))->setChecked(true);
}

const std::vector<RunCase>& runCases() {
    static const std::vector<RunCase> cases{
        {"OneRow", [](MainWindow&) {}},
        {"TheLargestRun", [](MainWindow& window) { setBar(window, "HScroll14", MaxRowCount); }},
        {"LocksAndSigns",
         [](MainWindow& window) {
             setBar(window, "HScroll14", 700);
             setBar(window, "HScroll2", 2);
             setBar(window, "HScroll9", 1);
             tickBox(window, "Check2");
             tickBox(window, "Check5");
         }},
        // The warm-up runs without percentages; a run with them makes its statistics itself.
        {"Percentages",
         [](MainWindow& window) {
             setBar(window, "HScroll14", 3000);
             tickBox(window, "Check14");
             window.percentBox(0)->setText(QStringLiteral("50"));
             window.percentBox(1)->setText(QStringLiteral("30"));
             window.percentBox(2)->setText(QStringLiteral("20"));
         }},
    };
    return cases;
}

class WarmedRunTest : public WarmUpTest, public testing::WithParamInterface<RunCase> {};

TEST_P(WarmedRunTest, GivesTheFilesAndTheWindowOfARunWithoutIt) {
    const ColdRun cold = coldRun(GetParam().Set);
    ASSERT_THAT(cold.Files, SizeIs(3));

    Window->drawRowsFrom(Seed);
    showAndWarmUp();
    GetParam().Set(*Window);
    click("Command1");

    EXPECT_THAT(Script.Shown, IsEmpty());
    EXPECT_TRUE(sameFiles(filesIn(Folder), cold.Files));
    EXPECT_EQ(whatTheUserMeets(*Window), cold.Shown);
    EXPECT_EQ(Window->tables().BaseRow, cold.BaseRow);
    EXPECT_FALSE(control("Label14")->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Runs, WarmedRunTest, testing::ValuesIn(runCases()),
                         [](const auto& info) { return info.param.Name; });

// A click can come before the window is drawn, or after it while the warm-up still waits its
// turn: the run is then the one a window without a warm-up makes, and the warm-up, no longer
// of use, does not follow.
struct EarlyClick {
    std::string Name;
    bool AfterTheFirstDrawing;
};

void PrintTo(const EarlyClick& click, std::ostream* out) { *out << click.Name; }

class EarlyClickTest : public WarmUpTest, public testing::WithParamInterface<EarlyClick> {};

TEST_P(EarlyClickTest, RunsAsWithoutAWarmUpAndNoneFollows) {
    const auto set = [](MainWindow& window) { setBar(window, "HScroll14", 2500); };
    const ColdRun cold = coldRun(set);
    ASSERT_THAT(cold.Files, SizeIs(3));

    Window->drawRowsFrom(Seed);
    set(*Window);
    Window->show();
    if (GetParam().AfterTheFirstDrawing) {
        for (int turn = 0; turn < 100 && Window->warmUpState() == WarmUpState::Waiting; ++turn)
            QCoreApplication::processEvents();
        ASSERT_EQ(Window->warmUpState(), WarmUpState::Queued);
    }
    click("Command1");
    QTest::qWait(50);

    EXPECT_EQ(Window->warmUpState(), WarmUpState::Skipped);
    EXPECT_THAT(Script.Shown, IsEmpty());
    EXPECT_TRUE(sameFiles(filesIn(Folder), cold.Files));
    EXPECT_EQ(shownValue(control("enkelrad")), "1 1 1 1 1 1 1 1 1 1 1 1 1");
    EXPECT_FALSE(control("Label14")->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Clicks, EarlyClickTest,
                         testing::Values(EarlyClick{"BeforeTheFirstDrawing", false},
                                         EarlyClick{"WhileTheWarmUpWaits", true}),
                         [](const auto& info) { return info.param.Name; });

} // namespace
} // namespace quorbel::test
