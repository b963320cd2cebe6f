// The small set of two files that the tests of saving a set save, over and over.
#pragma once

#include "files/FileSet.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace quorbel::test {

inline const std::string Rows = "Quorbel_ratta.txt";
inline const std::string Report = "Quorbel_rapport_12-22-2026.txt";

inline std::optional<FileFault> saveTwo(const std::filesystem::path& folder) {
    const std::array<FileToSave, 2> files{FileToSave{Rows, "1\r\n1111111111111\r\n"},
                                          FileToSave{Report, "ny rapport\r\n"}};
    return saveFileSet(folder, files);
}

} // namespace quorbel::test
