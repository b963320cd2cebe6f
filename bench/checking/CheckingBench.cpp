// Grading and the duplicate check of a full rows file (10000 rows), the duplicate check side
// by side with the straightforward pairwise comparison of every row with every later row.
#include "checking/DuplicateCheck.h"
#include "checking/Grading.h"
#include "model/WindowTables.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorbel {
namespace {

// Distinct random rows, as a completed run leaves them: the check has to look at all of them.
std::vector<std::string> distinctRows(int rowCount) {
    std::vector<std::string> rows(RowSlotCount);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sign(0, 2);
    for (int i = 0; i < rowCount; ++i) {
        std::string text(MatchCount, ' ');
        for (char& c : text)
            c = "1X2"[sign(random)];
        // The last nine signs spell the row's number, so no two rows are equal.
        for (int k = MatchCount - 1, number = i; k >= MatchCount - 9; --k, number /= 3)
            text[k] = "1X2"[number % 3];
        rows[i] = text;
    }
    return rows;
}

// Counts, for each row, its equal rows from itself on; a count above one marks the row.
int pairwiseDuplicateRow(const std::vector<std::string>& rows, int rowCount) {
    int reported = 0;
    for (int i = 0; i < rowCount; ++i) {
        int matches = 0;
        for (int j = i; j < rowCount; ++j) {
            if (rows[j] == rows[i])
                ++matches;
            if (matches > 1)
                reported = i + 1;
        }
    }
    return reported;
}

void DuplicateCheck(benchmark::State& state) {
    const int rowCount = static_cast<int>(state.range(0));
    const std::vector<std::string> rows = distinctRows(rowCount);
    if (findDuplicateRow(rows, rowCount) != 0)
        state.SkipWithError("the rows are not distinct");
    for (auto _ : state)
        benchmark::DoNotOptimize(findDuplicateRow(rows, rowCount));
}
BENCHMARK(DuplicateCheck)->Arg(10000)->Unit(benchmark::kMicrosecond);

void ReferencePairwiseDuplicateCheck(benchmark::State& state) {
    const int rowCount = static_cast<int>(state.range(0));
    const std::vector<std::string> rows = distinctRows(rowCount);
    for (auto _ : state)
        benchmark::DoNotOptimize(pairwiseDuplicateRow(rows, rowCount));
}
BENCHMARK(ReferencePairwiseDuplicateCheck)->Arg(10000)->Unit(benchmark::kMicrosecond);

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorbel-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The whole of "Rätta" after the rows file is read: checks, scores, the result file on disk.
void Grading(benchmark::State& state) {
    const int rowCount = static_cast<int>(state.range(0));
    const std::vector<std::string> rows = distinctRows(rowCount);
    std::vector<int> rightCounts(RowSlotCount);
    ScratchFolder folder;
    for (auto _ : state) {
        GradingResult result =
            gradeRows("1x21X211x2X12", rows, rowCount, rightCounts, folder.path(), {2026, 12, 21});
        if (result.End != GradingEnd::Graded)
            state.SkipWithError(result.Message.c_str());
        benchmark::DoNotOptimize(result.BestRight);
    }
}
BENCHMARK(Grading)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same without the disk: what the result file's write adds shows as the difference.
void GradingWithoutTheFile(benchmark::State& state) {
    const int rowCount = static_cast<int>(state.range(0));
    const std::vector<std::string> rows = distinctRows(rowCount);
    std::vector<int> rightCounts(RowSlotCount);
    for (auto _ : state) {
        CorrectRowReading reading = readCorrectRow("1x21X211x2X12");
        Scores scores = scoreRows(reading.CorrectRow, rows, rowCount, rightCounts);
        std::string content = gradingFileContent(rightCounts, rowCount, scores.Tally);
        benchmark::DoNotOptimize(content.data());
    }
}
BENCHMARK(GradingWithoutTheFile)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quorbel
