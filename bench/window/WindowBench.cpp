// What a user waits for after clicking "Starta uträkning" in the headless window, up to the
// last file closed, beside writing the same bytes with one plain open, write, fsync and close
// per file and one sync of the folder. Both sides sync every file and the folder, so the
// disk's own cost is counted in both. Most users make one run per start, so the first run
// after start is measured too, each time in a process of its own.
#include "BenchSummary.h"
#include "Median.h"
#include "Pairs.h"
#include "PlainWrite.h"
#include "TestFolder.h"
#include "window/Dialogs.h"
#include "window/MainWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorbel {
namespace {

namespace fs = std::filesystem;

// The window writes into the folder it was started from, so the bench folder is made the
// current one for as long as the window lives. Every box is answered by the script.
class WindowInFolder {
public:
    explicit WindowInFolder(int rowCount) : previous_(fs::current_path()) {
        fs::current_path(folder_.path());
        useDialogScript(&script_);
        window_ = std::make_unique<MainWindow>();
        window_->show();
        window_->findChild<QScrollBar*>(QStringLiteral("HScroll14"))->setValue(rowCount);
        start_ = window_->findChild<QPushButton*>(QStringLiteral("Command1"));
    }
    ~WindowInFolder() {
        window_.reset();
        useDialogScript(nullptr);
        fs::current_path(previous_);
    }
    WindowInFolder(const WindowInFolder&) = delete;
    WindowInFolder& operator=(const WindowInFolder&) = delete;

    // Clicks the start button; returns the first box the run showed, if any.
    std::string run() {
        script_.Shown.clear();
        start_->click();
        return script_.Shown.empty() ? std::string() : script_.Shown.front().Text;
    }

    const fs::path& folder() const { return folder_.path(); }

private:
    fs::path previous_;
    test::TestFolder folder_;
    DialogScript script_;
    std::unique_ptr<MainWindow> window_;
    QPushButton* start_ = nullptr;
};

// The process's peak resident memory so far, in MiB: the line "VmHWM:   123456 kB".
double peakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) != 0)
            continue;
        const std::size_t digits = line.find_first_of("0123456789");
        long kibibytes = 0;
        if (digits == std::string::npos ||
            std::from_chars(line.data() + digits, line.data() + line.size(), kibibytes).ec !=
                std::errc())
            return 0;
        return static_cast<double>(kibibytes) / 1024.0;
    }
    return 0;
}

constexpr int LargestRun = 10000;

// What the yardstick process is started with.
constexpr std::string_view OneLabelWindowArgument = "--one-label-window";

// The yardstick for memory: a Qt window with one label, shown and drawn, in a process of its
// own (this very program, started again), since a process's peak never comes down.
int showOneLabelWindow(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QLabel label(QStringLiteral("Quorbel"));
    label.show();
    QApplication::processEvents();
    label.grab(); // drawn once, as the program's window is
    std::printf("%.4f\n", peakMemoryMiB());
    return 0;
}

