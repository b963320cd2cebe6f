// Holds the files of a run and a grading that another build of Quorbel wrote (the Windows
// program under wine) to the bytes this build's writers make of the same rows: the rows file,
// the submission file and the result file whole; the run report whole too, rebuilt from the
// rows and from the one thing a report holds that the rows do not, the order in which each
// row's changed matches were drawn. Each row's changed matches must also be exactly where it
// differs from the base row.
// Usage: quorbel_same_bytes_check FOLDER CORRECT_ROW
// Prints what differs and exits with 1, or prints nothing and exits with 0.
#include "checking/Grading.h"
#include "files/RowsFile.h"
#include "files/RunReport.h"
#include "files/SubmissionFile.h"
#include "generation/RunStatistics.h"
#include "model/WindowTables.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using namespace quorbel;
namespace fs = std::filesystem;

int failures = 0;

void fault(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    ++failures;
}

std::optional<std::string> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where two texts first differ, and a little of each there, for the log.
std::string firstDifference(const std::string& want, const std::string& got) {
    std::size_t at = 0;
    while (at < want.size() && at < got.size() && want[at] == got[at])
        ++at;
    auto around = [at](const std::string& text) {
        std::string shown;
        for (std::size_t i = at < 20 ? 0 : at - 20; i < text.size() && i < at + 20; ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            char piece[8];
            std::snprintf(piece, sizeof piece, byte >= 32 && byte < 127 ? "%c" : "\\x%02X", byte);
            shown += piece;
        }
        return shown;
    };
    return "at byte " + std::to_string(at) + " (sizes " + std::to_string(want.size()) + " and " +
           std::to_string(got.size()) + "): want \"" + around(want) + "\", got \"" + around(got) +
           "\"";
}

void compare(const std::string& name, const std::string& want,
             const std::optional<std::string>& got) {
    if (!got)
        fault(name + ": missing");
    else if (*got != want)
        fault(name + ": differs " + firstDifference(want, *got));
}

// The date in the submission file's name, the one "Quorbel_mm-dd-yyyy.txt" in folder.
std::optional<Date> runDate(const fs::path& folder) {
    const std::regex name(R"(Quorbel_(\d\d)-(\d\d)-(\d\d\d\d)\.txt)");
    std::optional<Date> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::smatch parts;
        const std::string file = entry.path().filename().string();
        if (!std::regex_match(file, parts, name))
            continue;
        if (found)
            return std::nullopt;
        found = Date{std::stoi(parts[3]), std::stoi(parts[1]), std::stoi(parts[2])};
    }
    return found;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER CORRECT_ROW\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    const std::string correctRow = argv[2];
    const std::optional<Date> date = runDate(folder);
    if (!date) {
        fault("not exactly one submission file Quorbel_mm-dd-yyyy.txt in " + folder.string());
        return 1;
    }

    auto tables = std::make_unique<WindowTables>();
    const RowsReading reading = readRowsFile(folder, tables->LoadedRows);
    if (reading.Fault) {
        fault(std::string(RowsFileName) + ": " + reading.Fault->Message);
        return 1;
    }
    const int lastRow = reading.RowCount - 1;
    for (int row = 0; row <= lastRow; ++row)
        tables->RowSignTexts[row].assign(tables->LoadedRows[row]);

    compare(std::string(RowsFileName), rowsFileContent(tables->RowSignTexts, lastRow),
            readAll(folder / RowsFileName));
    compare(submissionFileName(*date), submissionFileContent(tables->RowSignTexts, lastRow),
            readAll(folder / submissionFileName(*date)));

    // The report: its base row and each row's list of changed matches as it printed them.
    const std::optional<std::string> report = readAll(folder / runReportFileName(*date));
    if (!report) {
        fault(runReportFileName(*date) + ": missing");
    } else {
        std::istringstream lines(*report);
        std::string line;
        std::string singleRow;
        int listed = 0;
        // "Rad 3 ändrade matcher är  5, 12, ..." in Windows-1252, the line ending in CR.
        const std::regex changed("Rad ?(\\d+) \xE4ndrade matcher \xE4r((?: +\\d+,?)+)\r");
        const std::string singleLead(SingleRowLead);
        while (std::getline(lines, line)) {
            if (line.rfind(singleLead, 0) == 0 && line.ends_with('\r'))
                singleRow = line.substr(singleLead.size(), line.size() - singleLead.size() - 1);
            std::smatch parts;
            if (!std::regex_match(line, parts, changed))
                continue;
            const int row = std::stoi(parts[1]) - 1;
            if (row < 0 || row > lastRow || row != listed) {
                fault("report: the change list of row " + parts[1].str() + " out of order");
                break;
            }
            std::istringstream numbers(parts[2].str());
            std::uint64_t list = 0;
            int slot = 0;
            for (std::string number; std::getline(numbers, number, ',') && slot < ChangesPerRow;
                 ++slot)
                list |= static_cast<std::uint64_t>(std::stoi(number) - 1) << (8 * slot);
            tables->ChangeListTexts[row].Matches = list;
            ++listed;
        }
        if (listed != reading.RowCount)
            fault("report: " + std::to_string(listed) + " change lists for " +
                  std::to_string(reading.RowCount) + " rows");
        // The base row's letters: "1 X 2 ..." with one blank between neighbours.
        std::string baseLetters;
        for (std::size_t i = 0; i < singleRow.size(); i += 2)
            baseLetters += singleRow[i];
        if (baseLetters.size() != MatchCount)
            fault("report: no base row in \"" + singleRow + "\"");
        MatchTable<int> changeCounts{};
        for (int row = 0; row < listed && baseLetters.size() == MatchCount; ++row) {
            const std::string_view letters = tables->RowSignTexts[row].text();
            MatchTable<bool> changedHere{};
            for (int slot = 0; slot < ChangesPerRow; ++slot) {
                const int match = tables->ChangeListTexts[row].match(slot);
                if (match >= MatchCount || changedHere[match]) {
                    fault("report: row " + std::to_string(row + 1) +
                          " lists a match twice or "
                          "one that does not exist");
                    break;
                }
                changedHere[match] = true;
                ++changeCounts[match];
            }
            for (int match = 0; match < MatchCount; ++match)
                if (changedHere[match] != (letters[match] != baseLetters[match]))
                    fault("report: row " + std::to_string(row + 1) +
                          "'s changed matches are "
                          "not where it differs from the base row, at match " +
                          std::to_string(match + 1));
        }
        if (failures == 0) {
            countSigns(tables->RowSignTexts, lastRow, tables->SignCounts);
            // The run had no locked match and no percentages: the window's defaults.
            const MatchTable<int> noLocks{};
            compare(runReportFileName(*date),
                    runReportContent(tables->RowSignTexts, tables->ChangeListTexts,
                                     tables->SignCounts, changeCounts, singleRow, noLocks, lastRow),
                    report);
        }
    }

    // The result file: the same grading, here, into a folder of its own.
    const fs::path here =
        fs::temp_directory_path() / ("quorbel-same-bytes-" + std::to_string(::getpid()));
    fs::create_directories(here);
    const GradingResult graded = gradeRows(correctRow, tables->LoadedRows, reading.RowCount,
                                           tables->RightCounts, here, *date);
    if (graded.End != GradingEnd::Graded)
        fault("grading here failed: " + graded.Message);
    else
        compare(gradingFileName(*date), *readAll(here / gradingFileName(*date)),
                readAll(folder / gradingFileName(*date)));
    fs::remove_all(here);
    return failures == 0 ? 0 : 1;
}
