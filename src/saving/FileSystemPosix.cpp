// The file layer on Linux: descriptors, every call relative to the open folder (openat,
// renameat, fstatat), flock on the folder's own descriptor for its lock.
#include "saving/FileSet.h"
#include "saving/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

namespace quorbel {

FaultCause systemFaultCause(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return {FaultCauseKind::NoAccess, error};
    case ENOSPC:
    case EDQUOT:
        return {FaultCauseKind::DiskFull, error};
    case EROFS:
        return {FaultCauseKind::ReadOnlyDrive, error};
    case ENOENT:
    case ENOTDIR:
        return {FaultCauseKind::NotFound, error};
    case EISDIR:
        return {FaultCauseKind::FolderInTheWay, error};
    case EIO:
        return {FaultCauseKind::InputOutput, error};
    case ENAMETOOLONG:
        return {FaultCauseKind::NameTooLong, error};
    case ELOOP:
        return {FaultCauseKind::TooManyLinks, error};
    case EMFILE:
    case ENFILE:
        return {FaultCauseKind::TooManyOpenFiles, error};
    case EFBIG:
        return {FaultCauseKind::FileTooLarge, error};
    case EBUSY:
    case ETXTBSY:
        return {FaultCauseKind::Busy, error};
    case ENOMEM:
        return {FaultCauseKind::OutOfMemory, error};
    default:
        return {FaultCauseKind::Other, error};
    }
}

namespace {

FaultCause lastCause() { return systemFaultCause(errno); }

int descriptorOf(NativeHandle handle) { return static_cast<int>(handle); }

// A descriptor this code opened and closes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return descriptor_; }
    int release() { return std::exchange(descriptor_, -1); }
    void reset(int descriptor = -1) {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = descriptor;
    }
    // close can report a write that failed late (on network file systems); it counts.
    int close() {
        int error = ::close(std::exchange(descriptor_, -1)) == 0 ? 0 : errno;
        return error == EINTR ? 0 : error;
    }

private:
    int descriptor_ = -1;
};

// A folder the user may write but not read is opened as a bare path handle, which the *at
// calls accept as the folder of a name.
int openFolderAt(int at, const char* path, bool& readable) {
    int descriptor = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    readable = descriptor >= 0;
    if (descriptor < 0 && errno == EACCES)
        descriptor = ::openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return descriptor;
}

bool writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A link chain longer than this reads as a loop, as the kernel's own limit does.
constexpr int MostLinksFollowed = 40;

// One file of a set on its way: where it really goes and its temporary file. Dropped before
// its rename, by a failure or by an exception from making a later file's bytes, it takes its
// temporary file with it.
struct Pending {
    Pending() = default;
    ~Pending() {
        File.reset();
        if (!Temporary.empty())
            ::unlinkat(At, Temporary.c_str(), 0);
    }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    int At = -1;        // the folder the target lies in: the set's or AtOwned's
    Descriptor AtOwned; // a folder a symbolic link led to
    bool AtReadable = true;
    std::string Name; // the target's name in At
    bool Exists = false;
    struct stat Old {};
    std::string Temporary; // its name in At, from its creation until its rename
    Descriptor File;
    Descriptor OldFile; // holds the old file while the targets are replaced
};

