// The three files of a 10000-row run built and saved as one set (writeRunFiles, as the window
// calls it), against the two floors of SaveFloors.h saving the same bytes, built beforehand:
// a from-scratch transaction with the same guarantees, and the bare floor that overwrites each
// file in place. Every side syncs every file and the folder before it counts the save done: a
// file the user may hand in is only written once it and its name are on the disk. Before
// anything is timed, each floor must leave the same files, bytes and permissions as the
// program. The sides are measured in pairs, each in an order a coin decides and each side
// after a pause (see Pairs.h); the summary lines give the ratios of their medians.
#include "BenchSummary.h"
#include "Median.h"
#include "Pairs.h"
#include "PlainWrite.h"
#include "SaveFloors.h"
#include "TestFolder.h"
#include "files/RowsFile.h"
#include "files/RunFiles.h"
#include "files/RunReport.h"
#include "files/SubmissionFile.h"
#include "generation/RunDriver.h"
#include "generation/RunStatistics.h"
#include "saving/FileBytes.h"
#include "saving/FileSet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quorbel {
namespace {

namespace fs = std::filesystem;

const Date Today{2026, 12, 21};

RunSettings settingsFor(int rowCount) {
    RunSettings settings;
    settings.RowCount = rowCount;
    return settings;
}

struct FinishedRun {
    std::unique_ptr<WindowTables> tables = std::make_unique<WindowTables>();
    RunResult run;
    explicit FinishedRun(int rowCount) : run(startRun(settingsFor(rowCount), *tables, 7)) {}
};

// The names and bytes of a run's three files, built once beforehand.
struct RunBytes {
    std::array<std::string, 3> names;
    std::array<std::string, 3> bytes;

    explicit RunBytes(int rowCount) {
        FinishedRun finished(rowCount);
        WindowTables& tables = *finished.tables;
        const int last = finished.run.LastRowIndex;
        countSigns(tables.RowSignTexts, last, tables.SignCounts);
        names = {std::string(RowsFileName), submissionFileName(Today), runReportFileName(Today)};
        bytes = {rowsFileContent(tables.RowSignTexts, last),
                 submissionFileContent(tables.RowSignTexts, last),
                 runReportContent(tables.RowSignTexts, tables.ChangeListTexts, tables.SignCounts,
                                  finished.run.ChangeCounts, finished.run.SingleRowText,
                                  tables.LockTable, last)};
    }
};

test::PairTimes TransactionFloorTimes;
test::PairTimes BareFloorTimes;

// Whether each floor, saving twice into a folder of its own as writeRunFiles does into another,
// leaves the same files with the same bytes and permissions, and nothing else.
bool floorsLeaveWhatTheProgramLeaves(const FinishedRun& finished,
                                     std::span<const floors::FloorFile> floorFiles) {
    test::TestFolder program;
    test::TestFolder transaction;
    test::TestFolder bare;
    std::uint64_t counter = 0;
    for (int save = 0; save < 2; ++save) {
        if (writeRunFiles(program.path(), Today, *finished.tables, finished.run) ||
            !floors::saveTransaction(transaction.path(), floorFiles, counter) ||
            !floors::saveBare(bare.path(), floorFiles))
            return false;
    }
    const auto left = floors::filesIn(program.path());
    return left.size() == floorFiles.size() && floors::filesIn(transaction.path()) == left &&
           floors::filesIn(bare.path()) == left;
}

// A run's three files built and saved as the window has them saved (writeRunFiles), against a
// floor saving the same bytes, built beforehand, into the same folder, in pairs.
void RunFilesAgainstFloor(benchmark::State& state) {
    const int rowCount = static_cast<int>(state.range(0));
    const RunBytes run(rowCount);
    FinishedRun finished(rowCount);
    const bool transaction = state.range(1) == 0;
    test::TestFolder folder;
    std::vector<floors::FloorFile> floorFiles;
    for (std::size_t i = 0; i < run.names.size(); ++i)
        floorFiles.push_back({run.names[i], run.bytes[i]});
    if (!floorsLeaveWhatTheProgramLeaves(finished, floorFiles)) {
        state.SkipWithError("a floor leaves other files than the program");
        return;
    }
    std::uint64_t counter = 0;
    const auto program = [&] {
        return !writeRunFiles(folder.path(), Today, *finished.tables, finished.run);
    };
    const auto floor = [&] {
        return transaction ? floors::saveTransaction(folder.path(), floorFiles, counter)
                           : floors::saveBare(folder.path(), floorFiles);
    };
    (transaction ? TransactionFloorTimes : BareFloorTimes) =
        test::timeInPairs(state, program, floor, std::chrono::milliseconds(5));
}

// A whole run's files as the window saves them, building included.
void RunFilesSaved(benchmark::State& state) {
    FinishedRun finished(static_cast<int>(state.range(0)));
    test::TestFolder folder;
    for (auto _ : state) {
        if (auto fault = writeRunFiles(folder.path(), Today, *finished.tables, finished.run))
            state.SkipWithError(fault->Message.c_str());
    }
}

// A run's files saved as the window saves them, each built when the save comes to it, and
// built in full before the save starts, in pairs whose order alternates, so that a drifting
// disk weighs on both alike. The counters are the medians of each, in ms, and the median of
// what each pair's building while saving gained.
void BuiltWhileSaved(benchmark::State& state) {
    FinishedRun finished(static_cast<int>(state.range(0)));
    WindowTables& tables = *finished.tables;
    const RunResult& run = finished.run;
    const int last = run.LastRowIndex;
    const std::string submissionName = submissionFileName(Today);
    const std::string reportName = runReportFileName(Today);
    test::TestFolder folder;
    auto saveBuiltFirst = [&] {
        const FileBytes rows = rowsFileBytes(tables.RowSignTexts, last);
        const FileBytes submission = submissionFileBytes(tables.RowSignTexts, last);
        countSigns(tables.RowSignTexts, last, tables.SignCounts);
        const std::string report =
            runReportContent(tables.RowSignTexts, tables.ChangeListTexts, tables.SignCounts,
                             run.ChangeCounts, run.SingleRowText, tables.LockTable, last);
        const std::array<FileToSave, 3> files{FileToSave{RowsFileName, rows.written()},
                                              FileToSave{submissionName, submission.written()},
                                              FileToSave{reportName, report}};
        return saveFileSet(folder.path(), files);
    };
    std::vector<double> whileSaved;
    std::vector<double> builtFirst;
    std::vector<double> gained;
    bool builtFirstLeads = false;
    for (auto _ : state) {
        std::array<double, 2> took{}; // built while saved, built first
        for (int turn = 0; turn < 2; ++turn) {
            const bool first = (turn == 0) == builtFirstLeads;
            const auto start = std::chrono::steady_clock::now();
            const std::optional<FileFault> fault =
                first ? saveBuiltFirst() : writeRunFiles(folder.path(), Today, tables, run);
            took[first ? 1 : 0] =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            if (fault)
                state.SkipWithError(fault->Message.c_str());
        }
        builtFirstLeads = !builtFirstLeads;
        whileSaved.push_back(took[0]);
        builtFirst.push_back(took[1]);
        gained.push_back(took[1] - took[0]);
    }
    state.counters["while_saved_ms"] = test::median(whileSaved);
    state.counters["built_first_ms"] = test::median(builtFirst);
    state.counters["gained_ms"] = test::median(gained);
}

// The building alone, without the disk, as the save builds them.
void BuildContents(benchmark::State& state) {
    FinishedRun finished(static_cast<int>(state.range(0)));
    WindowTables& tables = *finished.tables;
    const int last = finished.run.LastRowIndex;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rowsFileBytes(tables.RowSignTexts, last));
        benchmark::DoNotOptimize(submissionFileBytes(tables.RowSignTexts, last));
        putRunReport(tables.RowSignTexts, tables.ChangeListTexts, tables.SignCounts,
                     finished.run.ChangeCounts, finished.run.SingleRowText, tables.LockTable, last,
                     nullptr, [](std::string_view piece) {
                         benchmark::DoNotOptimize(piece.data());
                         return true;
                     });
    }
}

