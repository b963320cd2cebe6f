// The small sets of files that the tests of saving a set save, over and over.
#pragma once

#include "files/FileSet.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quorbel::test {

inline const std::string Rows = "Quorbel_ratta.txt";
inline const std::string Submission = "Quorbel_12-22-2026.txt";
inline const std::string Report = "Quorbel_rapport_12-22-2026.txt";

inline std::optional<FileFault> saveTwo(const std::filesystem::path& folder) {
    const std::array<FileToSave, 2> files{FileToSave{Rows, "1\r\n1111111111111\r\n"},
                                          FileToSave{Report, "ny rapport\r\n"}};
    return saveFileSet(folder, files);
}

// A run's three files, each with bytes made when the save comes to it: making(file) runs
// first, with the file's index, and may throw.
inline const std::array<std::string, 3> MadeNames{Rows, Submission, Report};

inline std::string madeBytes(std::size_t file) { return "ny " + MadeNames[file] + "\r\n"; }

inline std::optional<FileFault> saveMade(const std::filesystem::path& folder,
                                         const std::function<void(std::size_t)>& making) {
    std::array<FileToSave, 3> files;
    for (std::size_t i = 0; i < files.size(); ++i)
        files[i] = FileToSave{.Name = MadeNames[i], .MakeBytes = [&making, i] {
                                  making(i);
                                  return FileBytes::copyOf(madeBytes(i));
                              }};
    return saveFileSet(folder, files);
}

} // namespace quorbel::test
