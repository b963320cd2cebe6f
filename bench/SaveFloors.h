// The floors the saves are measured against, written from scratch for Linux as fast as they
// honestly go, each given the files' bytes in memory:
// - the transaction floor keeps every guarantee of the program's save: the folder locked by a
//   lock file only a user who may write the folder can hold (a lock on the folder itself, any
//   reader could hold), an earlier save's commit record and leftover temporary files looked
//   for, every target checked (a regular file, not append-only or immutable) and its
//   permissions and access list kept exactly, a commit record naming the writer (its process
//   and that process's start, on this boot) and every temporary file, the record written
//   first, every temporary written and synced, the record closed with each temporary's
//   identity and its checksum and synced with the folder (the commit point), so that recovery
//   can prove what it finds, the renames, the folder synced again and the record removed;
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
#include <sys/xattr.h>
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

// The folder's lock as the program takes it: a lock file made for the action, open for writing
// (a lock on the folder itself, anyone who may read the folder could hold), locked, and its name
// removed again while it is still held. The descriptor, or -1.
inline int lockFolder(int at) {
    const int lock = ::openat(at, ".Quorbel_l\xc3\xa5s",
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (lock >= 0 && ::fcntl(lock, F_OFD_SETLK, &whole) != 0) {
        ::unlinkat(at, ".Quorbel_l\xc3\xa5s", 0);
        ::close(lock);
        return -1;
    }
    return lock;
}

// The lock file's name goes while it is held; the descriptor is left to close.
inline void removeLockName(int at) { ::unlinkat(at, ".Quorbel_l\xc3\xa5s", 0); }

// Who writes: the process, its start and the machine's boot, which the record names so that
// whoever comes after a killed writer can prove it gone. Read once per process.
inline const std::string& writerLine() {
    static const std::string line = [] {
        std::string boot;
        std::string stat;
        for (const auto& [path, into] :
             {std::pair<const char*, std::string*>{"/proc/sys/kernel/random/boot_id", &boot},
              {"/proc/self/stat", &stat}}) {
            const int file = ::open(path, O_RDONLY | O_CLOEXEC);
            char buffer[1024];
            const ssize_t got = file < 0 ? -1 : ::read(file, buffer, sizeof buffer);
            if (got > 0)
                into->assign(buffer, static_cast<std::size_t>(got));
            if (file >= 0)
                ::close(file);
        }
        // The start time is the 22nd field, counted after the command's closing parenthesis.
        std::size_t at = stat.rfind(')');
        for (int field = 2; at != std::string::npos && field < 22; ++field)
            at = stat.find(' ', at + 1);
        const std::string started = at == std::string::npos
                                        ? std::string()
                                        : stat.substr(at + 1, stat.find(' ', at + 1) - at - 1);
        if (!boot.empty() && boot.back() == '\n')
            boot.pop_back();
        return std::to_string(::getpid()) + " " + started + " " + boot + "\n";
    }();
    return line;
}

// The old file's extended attributes, its access list among them, given to the new one, which
// first loses the access list the folder's default list gave it.
inline bool keepAccessList(int old, int made) {
    char names[4096];
    const ssize_t size = ::flistxattr(old, names, sizeof names);
    if (size < 0)
        return errno == ENOTSUP;
    if (::fremovexattr(made, "system.posix_acl_access") != 0 && errno != ENODATA &&
        errno != ENOTSUP)
        return false;
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[4096];
        const ssize_t length = ::fgetxattr(old, names + at, value, sizeof value);
        if (length < 0 ||
            ::fsetxattr(made, names + at, value, static_cast<std::size_t>(length), 0) != 0)
            return false;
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
    std::vector<int> held; // the old files, the record and the lock file, closed off the wait
    std::vector<std::string> temporaries;
    const int lock = lockFolder(at);
    if (lock < 0) {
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
    std::vector<int> olds(files.size(), -1);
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
        olds[i] = old;
        held.push_back(old);
    }
    int record = -1;
    std::string recordText;
    struct stat folderStatus;
    checked = checked && ::fstat(at, &folderStatus) == 0;
    if (checked) {
        recordText = writerLine() + std::to_string(folderStatus.st_dev) + ":" +
                     std::to_string(folderStatus.st_ino) + "\n";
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
    std::string identities;
    for (std::size_t i = 0; written && i < files.size(); ++i) {
        const int file = ::openat(at, temporaries[i].c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modes[i]);
        if (file >= 0)
            temporaryFiles.push_back(file);
        // A new file takes the mode the umask leaves; a replaced one keeps its own exactly,
        // and the old one's access list, none where it had none (nothing the folder's default
        // list would give). Its identity goes into the record.
        written = file >= 0 && (!existed[i] || ::fchmod(file, modes[i]) == 0) &&
                  (!existed[i] || keepAccessList(olds[i], file)) && ::fstat(file, &status) == 0 &&
                  writeAll(file, files[i].Bytes) &&
                  ::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
        identities += std::to_string(status.st_ino) + "\n";
    }
    for (const int file : temporaryFiles) {
        written = written && ::fsync(file) == 0;
        ::close(file);
    }
    // The commit point: the closing line, synced with the folder.
    const std::string closing =
        identities + "ok " + std::to_string(checksum(recordText + identities)) + "\n";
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
    removeLockName(at);
    held.push_back(lock);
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
