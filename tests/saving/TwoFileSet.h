// The small sets of files that the tests of saving a set save, over and over.
#pragma once

#include "saving/FileSet.h"

#include <algorithm>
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

// A run's three files, each with bytes made when the save comes to it: as a run's writers do,
// the maker takes its room first, then making(file) runs with the file's index and may throw,
// and only then are the bytes written.
inline const std::array<std::string, 3> MadeNames{Rows, Submission, Report};

inline std::string madeBytes(std::size_t file) { return "ny " + MadeNames[file] + "\r\n"; }

inline std::optional<FileFault> saveMade(const std::filesystem::path& folder,
                                         const std::function<void(std::size_t)>& making) {
    std::array<FileToSave, 3> files;
    for (std::size_t i = 0; i < files.size(); ++i)
        files[i] =
            FileToSave{.Name = MadeNames[i], .MakeBytes = [&making, i] {
                           const std::string bytes = madeBytes(i);
                           FileBytes made(bytes.size());
                           making(i);
                           made.keepWritten(std::copy(bytes.begin(), bytes.end(), made.data()));
                           return made;
                       }};
    return saveFileSet(folder, files);
}

} // namespace quorbel::test