// What this very program, started again with arguments, printed; empty when it failed.
std::string outputOfSelf(std::vector<std::string> arguments) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<char*> values{self.data()};
    for (std::string& argument : arguments)
        values.push_back(argument.data());
    values.push_back(nullptr);
    pid_t child = 0;
    const bool started =
        ::posix_spawn(&child, self.c_str(), &actions, nullptr, values.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string output;
    char buffer[64];
    for (ssize_t got; started && (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    if (!started || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return {};
    return output;
}

// The peak memory of the one-label window, in MiB; 0 when it could not be measured.
double oneLabelWindowPeakMiB() {
    const std::string output = outputOfSelf({std::string(OneLabelWindowArgument)});
    double peak = 0;
    std::from_chars(output.data(), output.data() + output.size(), peak);
    return peak;
}

double bytesIn(const fs::path& folder) {
    double bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        bytes += static_cast<double>(entry.file_size());
    return bytes;
}

void WindowRun(benchmark::State& state) {
    WindowInFolder window(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string shown = window.run();
        if (!shown.empty()) {
            state.SkipWithError(shown.c_str());
            break;
        }
    }
    state.counters["bytes"] = bytesIn(window.folder());
    state.counters["peak_MiB"] = peakMemoryMiB();
}

// The files a run left in folder, with their bytes.
std::vector<std::pair<fs::path, std::string>> filesIn(const fs::path& folder) {
    std::vector<std::pair<fs::path, std::string>> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(entry.path(), std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return files;
}

// The three files of a first run the window makes, with their bytes; empty, with the benchmark
// marked as failed, when the run showed a box or left other files.
std::vector<std::pair<fs::path, std::string>> filesOfARun(benchmark::State& state,
                                                          WindowInFolder& window) {
    if (std::string shown = window.run(); !shown.empty()) {
        state.SkipWithError(shown.c_str());
        return {};
    }
    std::vector<std::pair<fs::path, std::string>> files = filesIn(window.folder());
    if (files.size() != 3) {
        state.SkipWithError("the run did not leave its three files");
        return {};
    }
    return files;
}

// The bytes are those of a run the window just wrote, read back once beforehand.
void PlainWrites(benchmark::State& state) {
    WindowInFolder window(static_cast<int>(state.range(0)));
    const std::vector<std::pair<fs::path, std::string>> files = filesOfARun(state, window);
    if (files.empty())
        return;
    for (auto _ : state) {
        if (!test::writeSetPlainly(window.folder(), files))
            state.SkipWithError("plain write failed");
    }
    state.counters["bytes"] = bytesIn(window.folder());
    state.counters["peak_MiB"] = peakMemoryMiB();
}

// What the process started for a first run is started with.
constexpr std::string_view FirstRunArgument = "--first-run";

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// How long the window stands drawn before the first click. A user who starts the program
// and goes straight for the button still takes several times this to see the window, find
// the button and move the mouse there, and the program's event loop runs all that time: the
// window warms up for its first run in it, once it has been drawn. One pass over the pending
// events, as before, draws the window but leaves what follows the drawing to a later pass,
// which no user's click comes early enough to beat.
constexpr std::chrono::milliseconds TimeToReachTheButton{100};

// As at start: the event loop runs for as long as a user takes to reach the button.
void waitForTheFirstClick() {
    QEventLoop idle;
    QTimer::singleShot(TimeToReachTheButton, &idle, &QEventLoop::quit);
    idle.exec();
}

// The pause after each side of a pair, and before the first run's plain writes (see Pairs.h).
constexpr std::chrono::milliseconds PauseBetweenSides{5};

// In a process of its own: the window shown as at start and left to its event loop for as
// long as a user takes to reach the button, then the first click's 10000-row run timed up to
// its last file closed, and after it and a pause the plain writes of the same bytes. Prints
// the two times in ms, and the peak memory in MiB as the run left it: the warm-up's included,
// as a user's program has it.
int timeFirstRun(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorbel"));
    std::setlocale(LC_NUMERIC, "C");
    WindowInFolder window(LargestRun);
    waitForTheFirstClick();
    const auto clicked = std::chrono::steady_clock::now();
    const std::string shown = window.run();
    const double firstRun = millisecondsSince(clicked);
    const double peak = peakMemoryMiB();
    const std::vector<std::pair<fs::path, std::string>> files = filesIn(window.folder());
    if (!shown.empty() || files.size() != 3)
        return 1;
    // As in the pairs: what the run left running ends before the plain writes start.
    std::this_thread::sleep_for(PauseBetweenSides);
    const auto writing = std::chrono::steady_clock::now();
    if (!test::writeSetPlainly(window.folder(), files))
        return 1;
    const double plain = millisecondsSince(writing);
    std::printf("%.4f %.4f %.4f\n", firstRun, plain, peak);
    return 0;
}

struct FirstRuns {
    double Run = 0;   // ms
    double Plain = 0; // ms
    double Peak = 0;  // MiB
};

// The medians of the first run, its plain writes and the peak memory over a number of fresh
// starts; zeros when a start failed.
FirstRuns firstRunMedians(int starts) {
    std::vector<double> firstRuns;
    std::vector<double> plainWrites;
    std::vector<double> peaks;
    for (int start = 0; start < starts; ++start) {
        const std::string output = outputOfSelf({std::string(FirstRunArgument)});
        std::array<double, 3> figures{};
        const char* at = output.data();
        const char* end = output.data() + output.size();
        for (double& figure : figures) {
            const auto [after, error] = std::from_chars(at, end, figure);
            if (error != std::errc())
                return {};
            at = after == end ? end : after + 1;
        }
        firstRuns.push_back(figures[0]);
        plainWrites.push_back(figures[1]);
        peaks.push_back(figures[2]);
    }
    return {test::median(firstRuns), test::median(plainWrites), test::median(peaks)};
}

test::PairTimes WarmRunTimes;

// The 10000-row run of a window that has made one already, against the plain writes of the
// bytes it wrote, in pairs: each side replaces the files the other left.
void WarmRun(benchmark::State& state) {
    WindowInFolder window(static_cast<int>(state.range(0)));
    const std::vector<std::pair<fs::path, std::string>> files = filesOfARun(state, window);
    if (files.empty())
        return;
    WarmRunTimes = test::timeInPairs(
        state, [&window] { return window.run().empty(); },
        [&] { return test::writeSetPlainly(window.folder(), files); }, PauseBetweenSides);
}

// What the process started to measure the peak memory of warm runs is started with.
constexpr std::string_view WarmPeakArgument = "--warm-peak";
constexpr int WarmRuns = 10;

// In a process of its own, so that no other benchmark's memory counts: the window shown and
// left to its event loop as at start, then ten 10000-row runs. Prints the peak memory in MiB.
int measureWarmPeak(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorbel"));
    std::setlocale(LC_NUMERIC, "C");
    WindowInFolder window(LargestRun);
    waitForTheFirstClick();
    for (int run = 0; run < WarmRuns; ++run) {
        if (!window.run().empty())
            return 1;
    }
    std::printf("%.4f\n", peakMemoryMiB());
    return 0;
}

constexpr int FirstRunStarts = 21;

// The median of the warm processes' peak memory, in MiB; 0 when one failed.
double warmPeakMedian(int starts) {
    std::vector<double> peaks;
    for (int start = 0; start < starts; ++start) {
        const std::string output = outputOfSelf({std::string(WarmPeakArgument)});
        double peak = 0;
        if (std::from_chars(output.data(), output.data() + output.size(), peak).ec != std::errc())
            return 0;
        peaks.push_back(peak);
    }
    return test::median(peaks);
}

constexpr int WarmPeakStarts = 5;

// Side by side for each row count, in one run of the program.
BENCHMARK(WindowRun)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainWrites)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowRun)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainWrites)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowRun)->Arg(LargestRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainWrites)->Arg(LargestRun)->Unit(benchmark::kMillisecond)->UseRealTime();
// The ratio at 10000 rows, in pairs: the disk's syncs drift over seconds.
BENCHMARK(WarmRun)
    ->Arg(LargestRun)
    ->Iterations(200)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The figures that matter in a few lines: the ratio to plain writes at 10000 rows, the
