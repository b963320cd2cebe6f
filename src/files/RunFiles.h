// The files of a run, saved as one set: rows file, submission file and run report. Either all
// three are replaced or, when any of them cannot be written, none is.
#pragma once

#include "generation/RunDriver.h"
#include "model/NumberText.h"
#include "model/WindowTables.h"
#include "saving/FileFault.h"

#include <filesystem>
#include <optional>

namespace quorbel {

// Saves the files of a run that passed its checks (completed or cut short) into folder;
// fills tables.SignCounts on the way, for the report, once the rows file and the submission
// file are written (a save that fails before leaves them as they were). The fault names the
// first file, in that order, that could not be written.
std::optional<FileFault> writeRunFiles(const std::filesystem::path& folder, const Date& date,
                                       WindowTables& tables, const RunResult& run);

} // namespace quorbel
