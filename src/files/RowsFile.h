// The rows file "Quorbel_ratta.txt": the rows of the latest run, kept for the checking tools.
#pragma once

#include "files/FileFault.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel {

inline constexpr std::string_view RowsFileName = "Quorbel_ratta.txt";

// The count line, then rows 0 to lastRowIndex, every line ending in CR LF.
std::string rowsFileContent(const std::vector<std::string>& rowSignTexts, int lastRowIndex);

std::optional<FileFault> writeRowsFile(const std::filesystem::path& folder,
                                       const std::vector<std::string>& rowSignTexts,
                                       int lastRowIndex);

struct RowsReading {
    int RowCount = 0; // the rows now in LoadedRows slots 0 to RowCount - 1
    std::optional<FileFault> Fault;
};

// Reads the bytes of a rows file into loadedRows (which has its fixed 10001 slots).
RowsReading readRowsText(std::string_view bytes, std::vector<std::string>& loadedRows);

// Reads "Quorbel_ratta.txt" in folder into loadedRows.
RowsReading readRowsFile(const std::filesystem::path& folder, std::vector<std::string>& loadedRows);

} // namespace quorbel