// growth from 1000 to 10000 rows and the peak memory.
void printSummary(std::ostream& out, const test::SummaryReporter::Times& time) {
    const double warm = WarmRunTimes.Program / 1000;
    const double warmPlain = WarmRunTimes.Reference / 1000;
    if (warm > 0 && warmPlain > 0)
        out << "10000 rows: window run " << warm << " ms, plain writes and folder sync "
            << warmPlain << " ms, ratio " << warm / warmPlain << " (goal: at most 1.3)\n";
    const FirstRuns first = firstRunMedians(FirstRunStarts);
    if (first.Run > 0 && first.Plain > 0)
        out << "first run: 10000 rows, the first click after start " << first.Run
            << " ms, plain writes and folder sync " << first.Plain << " ms (medians of "
            << FirstRunStarts << " starts), ratio " << first.Run / first.Plain
            << " (goal: at most 1.5)\n";
    const double window = time("WindowRun", "10000");
    const double plain = time("PlainWrites", "10000");
    const double window1000 = time("WindowRun", "1000");
    const double plain1000 = time("PlainWrites", "1000");
    if (window > 0 && window1000 > 0 && plain1000 > 0)
        out << "1000 to 10000 rows: window run x" << window / window1000 << ", plain writes x"
            << plain / plain1000 << " (linear: x10)\n";
    // The one-row run is the cost that does not depend on the rows: opening, syncing and
    // renaming the files. What is left over grows with the rows.
    const double window1 = time("WindowRun", "1");
    if (window > 0 && window1 > 0 && window1000 > window1)
        out << "1000 to 10000 rows beyond the one-row run: window run x"
            << (window - window1) / (window1000 - window1) << "\n";
    const double oneLabel = oneLabelWindowPeakMiB();
    const double warmPeak = warmPeakMedian(WarmPeakStarts);
    if (warmPeak > 0 && oneLabel > 0)
        out << "peak memory after the 10000-row run: " << warmPeak << " MiB (VmHWM, " << WarmRuns
            << " runs, median of " << WarmPeakStarts << " starts), one-label Qt window " << oneLabel
            << " MiB, ratio " << warmPeak / oneLabel << " (goal: at most 1.2)\n";
    // As a user's program has it after its first run: warmed up, and never run before.
    if (first.Peak > 0 && oneLabel > 0)
        out << "peak memory after the first run after start: " << first.Peak
            << " MiB (VmHWM, median of " << FirstRunStarts << " starts), ratio "
            << first.Peak / oneLabel << " (goal: at most 1.2)\n";
}

} // namespace
} // namespace quorbel

int main(int argc, char* argv[]) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc == 2 && argv[1] == quorbel::OneLabelWindowArgument)
        return quorbel::showOneLabelWindow(argc, argv);
    if (argc == 2 && argv[1] == quorbel::FirstRunArgument)
        return quorbel::timeFirstRun(argc, argv);
    if (argc == 2 && argv[1] == quorbel::WarmPeakArgument)
        return quorbel::measureWarmPeak(argc, argv);
    // Unless told otherwise, each side is measured in 40 repetitions of a twentieth of a
    // second, in random order: single clicks and single plain writes vary by a fifth with the
    // disk, which drifts over seconds.
    quorbel::test::BenchArguments arguments(
        argc, argv,
        {"--benchmark_repetitions=40", "--benchmark_min_time=0.05",
         "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true"});
    benchmark::Initialize(&arguments.count(), arguments.values());
    if (benchmark::ReportUnrecognizedArguments(arguments.count(), arguments.values()))
        return 1;
    QApplication application(arguments.count(), arguments.values());
    QApplication::setApplicationName(QStringLiteral("Quorbel"));
    // QApplication takes the locale from the environment; the figures print the same anyway.
    std::setlocale(LC_NUMERIC, "C");
    quorbel::test::SummaryReporter reporter(quorbel::printSummary);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
