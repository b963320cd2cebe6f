// What a user waits for after clicking "Starta uträkning" in the headless window, up to the
// last file closed, beside floors that make the same rows with the honest generator
// (HonestGenerator.h) and then save the bytes the click wrote as the floors of SaveFloors.h
// save them: a from-scratch transaction with the same guarantees, and overwriting each file in
// place. The floors are given the bytes ready; the click builds its own. Every side syncs every
// file and the folder, so the disk's own cost is counted in each. Most users make one run per
// start, so the first run after start is measured too, each time in a process of its own,
// beside the honest generator's first run and the transaction floor's first save, each time in
// a fresh process too. Every click draws its rows from the same seed as the floors, and before
// anything is timed the floors' rows must be those of the click's rows file, letter for letter.
#include "BenchSummary.h"
#include "HonestGenerator.h"
#include "Median.h"
#include "Pairs.h"
#include "PlainWrite.h"
#include "SaveFloors.h"
#include "TestFolder.h"
#include "files/RowsFile.h"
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
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorbel {
namespace {

namespace fs = std::filesystem;

// The seed every click draws its rows from, and the floors theirs: the window's own rows, all
// signs "1" and no match locked, as at start.
constexpr std::uint64_t RowSeed = 20270103;
constexpr MatchTable<char> StartBaseLetters{'1', '1', '1', '1', '1', '1', '1',
                                            '1', '1', '1', '1', '1', '1'};
constexpr MatchTable<int> NoLocks{};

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
        window_->drawRowsFrom(RowSeed);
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

// Whether the honest generator's last run made the rows of the rows file bytes, in order and
// letter for letter: the count line, then each row's thirteen signs and CR LF.
bool sameRowsAsFile(const floors::HonestGenerator& honest, int rows, std::string_view bytes) {
    const std::string countLine = std::to_string(rows) + "\r\n";
    if (!bytes.starts_with(countLine))
        return false;
    bytes.remove_prefix(countLine.size());
    constexpr std::size_t LineSize = MatchCount + 2;
    if (bytes.size() != static_cast<std::size_t>(rows) * LineSize)
        return false;
    for (int row = 0; row < rows; ++row, bytes.remove_prefix(LineSize)) {
        if (bytes.substr(0, MatchCount) !=
                std::string_view(honest.letters(row).data(), MatchCount) ||
            bytes.substr(MatchCount, 2) != "\r\n")
            return false;
    }
    return true;
}

// The bytes of the rows file among a run's files; empty if it is not there.
std::string_view rowsFileOf(const std::vector<std::pair<fs::path, std::string>>& files) {
    for (const auto& [path, bytes] : files) {
        if (path.filename() == RowsFileName)
            return bytes;
    }
    return {};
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
// its last file closed. Prints the time in ms, and the peak memory in MiB as the run left it:
// the warm-up's included, as a user's program has it.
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
    if (!shown.empty() || filesIn(window.folder()).size() != 3)
        return 1;
    std::printf("%.4f %.4f\n", firstRun, peak);
    return 0;
}

// What the process started for the floor's first save is started with, and then the folder
// whose files it saves.
constexpr std::string_view FirstFloorArgument = "--first-floor";

// In a process of its own, as fresh as the program's first run: the files of source read
// into memory and the honest generator made, as the window is made before its first click, and
// the same wait for the user as the window's; then the timed part: the generator's first run of
// 10000 rows, and the files of source saved as the transaction floor saves them into an empty
// folder, as a first run saves into one. Prints the time in ms; fails if the rows made are not
// those of source's rows file.
int timeFirstFloor(const char* source) {
    const std::vector<std::pair<fs::path, std::string>> sourceFiles = filesIn(source);
    std::vector<floors::FloorFile> files;
    for (const auto& [name, bytes] : sourceFiles)
        files.push_back({name.filename().string(), bytes});
    if (files.size() != 3)
        return 1;
    floors::HonestGenerator honest(StartBaseLetters, NoLocks);
    test::TestFolder folder;
    std::uint64_t counter = 0;
    // As the window does: nothing, for as long as a user takes to reach the button. A process
    // that acts right after a busy start finds the machine quicker than one that has waited,
    // and the first click always comes after a wait.
    std::this_thread::sleep_for(TimeToReachTheButton);
    const auto start = std::chrono::steady_clock::now();
    const int rows = honest.run(RowSeed, LargestRun);
    if (!floors::saveTransaction(folder.path(), files, counter))
        return 1;
    const double took = millisecondsSince(start);
    if (!sameRowsAsFile(honest, rows, rowsFileOf(sourceFiles)))
        return 1;
    std::printf("%.4f\n", took);
    return 0;
}

struct FirstRuns {
    double Run = 0;   // ms
    double Floor = 0; // ms
    double Peak = 0;  // MiB
};

// The medians of the first run, the floor's first save and the peak memory over a number of
// fresh starts of each, in an order a coin decides; zeros when a start failed. The floor saves
// the bytes of source's files.
FirstRuns firstRunMedians(int starts, const fs::path& source) {
    std::vector<double> firstRuns;
    std::vector<double> floorSaves;
    std::vector<double> peaks;
    std::mt19937 coin(20270102);
    for (int start = 0; start < starts; ++start) {
        const bool programFirst = (coin() & 1) != 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == programFirst) {
                const std::string output = outputOfSelf({std::string(FirstRunArgument)});
                std::array<double, 2> figures{};
                const char* at = output.data();
                const char* end = output.data() + output.size();
                for (double& figure : figures) {
                    const auto [after, error] = std::from_chars(at, end, figure);
                    if (error != std::errc())
                        return {};
                    at = after == end ? end : after + 1;
                }
                firstRuns.push_back(figures[0]);
                peaks.push_back(figures[1]);
            } else {
                const std::string output =
                    outputOfSelf({std::string(FirstFloorArgument), source.string()});
                double took = 0;
                if (std::from_chars(output.data(), output.data() + output.size(), took).ec !=
                    std::errc())
                    return {};
                floorSaves.push_back(took);
            }
        }
    }
    return {test::median(firstRuns), test::median(floorSaves), test::median(peaks)};
}

