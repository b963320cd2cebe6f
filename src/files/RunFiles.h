// The files of a run, in their order: rows file, submission file, sign counting, run report.
// Each is closed before the next is opened; the first that fails stops the rest.
#pragma once

#include "files/FileFault.h"
#include "generation/RunDriver.h"
#include "model/NumberText.h"
#include "model/WindowTables.h"

#include <filesystem>
#include <optional>

namespace quorbel {

// Writes the files of a run that passed its checks (completed or cut short) into folder;
// fills tables.SignCounts on the way, after the submission file.
std::optional<FileFault> writeRunFiles(const std::filesystem::path& folder, const Date& date,
                                       WindowTables& tables, const RunResult& run);

} // namespace quorbel
