#include "files/RunFiles.h"

#include "files/RowsFile.h"
#include "files/RunReport.h"
#include "files/SubmissionFile.h"
#include "generation/RunStatistics.h"
#include "saving/FileSet.h"

#include <array>
#include <string>

namespace quorbel {

std::optional<FileFault> writeRunFiles(const std::filesystem::path& folder, const Date& date,
                                       WindowTables& tables, const RunResult& run) {
    // A refused run leaves the files of the previous run as they are.
    if (run.End == RunEnd::Refused)
        return std::nullopt;
    const std::string submissionName = submissionFileName(date);
    const std::string reportName = runReportFileName(date);
    // Each file is built when the save comes to it: the rows file and the submission file are
    // quick to build and go to the disk first, and the report, most of the building, is built
    // while the disk takes them, and written piece by piece as it is built.
    const RowSignTable& rows = tables.RowSignTexts;
    const int last = run.LastRowIndex;
    auto rowsBytes = [&] { return rowsFileBytes(rows, last); };
    auto submissionBytes = [&] { return submissionFileBytes(rows, last); };
    auto reportPieces = [&](const PutPiece& put) {
        countSigns(rows, last, tables.SignCounts);
        putRunReport(rows, tables.ChangeListTexts, tables.SignCounts, run.ChangeCounts,
                     run.SingleRowText, tables.LockTable, last,
                     run.PercentMode ? &*tables.PercentStatistics : nullptr, put);
    };
    const std::array<FileToSave, 3> files{
        FileToSave{.Name = RowsFileName, .MakeBytes = rowsBytes},
        FileToSave{.Name = submissionName, .MakeBytes = submissionBytes},
        FileToSave{.Name = reportName, .PutPieces = reportPieces}};
    return saveFileSet(folder, files, "De nya raderna är sparade");
}

} // namespace quorbel