// Each run file's bytes on their own, so that what one of them costs shows apart.
void RowsFileBytes(benchmark::State& state) {
    FinishedRun finished(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            rowsFileBytes(finished.tables->RowSignTexts, finished.run.LastRowIndex));
}

void SubmissionFileBytes(benchmark::State& state) {
    FinishedRun finished(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            submissionFileBytes(finished.tables->RowSignTexts, finished.run.LastRowIndex));
}

// Reading a 10000-row rows file, as it stands and followed by a sparse tail of the given
// MiB: the reader stops at what the count line promises, so the tail costs nothing.
void ReadRowsFile(benchmark::State& state) {
    const RunBytes run(10000);
    test::TestFolder folder;
    const std::filesystem::path path = folder.path() / run.names[0];
    test::writeBytes(path, run.bytes[0]);
    if (state.range(0) > 0)
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(state.range(0)) << 20);
    auto tables = std::make_unique<WindowTables>();
    for (auto _ : state) {
        const RowsReading reading = readRowsFile(folder.path(), tables->LoadedRows);
        if (reading.RowCount != 10000)
            state.SkipWithError("the rows were not read");
    }
}

BENCHMARK(ReadRowsFile)->Arg(0)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
// The two sides of the ratio, in pairs: the disk's syncs drift over seconds.
BENCHMARK(RunFilesAgainstFloor)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(RunFilesSaved)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuiltWhileSaved)
    ->Arg(10000)
    ->Iterations(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BuildContents)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(RowsFileBytes)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SubmissionFileBytes)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The ratios of the set's save to each floor: of the pairs' medians.
void printSummary(std::ostream& out, const test::SummaryReporter::Times& /*times*/) {
    const auto line = [&out](const char* name, const test::PairTimes& times, const char* floor,
                             double goal) {
        if (times.Program > 0 && times.Reference > 0)
            out << "10000 rows, " << name << ": writeRunFiles " << times.Program / 1000 << " ms, "
                << floor << " " << times.Reference / 1000 << " ms, ratio "
                << times.Program / times.Reference << " (goal " << goal << ")\n";
    };
    line("transaction floor", TransactionFloorTimes, "a from-scratch transaction", 1.05);
    line("bare floor", BareFloorTimes, "overwritten in place, synced", 1.5);
}

} // namespace
} // namespace quorbel

int main(int argc, char* argv[]) {
    quorbel::test::BenchArguments arguments(argc, argv, {});
    benchmark::Initialize(&arguments.count(), arguments.values());
    if (benchmark::ReportUnrecognizedArguments(arguments.count(), arguments.values()))
        return 1;
    quorbel::test::SummaryReporter reporter(quorbel::printSummary);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
