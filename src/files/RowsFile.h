// The rows file "Quorbel_ratta.txt": the rows of the latest run, kept for the checking tools.
#pragma once

#include "model/FastPath.h"
#include "model/RowTables.h"
#include "saving/FileBytes.h"
#include "saving/FileFault.h"
#include "saving/FileSystem.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorbel {

inline constexpr std::string_view RowsFileName = "Quorbel_ratta.txt";

// The count line, then rows 0 to lastRowIndex, every line ending in CR LF. path, here and in
// readRowsText, picks the form of the row lines' writer or reader, for the tests that hold
// the two to the same results.
std::string rowsFileContent(const RowSignTable& rowSignTexts, int lastRowIndex,
                            FastPath path = FastestPath);
// The same bytes, for the save.
FileBytes rowsFileBytes(const RowSignTable& rowSignTexts, int lastRowIndex);

// How much of the file the reader looks at: the largest file a run writes (10000 rows) is
// 150007 bytes, and a file edited by hand gets room for blanks and quotes as well. Whatever
// lies beyond is never read, so a huge file costs no time and no memory.
inline constexpr std::size_t RowsFileReadLimit = std::size_t{1} << 20;

struct RowsReading {
    int RowCount = 0; // the rows now in LoadedRows slots 0 to RowCount - 1
    std::optional<FileFault> Fault;
    // The rows file read, for a result file that must grade the rows still in the folder; none
    // for rows read from bytes.
    std::optional<FileStamp> Stamp;
};

// Reads the bytes of a rows file into loadedRows (which has its fixed 10001 slots), keeping a
// copy of them. A file without rows (an empty file, a count of 0 or one that is not a number)
// is refused, and so is a count above the slots; both leave loadedRows as it was.
RowsReading readRowsText(std::string_view bytes, LoadedRowTable& loadedRows,
                         FastPath path = FastestPath);

// Reads "Quorbel_ratta.txt" in folder into loadedRows, which keeps the bytes read. Anything
// but a regular file (a pipe, a device, a folder) is refused before it could make the program
// wait.
RowsReading readRowsFile(Disk& disk, const std::filesystem::path& folder,
                         LoadedRowTable& loadedRows);
RowsReading readRowsFile(const std::filesystem::path& folder, LoadedRowTable& loadedRows);

} // namespace quorbel
