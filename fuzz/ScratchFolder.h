// Where fuzz targets that grade let the result file go: a memory-backed folder where there
// is one, so that syncing it on every input stays cheap.
#pragma once

#include <filesystem>
#include <string>

inline std::filesystem::path fuzzScratchFolder(const std::string& name) {
    std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    std::filesystem::path folder = base / name;
    std::filesystem::create_directories(folder);
    return folder;
}
