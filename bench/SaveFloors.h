// The floors the saves are measured against, written from scratch for Linux as fast as they
// honestly go, each given the files' bytes in memory:
// - the transaction floor keeps every guarantee of the program's save: the folder locked, an
//   earlier save's commit record and leftover temporary files looked for, every target checked
//   (a regular file, not append-only or immutable) and its permissions kept, a commit record
//   naming every temporary file written and synced first, every temporary written and synced,
//   the record closed with its checksum and synced with the folder (the commit point), the
//   renames, the folder synced again and the record removed;
// - the bare floor only overwrites each file in place, one sync per file and one of the folder:
//   a file cut short by a crash, and no set replaced at once.
// Both start each file's write-back as soon as it is written (sync_file_range), as the program
// does, so that their syncs wait only for what the disk has not yet done.
// A file replaced by a rename is freed as its last descriptor closes, which on a discarding
// disk takes as long as a sync. The transaction floor holds the old files open over the renames
// and lets a thread of its own close them, as the program does, so that both pay the freeing
// the same way: off the user's wait, and a thread started on it. The bare floor frees nothing:
// the bytes are the same length each time and overwrite the old ones where they lie.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quorbel::floors {

// A file of a set: its name in the folder and its bytes.
struct FloorFile {
    std::string Name;
    std::string Bytes;
};

// 64-bit FNV-1a, the closing line's checksum.
inline std::uint64_t checksum(std::string_view bytes) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

inline bool writeAll(int descriptor, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0)
            return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Whether the folder, open at at, holds a leftover temporary file of the program's pattern
// (".Quorbel_…tmp"): one pass over its listing, as a save removes those.
inline bool holdsLeftovers(int at) {
    const int listing = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return true;
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return true;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name(entry->d_name);
        found = found || (name.starts_with(".Quorbel_") && name.ends_with(".tmp"));
    }
    ::closedir(entries);
    return found;
}

// The transaction floor: the set saved into folder, all or nothing. False on any failure.
inline bool saveTransaction(const std::filesystem::path& folder, std::span<const FloorFile> files,
                            std::uint64_t& counter) {
    const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0)
        return false;
    bool saved = false;
    std::vector<int> held; // the old files and the record, closed off the wait
    std::vector<std::string> temporaries;
    if (::flock(at, LOCK_EX | LOCK_NB) != 0) {
        ::close(at);
        return false;
    }
    struct stat status;
    const bool settled = ::fstatat(at, ".Quorbel_sparning", &status, AT_SYMLINK_NOFOLLOW) != 0 &&
                         errno == ENOENT && !holdsLeftovers(at);
    // Each target checked before anything is written: a regular file that may be replaced, its
    // mode kept.
    std::vector<mode_t> modes(files.size(), 0666);
    std::vector<bool> existed(files.size(), false);
    bool checked = settled;
    for (std::size_t i = 0; checked && i < files.size(); ++i) {
        const int old = ::openat(at, files[i].Name.c_str(),
                                 O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        if (old < 0) {
            checked = errno == ENOENT;
            continue;
        }
        int flags = 0;
        checked = ::fstat(old, &status) == 0 && S_ISREG(status.st_mode) &&
                  ::ioctl(old, FS_IOC_GETFLAGS, &flags) == 0 &&
                  (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) == 0 &&
                  ::faccessat(at, files[i].Name.c_str(), W_OK, AT_EACCESS) == 0;
        modes[i] = status.st_mode & 07777;
        existed[i] = true;
        held.push_back(old);
    }
    int record = -1;
    std::string recordText;
    if (checked) {
        for (const FloorFile& file : files) {
            temporaries.push_back("." + file.Name + "." + std::to_string(::getpid()) + "." +
                                  std::to_string(counter++) + ".tmp");
            recordText += temporaries.back() + "\t" + file.Name + "\n";
        }
        record = ::openat(at, ".Quorbel_sparning",
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    // The record needs no sync of its own before the temporaries: until its closing line is on
    // the disk no rename happens, and the temporaries it names match the program's pattern,
    // which the next save removes. Each temporary's write-back is started as soon as it is
    // written, so that the disk works on all of them while the next is written; the syncs
    // then only wait for what is left.
    bool written = record >= 0 && writeAll(record, recordText);
    std::vector<int> temporaryFiles;
    for (std::size_t i = 0; written && i < files.size(); ++i) {
        const int file = ::openat(at, temporaries[i].c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modes[i]);
        if (file >= 0)
            temporaryFiles.push_back(file);
        // A new file takes the mode the umask leaves; a replaced one keeps its own exactly.
        written = file >= 0 && (!existed[i] || ::fchmod(file, modes[i]) == 0) &&
                  writeAll(file, files[i].Bytes) &&
                  ::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
    }
    for (const int file : temporaryFiles) {
        written = written && ::fsync(file) == 0;
        ::close(file);
    }
    // The commit point: the closing line, synced with the folder.
    const std::string closing = "ok " + std::to_string(checksum(recordText)) + "\n";
    written = written && writeAll(record, closing) && ::fsync(record) == 0 && ::fsync(at) == 0;
    for (std::size_t i = 0; written && i < files.size(); ++i)
        written = ::renameat(at, temporaries[i].c_str(), at, files[i].Name.c_str()) == 0;
    if (written) {
        saved = ::fsync(at) == 0 && ::unlinkat(at, ".Quorbel_sparning", 0) == 0;
    } else {
        for (const std::string& temporary : temporaries)
            ::unlinkat(at, temporary.c_str(), 0);
        if (record >= 0)
            ::unlinkat(at, ".Quorbel_sparning", 0);
    }
    if (record >= 0)
        held.push_back(record);
    ::flock(at, LOCK_UN);
    ::close(at);
    try {
        std::thread([held = std::move(held)] {
            for (const int descriptor : held)
                ::close(descriptor);
        }).detach();
    } catch (const std::exception&) {
        for (const int descriptor : held)
            ::close(descriptor);
    }
    return saved;
}

// The bare floor: each file overwritten where it lies and synced, then the folder synced.
inline bool saveBare(const std::filesystem::path& folder, std::span<const FloorFile> files) {
    const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0)
        return false;
    // Each file's write-back is started as it is written, and the syncs wait for what is left.
    bool saved = true;
    std::vector<int> written;
    for (const FloorFile& file : files) {
        const int descriptor =
            ::openat(at, file.Name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (descriptor >= 0)
            written.push_back(descriptor);
        saved = saved && descriptor >= 0 &&
                ::pwrite(descriptor, file.Bytes.data(), file.Bytes.size(), 0) ==
                    static_cast<ssize_t>(file.Bytes.size()) &&
                ::ftruncate(descriptor, static_cast<off_t>(file.Bytes.size())) == 0 &&
                ::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
    }
    for (const int descriptor : written) {
        saved = saved && ::fsync(descriptor) == 0;
        ::close(descriptor);
    }
    saved = saved && ::fsync(at) == 0;
    ::close(at);
    return saved;
}

// The regular files in folder, by name, with their bytes and permissions: what a save leaves,
// for the checks that a floor leaves the same as the program.
inline std::vector<std::pair<std::string, std::string>>
filesIn(const std::filesystem::path& folder) {
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string bytes;
        const int descriptor = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor >= 0) {
            char buffer[65536];
            for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;)
                bytes.append(buffer, static_cast<std::size_t>(got));
            ::close(descriptor);
        }
        const auto permissions = static_cast<unsigned>(entry.status().permissions());
        found.emplace_back(entry.path().filename().string() + " " + std::to_string(permissions),
                           std::move(bytes));
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace quorbel::floors
