#include "files/RunFiles.h"

#include "files/FileSet.h"
#include "files/RowsFile.h"
#include "files/RunReport.h"
#include "files/SubmissionFile.h"
#include "generation/RunStatistics.h"

#include <array>
#include <string>

namespace quorbel {

std::optional<FileFault> writeRunFiles(const std::filesystem::path& folder, const Date& date,
                                       WindowTables& tables, const RunResult& run) {
    // A refused run leaves the files of the previous run as they are.
    if (run.End == RunEnd::Refused)
        return std::nullopt;
    const std::string rows = rowsFileContent(tables.RowSignTexts, run.LastRowIndex);
    const std::string submissionName = submissionFileName(date);
    const std::string submission = submissionFileContent(tables.RowSignTexts, run.LastRowIndex);
    countSigns(tables.RowSignTexts, run.LastRowIndex, tables.SignCounts);
    const std::string reportName = runReportFileName(date);
    const std::string report =
        runReportContent(tables.RowSignTexts, tables.ChangeListTexts, tables.SignCounts,
                         run.ChangeCounts, run.SingleRowText, tables.LockTable, run.LastRowIndex,
                         run.PercentMode ? &*tables.PercentStatistics : nullptr);
    const std::array<FileToSave, 3> files{FileToSave{RowsFileName, rows},
                                          FileToSave{submissionName, submission},
                                          FileToSave{reportName, report}};
    return saveFileSet(folder, files);
}

} // namespace quorbel
