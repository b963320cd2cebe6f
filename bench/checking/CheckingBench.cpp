// The duplicate check and grading of a full rows file (10000 rows), each from the file's bytes
// on disk to what the user waits for, side by side with its floor written from scratch: the
// folder locked and the commit record looked for, as the program does, one read into a buffer
// made beforehand, the rows parsed where they stand with SSE2 where the processor has it, and
// then a 3^13-bit set (duplicate check), or a count of right signs and the result file saved
// by a temporary, its sync, a rename and the folder's sync (grading). Each floor is first held
// to the program's answers and files. The sides are measured in pairs, each in an order a
// coin decides (see Pairs.h); the summary lines at the end give the ratios of their medians.
#include "BenchSummary.h"
#include "Pairs.h"
#include "PlainWrite.h"
#include "SaveFloors.h"
#include "TestFolder.h"
#include "checking/DuplicateCheck.h"
#include "checking/Grading.h"
#include "files/RowsFile.h"
#include "files/TextFile.h"
#include "model/WindowTables.h"

#include <benchmark/benchmark.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace quorbel {
namespace {

namespace fs = std::filesystem;

constexpr int FullFile = 10000;
const Date Today{2026, 12, 21};
constexpr const char* CorrectRowText = "1x21X211x2X12";
// The same row as the reference takes it, in capitals.
constexpr const char* ReferenceCorrectRow = "1X21X211X2X12";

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

// A folder holding the rows file of a completed run, written by the program's own writer. A
// failed write shows as the reading's fault.
class RowsFileFolder {
public:
    explicit RowsFileFolder(int rowCount) {
        const std::vector<std::string> rows = distinctRows(rowCount);
        auto table = std::make_unique<RowSignTable>();
        for (int i = 0; i < rowCount; ++i)
            (*table)[i].assign(rows[i]);
        (void)writeFileSafely(folder_.path(), RowsFileName, rowsFileContent(*table, rowCount - 1));
    }
    const fs::path& folder() const { return folder_.path(); }
    fs::path path() const { return folder_.path() / RowsFileName; }

private:
    test::TestFolder folder_;
};

// ---- The cheapest forms ----

// Room for the largest file the program writes: the count line and 10000 lines of 15 bytes.
constexpr std::size_t LargestFile = 7 + static_cast<std::size_t>(MaxRowCount) * 15;

// The count line and the fixed 15-byte lines the writer makes: 13 signs, CR, LF. Calls
// visit(row, bytes) for every row; false when the bytes are not such a file.
template <typename Visit> bool parseRows(const char* bytes, long size, Visit visit) {
    long at = 0;
    int count = 0;
    while (at < size && bytes[at] >= '0' && bytes[at] <= '9' && count <= MaxRowCount)
        count = count * 10 + (bytes[at++] - '0');
    if (count > MaxRowCount || size - at < 2 + 15L * count)
        return false;
    at += 2;
    for (int row = 0; row < count; ++row, at += 15)
        if (!visit(row, bytes + at) || bytes[at + 13] != '\r')
            return false;
    return true;
}

// The place rowPlace gives, from a line of 13 signs and CR LF that may be read as 16 bytes:
// with SSE2 the signs are checked at once and weighed in base 3 by two multiply-adds, the
// first eight signs' place then times 3^5 and the last five's added.
std::uint32_t placeOfLine(const char* line) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
    const __m128i xs = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('X'));
    const __m128i twos = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('2'));
    const __m128i signs =
        _mm_or_si128(_mm_or_si128(xs, twos), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('1')));
    constexpr int AllSigns = (1 << MatchCount) - 1;
    if ((_mm_movemask_epi8(signs) & AllSigns) != AllSigns)
        return RowPlaceCount;
    const __m128i digits =
        _mm_or_si128(_mm_and_si128(xs, _mm_set1_epi8(1)), _mm_and_si128(twos, _mm_set1_epi8(2)));
    const __m128i zero = _mm_setzero_si128();
    auto sum = [](__m128i lanes) {
        lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, 0x4E));
        return static_cast<std::uint32_t>(
            _mm_cvtsi128_si32(_mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, 0xB1))));
    };
    const std::uint32_t front = sum(_mm_madd_epi16(
        _mm_unpacklo_epi8(digits, zero), _mm_setr_epi16(2187, 729, 243, 81, 27, 9, 3, 1)));
    const std::uint32_t back = sum(
        _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), _mm_setr_epi16(81, 27, 9, 3, 1, 0, 0, 0)));
    return front * 243 + back;
