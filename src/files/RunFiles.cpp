#include "files/RunFiles.h"

#include "files/RowsFile.h"
#include "files/RunReport.h"
#include "files/SubmissionFile.h"
#include "generation/RunStatistics.h"

namespace quorbel {

std::optional<FileFault> writeRunFiles(const std::filesystem::path& folder, const Date& date,
                                       WindowTables& tables, const RunResult& run) {
    // A refused run leaves the files of the previous run as they are.
    if (run.End == RunEnd::Refused)
        return std::nullopt;
    if (auto fault = writeRowsFile(folder, tables.RowSignTexts, run.LastRowIndex))
        return fault;
    if (auto fault = writeSubmissionFile(folder, date, tables.RowSignTexts, run.LastRowIndex))
        return fault;
    countSigns(tables.RowSignTexts, run.LastRowIndex, tables.SignCounts);
    return writeRunReport(folder, date, tables.RowSignTexts, tables.ChangeListTexts,
                          tables.SignCounts, run.ChangeCounts, run.SingleRowText, tables.LockTable,
                          run.LastRowIndex, run.PercentMode ? &tables.PercentStatistics : nullptr);
}

} // namespace quorbel
