// The yardstick for the program's safe writes: one plain open, write, fsync and close per
// file, and the folder's own sync, which makes the files' names as lasting as their bytes.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quorbel::test {

inline bool writePlainly(const std::filesystem::path& path, std::string_view bytes) {
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return false;
    bool written =
        ::write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
        ::fsync(descriptor) == 0;
    return ::close(descriptor) == 0 && written;
}

inline bool syncFolder(const std::filesystem::path& folder) {
    int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    return ::close(descriptor) == 0 && synced;
}

// A set of files written plainly, each synced, and then the folder they lie in.
inline bool writeSetPlainly(const std::filesystem::path& folder,
                            std::span<const std::pair<std::filesystem::path, std::string>> files) {
    bool written = true;
    for (const auto& [path, bytes] : files)
        written = writePlainly(path, bytes) && written;
    return syncFolder(folder) && written;
}

} // namespace quorbel::test