#else
    return rowPlace(line);
#endif
}

// What one side read and answered; Rows is -1 when the file could not be read or parsed.
struct Answer {
    int Rows = -1;
    int Value = 0; // the reported row, or the best score
};

// The duplicate check's honest floor: what the program's check must do, written from scratch
// as fast as it goes. The folder is opened and locked (lockFolder), so that no save replaces the
// file while it is read, and the commit record is looked for, since a set cut off after its
// commit point must be finished before its rows are read; then the file is opened without
// following a pipe's wait (O_NONBLOCK), held to a regular file, read whole into a buffer made
// beforehand, and parsed in one pass from the first row on, each line's signs checked and
// its place looked up and set in a 3^13-bit set that is cleared afterwards only where it was
// set. Only a file that holds a repeat (which no bench file does) takes a second pass, from
// the last row back, for the row the message names.
class HonestDuplicateCheck {
public:
    HonestDuplicateCheck()
        : buffer_(LargestFile + 1), places_(RowSlotCount), seen_((RowPlaceCount + 63) / 64) {}

    // The rows read and the row reported; Rows is -1 when the folder or file failed.
    Answer check(const fs::path& folder) {
        Answer answer;
        const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (at < 0)
            return answer;
        if (const int lock = floors::lockFolder(at); lock >= 0) {
            struct stat status;
            if (::fstatat(at, ".Quorbel_sparning", &status, AT_SYMLINK_NOFOLLOW) != 0 &&
                errno == ENOENT)
                answer = readAndCheck(at);
            floors::removeLockName(at);
            ::close(lock);
        }
        ::close(at);
        return answer;
    }

private:
    Answer readAndCheck(int at) {
        Answer answer;
        const int file =
            ::openat(at, "Quorbel_ratta.txt", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (file < 0)
            return answer;
        struct stat status;
        long size = 0;
        if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
            // To the end of the file, or of the buffer: a file that grows is read no further.
            while (size < static_cast<long>(buffer_.size())) {
                const ssize_t got = ::read(file, buffer_.data() + size, buffer_.size() - size);
                if (got <= 0) {
                    size = got < 0 ? -1 : size;
                    break;
                }
                size += got;
            }
        } else {
            size = -1;
        }
        ::close(file);
        if (size < 0)
            return answer;
        int count = 0;
        bool repeat = false;
        const bool parsed = parseRows(buffer_.data(), size, [&](int row, const char* line) {
            const std::uint32_t place = placeOfLine(line);
            if (place >= RowPlaceCount)
                return false;
            places_[row] = place;
            count = row + 1;
            std::uint64_t& word = seen_[place / 64];
            const std::uint64_t bit = std::uint64_t{1} << (place % 64);
            repeat = repeat || (word & bit) != 0;
            word |= bit;
            return true;
        });
        if (parsed) {
            answer.Rows = count;
            answer.Value = repeat ? lastRepeated(count) : 0;
        }
        for (int row = 0; row < count; ++row)
            seen_[places_[row] / 64] = 0;
        return answer;
    }

    // The last row with an equal row after it; the set is left clear where rows set it.
    int lastRepeated(int count) {
        for (int row = 0; row < count; ++row)
            seen_[places_[row] / 64] = 0;
        int reported = 0;
        for (int row = count - 1; row >= 0 && reported == 0; --row) {
            std::uint64_t& word = seen_[places_[row] / 64];
            const std::uint64_t bit = std::uint64_t{1} << (places_[row] % 64);
            if ((word & bit) != 0)
                reported = row + 1;
            word |= bit;
        }
        return reported;
    }