test::PairTimes WarmTransactionTimes;
test::PairTimes WarmBareTimes;

// The bytes of the files a run left, as the floors take them.
std::vector<floors::FloorFile>
floorFilesOf(const std::vector<std::pair<fs::path, std::string>>& files) {
    std::vector<floors::FloorFile> floorFiles;
    for (const auto& [path, bytes] : files)
        floorFiles.push_back({path.filename().string(), bytes});
    return floorFiles;
}

// The 10000-row run of a window that has made one already, against a floor saving the bytes it
// wrote, in pairs: each side replaces the files the other left. Before anything is timed, the
// floor, saving twice into a folder of its own, must leave the same files, bytes and
// permissions as the click.
void WarmRun(benchmark::State& state) {
    WindowInFolder window(static_cast<int>(state.range(0)));
    const bool transaction = state.range(1) == 0;
    const std::vector<std::pair<fs::path, std::string>> files = filesOfARun(state, window);
    if (files.empty())
        return;
    const std::vector<floors::FloorFile> floorFiles = floorFilesOf(files);
    floors::HonestGenerator honest(StartBaseLetters, NoLocks);
    std::uint64_t counter = 0;
    const auto floor = [&](const fs::path& folder) {
        return honest.run(RowSeed, LargestRun) == LargestRun &&
               (transaction ? floors::saveTransaction(folder, floorFiles, counter)
                            : floors::saveBare(folder, floorFiles));
    };
    {
        test::TestFolder own;
        if (!floor(own.path()) || !floor(own.path()) ||
            floors::filesIn(own.path()) != floors::filesIn(window.folder()) ||
            !sameRowsAsFile(honest, LargestRun, rowsFileOf(files))) {
            state.SkipWithError("the floor makes other rows or leaves other files than the click");
            return;
        }
    }
    (transaction ? WarmTransactionTimes : WarmBareTimes) = test::timeInPairs(
        state, [&window] { return window.run().empty(); }, [&] { return floor(window.folder()); },
        PauseBetweenSides);
}

// The bytes of a 10000-row run, in a folder of their own, for the floor's first saves.
class FirstRunSource {
public:
    FirstRunSource() {
        WindowInFolder window(LargestRun);
        window.run();
        for (const auto& [path, bytes] : filesIn(window.folder()))
            test::writePlainly(folder_.path() / path.filename(), bytes);
    }
    const fs::path& path() const { return folder_.path(); }

private:
    test::TestFolder folder_;
};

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
    ->Args({LargestRun, 0})
    ->Args({LargestRun, 1})
    ->Iterations(200)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The figures that matter in a few lines: the ratio to plain writes at 10000 rows, the
// growth from 1000 to 10000 rows and the peak memory.
void printSummary(std::ostream& out, const test::SummaryReporter::Times& time) {
    const auto warmLine = [&out](const char* name, const test::PairTimes& times, const char* floor,
                                 double goal) {
        if (times.Program > 0 && times.Reference > 0)
            out << "click, " << name << ": window run, rows made and files built and saved "
                << times.Program / 1000 << " ms, honest generator and " << floor << " "
                << times.Reference / 1000 << " ms, ratio " << times.Program / times.Reference
                << " (goal " << goal << ")\n";
    };
    warmLine("transaction floor", WarmTransactionTimes, "a from-scratch transaction", 1.05);
    warmLine("bare floor", WarmBareTimes, "overwritten in place, synced", 1.5);
    const FirstRunSource source;
    const FirstRuns first = firstRunMedians(FirstRunStarts, source.path());
    if (first.Run > 0 && first.Floor > 0)
        out << "first run: 10000 rows, the first click after start " << first.Run
            << " ms, honest generator's first run and a from-scratch transaction's first save "
            << first.Floor << " ms (medians of " << FirstRunStarts
            << " fresh processes each), ratio " << first.Run / first.Floor << " (goal 1.2)\n";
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
        out << "peak memory: after 10000-row runs " << warmPeak << " MiB (VmHWM, " << WarmRuns
            << " runs, median of " << WarmPeakStarts << " starts), one-label Qt window " << oneLabel
            << " MiB, ratio " << warmPeak / oneLabel << " (goal 1.15)\n";
    // As a user's program has it after its first run: warmed up, and never run before.
    if (first.Peak > 0 && oneLabel > 0)
        out << "peak memory, first run: after the first run after start " << first.Peak
            << " MiB (VmHWM, median of " << FirstRunStarts << " starts), ratio "
            << first.Peak / oneLabel << " (goal 1.15)\n";
}

} // namespace
} // namespace quorbel

int main(int argc, char* argv[]) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc == 2 && argv[1] == quorbel::OneLabelWindowArgument)
        return quorbel::showOneLabelWindow(argc, argv);
    if (argc == 2 && argv[1] == quorbel::FirstRunArgument)
        return quorbel::timeFirstRun(argc, argv);
    if (argc == 3 && argv[1] == quorbel::FirstFloorArgument)
        return quorbel::timeFirstFloor(argv[2]);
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