std::optional<std::string> readLink(int at, const std::string& name, std::size_t sizeHint) {
    std::string target(std::max<std::size_t>(sizeHint, 64) + 1, '\0');
    for (;;) {
        ssize_t got = ::readlinkat(at, name.c_str(), target.data(), target.size());
        if (got < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(got) < target.size()) {
            target.resize(static_cast<std::size_t>(got));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// Follows symbolic links at the file's name to the file they lead to, so that the link stays
// and the file behind it gets the new bytes; a dangling link gets its target created.
std::optional<FaultCause> findTarget(int folder, bool folderReadable, std::string_view name,
                                     Pending& pending) {
    pending.At = folder;
    pending.AtReadable = folderReadable;
    pending.Name = name;
    for (int followed = 0;; ++followed) {
        struct stat info {};
        if (::fstatat(pending.At, pending.Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return lastCause();
            pending.Exists = false;
            return std::nullopt;
        }
        if (!S_ISLNK(info.st_mode)) {
            pending.Exists = true;
            pending.Old = info;
            return std::nullopt;
        }
        if (followed == MostLinksFollowed)
            return systemFaultCause(ELOOP);
        std::optional<std::string> link =
            readLink(pending.At, pending.Name, static_cast<std::size_t>(info.st_size));
        if (!link)
            return lastCause();
        const std::size_t slash = link->rfind('/');
        std::string base = slash == std::string::npos ? *link : link->substr(slash + 1);
        if (base.empty() || base == "." || base == "..")
            return systemFaultCause(EISDIR); // a link to a folder
        if (slash != std::string::npos) {
            const std::string folderPart = link->substr(0, slash + 1);
            bool readable = false;
            int next = openFolderAt(pending.At, folderPart.c_str(), readable);
            if (next < 0)
                return lastCause();
            pending.AtOwned.reset(next);
            pending.At = next;
            pending.AtReadable = readable;
        }
        pending.Name = std::move(base);
    }
}

// A file the user may not write is not replaced behind the user's back, and neither is a
// pipe or a device (a link to /dev/null must not turn it into a plain file).
std::optional<FaultCause> checkReplaceable(const Pending& pending) {
    if (!pending.Exists)
        return std::nullopt;
    if (S_ISDIR(pending.Old.st_mode))
        return systemFaultCause(EISDIR);
    if (!S_ISREG(pending.Old.st_mode))
        return FaultCause{FaultCauseKind::NotARegularFile, 0};
    if (::faccessat(pending.At, pending.Name.c_str(), W_OK, AT_EACCESS) == 0)
        return std::nullopt;
    if (errno == EACCES)
        return FaultCause{FaultCauseKind::WriteProtected, EACCES};
    return lastCause();
}

// O_EXCL refuses a name that exists, and the process id and a counter make one that does not.
// The mode leaves the user's umask in charge, as for any file the program creates.
std::optional<FaultCause> createTemporary(Pending& pending) {
    static std::atomic<std::uint64_t> counter{0};
    const auto process = static_cast<std::uint64_t>(::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName(pending.Name, process, counter++);
        int descriptor = ::openat(pending.At, name.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            pending.File.reset(descriptor);
            pending.Temporary = std::move(name);
            return std::nullopt;
        }
        if (errno != EEXIST)
            return lastCause();
    }
    return systemFaultCause(EEXIST);
}

// The new file takes the old one's permissions, and its owner and group where this user may
// give them (root may; an ordinary user may keep a group of their own).
std::optional<FaultCause> keepOldAttributes(const Pending& pending) {
    if (!pending.Exists)
        return std::nullopt;
    const int file = pending.File.get();
    struct stat made {};
    if (::fstat(file, &made) != 0)
        return lastCause();
    if (made.st_uid != pending.Old.st_uid || made.st_gid != pending.Old.st_gid) {
        if (::fchown(file, pending.Old.st_uid, pending.Old.st_gid) != 0)
            (void)::fchown(file, static_cast<uid_t>(-1), pending.Old.st_gid);
        made.st_mode = 0; // a change of owner may take away bits: set them anew
    }
    constexpr mode_t Permissions = 0777;
    if ((made.st_mode & Permissions) != (pending.Old.st_mode & Permissions) &&
        ::fchmod(file, pending.Old.st_mode & Permissions) != 0)
        return lastCause();
    return std::nullopt;
}

std::optional<FaultCause> writeTemporary(Pending& pending, const FileToSave& file) {
    FileBytes made;
    std::string_view bytes;
    if (std::optional<FaultCause> cause = takeFileBytes(file, made, bytes))
        return cause;
    if (!writeAll(pending.File.get(), bytes))
        return lastCause();
    // Start the disk on this file now, so that the files of a set go out side by side and
    // each fsync later only waits for what is already on its way.
    (void)::sync_file_range(pending.File.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    return std::nullopt;
}

// File systems that cannot sync a folder say so with EINVAL, which is no fault of the write.
int syncFolder(int folder) { return ::fsync(folder) == 0 || errno == EINVAL ? 0 : errno; }

bool sameFolder(int one, int other) {
    struct stat a {};
    struct stat b {};
    return ::fstat(one, &a) == 0 && ::fstat(other, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

} // namespace

Folder::~Folder() {
    if (handle_ != NoHandle)
        ::close(descriptorOf(handle_));
}

FolderLock::~FolderLock() {
    if (handle_ == NoHandle)
        return;
    ::flock(descriptorOf(handle_), LOCK_UN);
    ::close(descriptorOf(handle_));
}

FolderOpening openFolder(const std::filesystem::path& path) {
    bool readable = false;
    int descriptor = openFolderAt(AT_FDCWD, path.c_str(), readable);
    if (descriptor < 0)
        return {Folder(), lastCause()};
    return {Folder(descriptor, readable), std::nullopt};
}

LockTaking lockFolder(const Folder& folder, std::chrono::milliseconds wait) {
    if (!folder.readable())
        return {};
    // A descriptor of its own, so that the lock goes with this object and not with the folder.
    Descriptor own(::fcntl(descriptorOf(folder.handle()), F_DUPFD_CLOEXEC, 0));
    if (own.get() < 0)
        return {FolderLock(), lastCause()};
    constexpr std::chrono::milliseconds Pause{5};
    for (auto waited = std::chrono::milliseconds{0};; waited += Pause) {
        if (::flock(own.get(), LOCK_EX | LOCK_NB) == 0)
            return {FolderLock(own.release()), std::nullopt};
        if (errno == EINTR)
            continue;
        // A file system without locks (some network mounts) keeps the writes as they were.
        if (errno != EWOULDBLOCK)
            return {};
        if (waited >= wait)
            return {FolderLock(), FaultCause{FaultCauseKind::FolderBusy, EWOULDBLOCK}};
        std::this_thread::sleep_for(Pause);
    }
}

void removeLeftoverTemporaries(const Folder& folder, const FolderLock& lock) {
    if (!lock.held())
        return;
    int listing = ::openat(descriptorOf(folder.handle()), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return;
    }
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(entries)) {
        if (isTemporaryName(entry->d_name))
            leftovers.emplace_back(entry->d_name);
    }
    ::closedir(entries);
    const int at = descriptorOf(folder.handle());
    for (const std::string& name : leftovers) {
        struct stat info {};
        if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(at, name.c_str(), 0);
    }
}

std::optional<SaveFault> saveFiles(const Folder& folder, const FolderLock& /*lock*/,
                                   std::span<const FileToSave> files) {
    // Every return before the renames, and an exception from making a file's bytes, drops the
    // pending files with their temporaries.
    std::vector<Pending> pendings(files.size());
    const int at = descriptorOf(folder.handle());

    // Every file of the set is written and on its way to the disk before any target is touched;
    // each file's bytes are made only when the files before it are.
    for (std::size_t i = 0; i < files.size(); ++i) {
        Pending& pending = pendings[i];
        std::optional<FaultCause> cause = findTarget(at, folder.readable(), files[i].Name, pending);
        if (!cause)
            cause = checkReplaceable(pending);
        if (!cause)
            cause = createTemporary(pending);
        if (!cause)
            cause = keepOldAttributes(pending);
        if (!cause)
            cause = writeTemporary(pending, files[i]);
        if (cause)
            return SaveFault{i, *cause};
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        int error = ::fsync(pendings[i].File.get()) == 0 ? 0 : errno;
        if (int closeError = pendings[i].File.close(); error == 0)
            error = closeError;
        if (error != 0)
            return SaveFault{i, systemFaultCause(error)};
    }

    // The renames follow one another with nothing in between that could fail on its own: the
    // checks above already met a folder in the way and a file that may not be written. While
    // a handle holds an old file, the rename only changes the folder, and the old file's
    // blocks are freed after the last rename, not between two: a writer killed meanwhile
    // leaves a mixed set for the shortest time the system allows.
    for (Pending& pending : pendings) {
        if (pending.Exists)
            pending.OldFile.reset(
                ::openat(pending.At, pending.Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        Pending& pending = pendings[i];
        const char* temporary = pending.Temporary.c_str();
        if (::renameat(pending.At, temporary, pending.At, pending.Name.c_str()) != 0)
            return SaveFault{i, lastCause()};
        pending.Temporary.clear();
    }

    // Once renamed every new file stands complete under its name; syncing each folder once
    // makes the renames outlast a power cut. A folder that could not be opened for reading
    // cannot be synced, and its renames are done all the same.
    std::vector<int> synced;
    if (folder.readable()) {
        if (int error = syncFolder(at))
            return SaveFault{0, systemFaultCause(error)};
        synced.push_back(at);
    }
    for (std::size_t i = 0; i < pendings.size(); ++i) {
        const Pending& pending = pendings[i];
        if (!pending.AtReadable || std::any_of(synced.begin(), synced.end(), [&](int done) {
                return done == pending.At || sameFolder(done, pending.At);
            }))
            continue;
        if (int error = syncFolder(pending.At))
            return SaveFault{i, systemFaultCause(error)};
        synced.push_back(pending.At);
    }
    return std::nullopt;
}

std::optional<UnfinishedSave> finishEarlierSave(const Folder& /*folder*/,
                                                const FolderLock& /*lock*/) {
    return std::nullopt;
}

FileReading readRegularFile(const Folder& folder, std::string_view name, std::size_t bound) {
    FileReading reading;
    const int at = descriptorOf(folder.handle());
    const std::string path(name);
    // Looked at before it is opened, so that a device is never opened at all; opened without
    // blocking, so that a pipe put in its place meanwhile cannot make the program wait.
    struct stat info {};
    if (::fstatat(at, path.c_str(), &info, 0) != 0) {
        reading.Failure = lastCause();
        return reading;
    }
    if (S_ISDIR(info.st_mode)) {
        reading.Failure = systemFaultCause(EISDIR);
        return reading;
    }
    if (!S_ISREG(info.st_mode)) {
        reading.Failure = FaultCause{FaultCauseKind::NotARegularFile, 0};
        return reading;
    }
    Descriptor file(::openat(at, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
        reading.Failure = lastCause();
        return reading;
    }
    if (!S_ISREG(info.st_mode)) {
        reading.Failure = FaultCause{FaultCauseKind::NotARegularFile, 0};
        return reading;
    }

    // Some files (under /proc) tell no size; the buffer then grows as the bytes come. A file
    // that tells its size gets one byte more than that, so that the read that finds its end
    // has room to land in and the buffer never grows (and is copied) only to learn that.
    constexpr std::size_t FirstBuffer = 1 << 16;
    const auto told = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
    std::string& bytes = reading.Bytes;
    bytes.resize(std::min(bound, told > 0 ? told + 1 : FirstBuffer));
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() >= bound)
                break;
            bytes.resize(std::min(bound, std::max(bytes.size() * 2, FirstBuffer)));
        }
        ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            reading.Failure = lastCause();
            return reading;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    if (filled == bound) {
        char probe = 0;
        ssize_t got = 0;
        do {
            got = ::read(file.get(), &probe, 1);
        } while (got < 0 && errno == EINTR);
        reading.Cut = got > 0;
    }
    return reading;
}

} // namespace quorbel
