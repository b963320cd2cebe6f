// The three files of a 10000-row run, built and replaced safely, against writing the same
// bytes with one plain write per file. Both sides sync every file before they count it done:
// a file the user may hand in is only written once it is on the disk.
#include "PlainWrite.h"
#include "TestFolder.h"
#include "files/RowsFile.h"
#include "files/RunFiles.h"
#include "files/RunReport.h"
#include "files/SubmissionFile.h"
#include "generation/RunDriver.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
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

void RunFilesSafely(benchmark::State& state) {
    FinishedRun finished(static_cast<int>(state.range(0)));
    test::TestFolder folder;
    for (auto _ : state) {
        if (auto fault = writeRunFiles(folder.path(), Today, *finished.tables, finished.run))
            state.SkipWithError(fault->Message.c_str());
    }
}
BENCHMARK(RunFilesSafely)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same three files' bytes, made once beforehand, each written in one go over the old.
void ReferencePlainWrites(benchmark::State& state) {
    FinishedRun finished(static_cast<int>(state.range(0)));
    test::TestFolder folder;
    WindowTables& tables = *finished.tables;
    const int last = finished.run.LastRowIndex;
    const std::string rows = rowsFileContent(tables.RowSignTexts, last);
    const std::string submission = submissionFileContent(tables.RowSignTexts, last);
    const std::string report = runReportContent(tables.RowSignTexts, tables.ChangeListTexts,
                                                tables.SignCounts, finished.run.ChangeCounts,
                                                finished.run.SingleRowText, tables.LockTable, last);
    for (auto _ : state) {
        if (!test::writePlainly(folder.path() / RowsFileName, rows))
            state.SkipWithError("plain write failed");
        if (!test::writePlainly(folder.path() / submissionFileName(Today), submission))
            state.SkipWithError("plain write failed");
        if (!test::writePlainly(folder.path() / runReportFileName(Today), report))
            state.SkipWithError("plain write failed");
    }
    state.counters["bytes"] = static_cast<double>(rows.size() + submission.size() + report.size());
}
BENCHMARK(ReferencePlainWrites)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The building alone, without the disk: what the safe side adds besides its file handling.
void BuildContents(benchmark::State& state) {
    FinishedRun finished(static_cast<int>(state.range(0)));
    WindowTables& tables = *finished.tables;
    const int last = finished.run.LastRowIndex;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rowsFileContent(tables.RowSignTexts, last));
        benchmark::DoNotOptimize(submissionFileContent(tables.RowSignTexts, last));
        benchmark::DoNotOptimize(runReportContent(
            tables.RowSignTexts, tables.ChangeListTexts, tables.SignCounts,
            finished.run.ChangeCounts, finished.run.SingleRowText, tables.LockTable, last));
    }
}
BENCHMARK(BuildContents)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quorbel