    std::vector<char> buffer_;
    std::vector<std::uint32_t> places_;
    std::vector<std::uint64_t> seen_;
};

// The result file spelled out plainly: each score as " N,", a line end " " CR LF after every
// thirtieth, two more after the list, then the tally from 13 right down to 0.
void resultBytes(const std::vector<int>& rightCounts, int count, const RightTally& tally,
                 std::string& bytes) {
    bytes.clear();
    char digits[16];
    auto number = [&](int value) {
        bytes += ' ';
        bytes.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    };
    for (int row = 0; row < count; ++row) {
        number(rightCounts[row]);
        bytes += ',';
        if ((row + 1) % 30 == 0)
            bytes += " \r\n";
    }
    bytes += " \r\n \r\n";
    for (int right = MatchCount; right >= 0; --right) {
        bytes += right < 10 ? "Antal  " : "Antal ";
        bytes.append(digits, std::to_chars(digits, digits + sizeof digits, right).ptr);
        bytes += ':';
        bytes += ' ';
        number(tally[right]);
        bytes += "\r\n";
    }
}

// Grading's floor: the folder locked and the commit record looked for, as for the duplicate
// check, the rows file read whole and parsed, each row's right signs, their tally and the best
// score counted, and the result file spelled out and saved as a lone file is saved safely: a
// temporary beside it (O_EXCL, the old file's mode kept), written and synced, renamed over the
// old file and the folder synced. The old file is held open over the rename and closed by a
// thread of its own, as the program does, so that both sides free it the same way.
Answer referenceGrading(const fs::path& folder, const char* correct, std::vector<char>& buffer,
                        std::vector<int>& rightCounts, RightTally& tally, std::string& result,
                        const std::string& resultName, std::uint64_t& counter) {
    Answer answer;
    const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0)
        return answer;
    struct stat status;
    int old = -1;
    const int lock = floors::lockFolder(at);
    if (lock < 0 || ::fstatat(at, ".Quorbel_sparning", &status, AT_SYMLINK_NOFOLLOW) == 0 ||
        errno != ENOENT) {
        if (lock >= 0) {
            floors::removeLockName(at);
            ::close(lock);
        }
        ::close(at);
        return answer;
    }
    tally.fill(0);
    long size = -1;
    const int file =
        ::openat(at, "Quorbel_ratta.txt", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file >= 0 && ::fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
        size = 0;
        while (size < static_cast<long>(buffer.size())) {
            const ssize_t got = ::read(file, buffer.data() + size, buffer.size() - size);
            if (got <= 0) {
                size = got < 0 ? -1 : size;
                break;
            }
            size += got;
        }
    }
    if (file >= 0)
        ::close(file);
    int count = 0;
    int best = 0;
    const bool parsed = size >= 0 && parseRows(buffer.data(), size, [&](int row, const char* line) {
                            const int right = rightSigns(line, correct);
                            rightCounts[row] = right;
                            ++tally[right];
                            best = std::max(best, right);
                            count = row + 1;
                            return true;
                        });
    if (parsed) {
        resultBytes(rightCounts, count, tally, result);
        mode_t mode = 0666;
        old = ::openat(at, resultName.c_str(),
                       O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        const bool existed = old >= 0 && ::fstat(old, &status) == 0 && S_ISREG(status.st_mode);
        if (existed)
            mode = status.st_mode & 07777;
        const std::string temporary = "." + resultName + "." + std::to_string(::getpid()) + "." +
                                      std::to_string(counter++) + ".tmp";
        const int written = ::openat(at, temporary.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        const bool saved = written >= 0 && (!existed || ::fchmod(written, mode) == 0) &&
                           floors::writeAll(written, result) && ::fsync(written) == 0;
        if (written >= 0)
            ::close(written);
        if (saved && ::renameat(at, temporary.c_str(), at, resultName.c_str()) == 0 &&
            ::fsync(at) == 0)
            answer = {count, best};
        else
            ::unlinkat(at, temporary.c_str(), 0);
    }
    floors::removeLockName(at);
    ::close(lock);
    ::close(at);
    if (old >= 0)
        std::thread([old] { ::close(old); }).detach();
    return answer;
}

// ---- Side by side ----

// Each pair's sides, from the rows file on disk to the answer, and the medians they took.
test::PairTimes DuplicateCheckTimes;
test::PairTimes GradingTimes;

// Files with repeats, each written by the program's writer: the row both sides report, and
// the rows they read, must agree.
bool sameReportedRows(HonestDuplicateCheck& honest) {
    const std::vector<std::string> rows = distinctRows(300);
    const std::vector<std::vector<int>> repeats{{}, {5, 9}, {0, 299}, {7, 8, 250, 12}, {150, 0}};
    for (const std::vector<int>& pairs : repeats) {
        auto table = std::make_unique<RowSignTable>();
        for (int i = 0; i < 300; ++i)
            (*table)[i].assign(rows[i]);
        // Each pair's second row becomes a copy of its first.
        for (std::size_t k = 0; k + 1 < pairs.size(); k += 2)
            (*table)[pairs[k + 1]].assign(rows[static_cast<std::size_t>(pairs[k])]);
        test::TestFolder folder;
        if (writeFileSafely(folder.path(), RowsFileName, rowsFileContent(*table, 299)))
            return false;
        LoadedRowTable loaded;
        const RowsReading reading = readRowsFile(folder.path(), loaded);
        const Answer answer = honest.check(folder.path());
        if (reading.Fault || answer.Rows != reading.RowCount ||
            answer.Value != findDuplicateRow(loaded, reading.RowCount))
            return false;
    }
    return true;
}

// "Verifiera att alla rader unika" from the file on disk to the reported row. Each side must
// have read the whole file and found that no row is there twice, or its time would stand for
// less work.
void DuplicateCheck(benchmark::State& state) {
    const int rowCount = static_cast<int>(state.range(0));
    RowsFileFolder file(rowCount);
    LoadedRowTable loadedRows;
    HonestDuplicateCheck honest;
    // Both sides report the same row for a file with repeats before anything is timed: the
    // last row with an equal row after it.
    if (!sameReportedRows(honest)) {
        state.SkipWithError("the reference reports another row than the program");
        return;
    }
    const auto program = [&] {
        const RowsReading reading = readRowsFile(file.folder(), loadedRows);
        return !reading.Fault && reading.RowCount == rowCount &&
               findDuplicateRow(loadedRows, reading.RowCount) == 0;
    };
    const auto reference = [&] {
        const Answer answer = honest.check(file.folder());
        return answer.Rows == rowCount && answer.Value == 0;
    };
    // Neither side leaves anything running: the pairs follow each other without a pause.
    DuplicateCheckTimes = test::timeInPairs(state, program, reference, {});
}
BENCHMARK(DuplicateCheck)
    ->Arg(FullFile)
    ->Iterations(5000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The best score of the bench's rows against CorrectRowText, worked out once beforehand.
int bestRight(int rowCount) {
    int best = 0;
    for (const std::string& row : distinctRows(rowCount)) {
        int right = 0;
        for (std::size_t k = 0; k < row.size(); ++k)
            right += row[k] == std::toupper(CorrectRowText[k]);
        best = std::max(best, right);
    }
    return best;
}

// "Rätta" from the rows file on disk to the result file written and synced, the two sides
// replacing each other's result file. Each side must have read every row and found the best
// score the rows hold.
void Grading(benchmark::State& state) {
    const int rowCount = static_cast<int>(state.range(0));
    const int best = bestRight(rowCount);
    RowsFileFolder file(rowCount);
    LoadedRowTable loadedRows;
    std::vector<int> rightCounts(RowSlotCount);
    std::vector<char> buffer(LargestFile + 1);
    std::vector<int> referenceCounts(RowSlotCount);
    RightTally tally{};
    std::string result;
    const std::string resultName = gradingFileName(Today);
    std::uint64_t counter = 0;
    const Answer first = referenceGrading(file.folder(), ReferenceCorrectRow, buffer,
                                          referenceCounts, tally, result, resultName, counter);
    // The same bytes as the program's result file, or the reference would do other work; and
    // the program's save of it leaves the same files as the reference's.
    const auto left = floors::filesIn(file.folder());
    {
        const RowsReading reading = readRowsFile(file.folder(), loadedRows);
        const GradingResult graded = gradeRows(CorrectRowText, loadedRows, reading.RowCount,
                                               rightCounts, file.folder(), Today);
        if (first.Rows != rowCount || graded.End != GradingEnd::Graded ||
            result != gradingFileContent(referenceCounts, rowCount, tally) ||
            floors::filesIn(file.folder()) != left || left.size() != 2) {
            state.SkipWithError("the reference's result file differs from the program's");
            return;
        }
    }
    const auto program = [&] {
        const RowsReading reading = readRowsFile(file.folder(), loadedRows);
        const GradingResult graded = gradeRows(CorrectRowText, loadedRows, reading.RowCount,
                                               rightCounts, file.folder(), Today);
        return !reading.Fault && reading.RowCount == rowCount && graded.End == GradingEnd::Graded &&
               graded.BestRight == best;
    };
    const auto reference = [&] {
        const Answer answer = referenceGrading(file.folder(), ReferenceCorrectRow, buffer,
                                               referenceCounts, tally, result, resultName, counter);
        return answer.Rows == rowCount && answer.Value == best;
    };
    GradingTimes = test::timeInPairs(state, program, reference, std::chrono::milliseconds(2));
}
BENCHMARK(Grading)->Arg(FullFile)->Iterations(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The straightforward check: every row against every row after it, the last row that found an
// equal one reported. What the bit set saves shows here.
int pairwiseDuplicateRow(const std::vector<std::string>& rows, int rowCount) {
    int reported = 0;
    for (int i = 0; i < rowCount; ++i)
        for (int j = i + 1; j < rowCount; ++j)
            if (rows[j] == rows[i])
                reported = i + 1;
    return reported;
}

void ReferencePairwiseDuplicateCheck(benchmark::State& state) {
    const int rowCount = static_cast<int>(state.range(0));
    const std::vector<std::string> rows = distinctRows(rowCount);
    for (auto _ : state)
        benchmark::DoNotOptimize(pairwiseDuplicateRow(rows, rowCount));
}
BENCHMARK(ReferencePairwiseDuplicateCheck)->Arg(FullFile)->Unit(benchmark::kMillisecond);

// One line per ratio, from the times measured in this run; none when a side did not run.
void printRatio(std::ostream& out, const char* what, const char* programWork, double measured,
                const char* referenceWork, double cheapest, double goal) {
    if (measured <= 0 || cheapest <= 0)
        return;
    out << what << ": " << FullFile << " rows " << programWork << " " << measured << " us, "
        << referenceWork << " " << cheapest << " us, ratio " << measured / cheapest << " (goal "
        << goal << ")\n";
}

// The pairs' medians, as the benchmarks left them.
void printSummary(std::ostream& out, const test::SummaryReporter::Times& /*times*/) {
    printRatio(out, "duplicate check", "from the file", DuplicateCheckTimes.Program,
               "locked, read, SSE2 parse and 3^13-bit set", DuplicateCheckTimes.Reference, 1.3);
    printRatio(out, "grading", "from the file to the result file saved", GradingTimes.Program,
               "locked, read, parse, count, temporary, sync, rename, folder sync",
               GradingTimes.Reference, 1.1);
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
