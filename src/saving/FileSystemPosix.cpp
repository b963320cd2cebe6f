// The file layer on Linux: descriptors, every call relative to the open folder (openat,
// renameat, fstatat), flock on the folder's own descriptor for its lock. The few calls only
// Linux has (O_PATH, sync_file_range, its file flags and extended attributes) stand beside what
// POSIX gives, so that the same file builds on macOS and the BSDs.
#include "saving/CommitRecord.h"
#include "saving/FileSet.h"
#include "saving/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <utility>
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

// A folder the user may write but not read is opened as a bare path handle (Linux's O_PATH,
// POSIX's O_SEARCH), which the *at calls accept as the folder of a name. A system with neither
// cannot open such a folder at all, and the save says that it may not be read.
int openFolderAt(int at, const char* path, bool& readable) {
    int descriptor = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    readable = descriptor >= 0;
#if defined(O_PATH)
    if (descriptor < 0 && errno == EACCES)
        descriptor = ::openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
#elif defined(O_SEARCH)
    if (descriptor < 0 && errno == EACCES)
        descriptor = ::openat(at, path, O_SEARCH | O_DIRECTORY | O_CLOEXEC);
#endif
    return descriptor;
}

// A handle that only holds a file, whether the user may read it or not; without O_PATH one the
// user may not read is not held.
#if defined(O_PATH)
constexpr int HoldOnly = O_PATH;
#else
constexpr int HoldOnly = O_RDONLY | O_NONBLOCK | O_NOCTTY;
#endif

// fsync on macOS leaves the bytes in the drive's own cache, where a power cut loses them;
// F_FULLFSYNC has the drive write them. A file system that does not take it gets the fsync.
int syncToDisk(int descriptor) {
#if defined(F_FULLFSYNC)
    if (::fcntl(descriptor, F_FULLFSYNC) == 0)
        return 0;
#endif
    return ::fsync(descriptor);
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
// the commit point, by a failure or by an exception from making a later file's bytes, it takes
// its temporary file with it; from the commit point on the commit record speaks for it.
struct Pending {
    Pending() = default;
    ~Pending() {
        File.reset();
        if (!Temporary.empty() && !Committed)
            ::unlinkat(At, Temporary.c_str(), 0);
    }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    int At = -1;        // the folder the target lies in: the set's or AtOwned's
    Descriptor AtOwned; // a folder a symbolic link led to
    bool AtReadable = true;
    std::string AtPath; // the way from the working folder to At, as the commit record names it
    std::string Name;   // the target's name in At
    bool Exists = false;
    struct stat Old {};
    Descriptor OldContent; // the old file open for reading: its flags and extended attributes
    std::string Temporary; // its name in At, from its creation until its rename
    bool Committed = false;
    Descriptor File;
    Descriptor OldFile; // holds the old file while the targets are replaced
};

// A file's blocks are freed when its name is gone and the last descriptor holding it closes:
// on a disk told of every freed block (as a laptop's SSD often is) that takes as long as a
// sync. The new set is on the disk by then, so nothing waits for it: a thread of its own closes
// the old files and the removed record while the user reads the result. Without a thread to
// be had, they close here.
void closeInBackground(std::vector<Descriptor> held) {
    try {
        std::thread([held = std::move(held)]() mutable { held.clear(); }).detach();
    } catch (const std::exception&) {
    }
}

// The descriptors that hold the old files of a set whose every target is replaced.
std::vector<Descriptor> heldOldFiles(std::span<Pending> pendings) {
    std::vector<Descriptor> held;
    held.reserve(2 * pendings.size());
    for (Pending& pending : pendings) {
        if (pending.OldFile.get() >= 0)
            held.push_back(std::move(pending.OldFile));
        if (pending.OldContent.get() >= 0)
            held.push_back(std::move(pending.OldContent));
    }
    return held;
}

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

// The kernel's protected_symlinks rule, applied whatever the machine's setting: in a folder
// that is both sticky and writable by everyone (as /tmp), a link is followed only when it
// belongs to the one following it or to the folder's owner. Otherwise another user could
// plant a link there that makes this user's save (root's too) replace a file of its choosing.
bool mayFollowLink(int folder, const struct stat& link) {
    struct stat info {};
    if (::fstat(folder, &info) != 0)
        return false;
    const bool shared = (info.st_mode & S_ISVTX) != 0 && (info.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == info.st_uid;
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
        if (!mayFollowLink(pending.At, info))
            return FaultCause{FaultCauseKind::LinkNotFollowed, EACCES};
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
            // A relative link leads on from the folder it lies in, which is the way so far.
            pending.AtPath = folderPart.starts_with('/') ? folderPart : pending.AtPath + folderPart;
        }
        pending.Name = std::move(base);
    }
}

// The file's or folder's own flags (chattr): an append-only or immutable file cannot be
// replaced, and neither can any file in such a folder. Where the file system keeps no flags
// there is nothing to refuse.
std::optional<FaultCause> checkFlags(int descriptor) {
#if defined(FS_IOC_GETFLAGS)
    int flags = 0;
    if (descriptor < 0 || ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) != 0)
        return std::nullopt;
    if ((flags & FS_IMMUTABLE_FL) != 0)
        return FaultCause{FaultCauseKind::Immutable, EPERM};
    if ((flags & FS_APPEND_FL) != 0)
        return FaultCause{FaultCauseKind::AppendOnly, EPERM};
#else
    (void)descriptor;
#endif
    return std::nullopt;
}

// The system's own rule for a sticky folder: only the file's owner, the folder's owner or a
// privileged process may replace or remove a file in it.
bool isOthersFileInStickyFolder(int folder, const struct stat& file) {
    struct stat info {};
    const uid_t user = ::geteuid();
    return ::fstat(folder, &info) == 0 && (info.st_mode & S_ISVTX) != 0 && user != 0 &&
           user != file.st_uid && user != info.st_uid;
}

// Whatever would make the rename over the target fail once the old set is being replaced is
// met here, before a byte is written: a folder in the way, a pipe or a device (a link to
// /dev/null must not turn it into a plain file), a file this user may not write, an
// append-only or immutable file or folder, and another user's file in a sticky folder.
std::optional<FaultCause> checkReplaceable(Pending& pending) {
    if (std::optional<FaultCause> cause = checkFlags(pending.AtReadable ? pending.At : -1))
        return cause;
    if (!pending.Exists)
        return std::nullopt;
    if (S_ISDIR(pending.Old.st_mode))
        return systemFaultCause(EISDIR);
    if (!S_ISREG(pending.Old.st_mode))
        return FaultCause{FaultCauseKind::NotARegularFile, 0};
    // Not blocking, for a file that became a pipe since it was looked at; a file this user may
    // write but not read keeps its flags and attributes unread, and its replacing is tried.
    pending.OldContent.reset(::openat(pending.At, pending.Name.c_str(),
                                      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (std::optional<FaultCause> cause = checkFlags(pending.OldContent.get()))
        return cause;
    if (::faccessat(pending.At, pending.Name.c_str(), W_OK, AT_EACCESS) != 0) {
        if (errno == EACCES)
            return FaultCause{FaultCauseKind::WriteProtected, EACCES};
        return lastCause();
    }
    if (isOthersFileInStickyFolder(pending.At, pending.Old))
        return FaultCause{FaultCauseKind::OthersSharedFile, EPERM};
    return std::nullopt;
}

// O_EXCL refuses a name that exists, and the process id and a counter make one that does not.
// The mode leaves the user's umask in charge, as for any file the program creates.
std::string nextTemporaryName(const Pending& pending) {
    static std::atomic<std::uint64_t> counter{0};
    return temporaryName(pending.Name, static_cast<std::uint64_t>(::getpid()), counter++);
}

std::optional<FaultCause> createTemporary(Pending& pending) {
    const int descriptor = ::openat(pending.At, pending.Temporary.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return lastCause();
    pending.File.reset(descriptor);
    return std::nullopt;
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
        if (::fchown(file, pending.Old.st_uid, pending.Old.st_gid) != 0 &&
            ::fchown(file, static_cast<uid_t>(-1), pending.Old.st_gid) != 0) {
            // Neither owner nor group could be kept; the permissions below still are.
        }
        made.st_mode = 0; // a change of owner may take away bits: set them anew
    }
    constexpr mode_t Permissions = 0777;
    if ((made.st_mode & Permissions) != (pending.Old.st_mode & Permissions) &&
        ::fchmod(file, pending.Old.st_mode & Permissions) != 0)
        return lastCause();
    return std::nullopt;
}

#if defined(__linux__)
constexpr std::string_view AccessList = "system.posix_acl_access";

// The old file's extended attributes as the new file gets them: through its open descriptor,
// or, where the user may not read the file, through the name of a path descriptor of it. A
// C library without O_PATH leaves such a file's attributes unknown, and its save refused.
class AttributeSource {
public:
    explicit AttributeSource(const Pending& pending) {
        if (pending.OldContent.get() >= 0) {
            descriptor_ = pending.OldContent.get();
            return;
        }
#if defined(O_PATH)
        path_.reset(::openat(pending.At, pending.Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (path_.get() >= 0)
            name_ = "/proc/self/fd/" + std::to_string(path_.get());
#endif
    }
    ssize_t list(char* names, std::size_t size) const {
        if (descriptor_ >= 0)
            return ::flistxattr(descriptor_, names, size);
        if (name_.empty()) {
            errno = EBADF;
            return -1;
        }
        return ::listxattr(name_.c_str(), names, size);
    }
    ssize_t get(const char* attribute, void* value, std::size_t size) const {
        if (descriptor_ >= 0)
            return ::fgetxattr(descriptor_, attribute, value, size);
        return ::getxattr(name_.c_str(), attribute, value, size);
    }

private:
    int descriptor_ = -1;
    Descriptor path_;
    std::string name_;
};

// Reads what a size-then-fetch call gives into bytes, growing for a value that grew meanwhile.
template <typename Call> bool readGrowing(std::string& bytes, Call call) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t needed = call(nullptr, 0);
        if (needed < 0)
            return false;
        bytes.resize(static_cast<std::size_t>(needed));
        const ssize_t got = call(bytes.data(), bytes.size());
        if (got >= 0) {
            bytes.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

// The new file gets the old file's extended attributes, its access control list among them:
// without it, a rows file shared with one user and hidden from its group would come back
// readable by the group. An access list that cannot be carried over refuses the save; other
// attributes the system keeps for itself or this user may not set are let go.
std::optional<FaultCause> keepExtendedAttributes(const Pending& pending) {
    if (!pending.Exists)
        return std::nullopt;
    const AttributeSource source(pending);
    std::string names;
    if (!readGrowing(names,
                     [&](char* into, std::size_t size) { return source.list(into, size); })) {
        if (errno == ENOTSUP)
            return std::nullopt;
        return FaultCause{FaultCauseKind::AccessListNotKept, errno};
    }
    std::string value;
    for (std::size_t at = 0; at < names.size();) {
        const char* attribute = names.c_str() + at;
        at += std::char_traits<char>::length(attribute) + 1;
        const bool isAccessList = AccessList == attribute;
        if (!readGrowing(
                value,
                [&](char* into, std::size_t size) { return source.get(attribute, into, size); }) ||
            ::fsetxattr(pending.File.get(), attribute, value.data(), value.size(), 0) != 0) {
            if (isAccessList)
                return FaultCause{FaultCauseKind::AccessListNotKept, errno};
        }
    }
    return std::nullopt;
}
#else
// macOS keeps access lists apart from the extended attributes, and the BSDs name theirs in
// calls of their own (extattr_*): neither is carried over yet, and the new file has only the
// old one's owner and permissions.
std::optional<FaultCause> keepExtendedAttributes(const Pending& /*pending*/) {
    return std::nullopt;
}
#endif

std::optional<FaultCause> writeTemporary(Pending& pending, const FileToSave& file) {
    FileBytes made;
    std::string_view bytes;
    if (std::optional<FaultCause> cause = takeFileBytes(file, made, bytes))
        return cause;
    if (!writeAll(pending.File.get(), bytes))
        return lastCause();
#if defined(__linux__) && defined(_GNU_SOURCE)
    // Start the disk on this file now, so that the files of a set go out side by side and
    // each fsync later only waits for what is already on its way. Linux's C libraries declare
    // the call for GNU programs only (the flag alone comes with linux/fs.h too); elsewhere the
    // fsync does it all, one file after the other.
    (void)::sync_file_range(pending.File.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    return std::nullopt;
}

// File systems that cannot sync a folder say so with EINVAL, which is no fault of the write.
int syncFolder(int folder) { return syncToDisk(folder) == 0 || errno == EINVAL ? 0 : errno; }

bool sameFolder(int one, int other) {
    struct stat a {};
    struct stat b {};
    return ::fstat(one, &a) == 0 && ::fstat(other, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Syncs each of the folders once: the first one given, then each other one not yet synced.
// A folder that could not be opened for reading cannot be synced; its renames stand all the
// same. The index of the first that fails comes back with its error.
struct FolderToSync {
    int At;
    bool Readable;
};

// A set's folders to sync are the working folder, then each file's own: the file a failing
// one stands for, the first for the working folder itself.
std::size_t fileOfFolder(std::size_t folder) { return folder == 0 ? 0 : folder - 1; }

std::optional<std::pair<std::size_t, int>> syncFolders(std::span<const FolderToSync> folders) {
    std::vector<int> synced;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const FolderToSync& folder = folders[i];
        if (!folder.Readable || std::any_of(synced.begin(), synced.end(), [&](int done) {
                return done == folder.At || sameFolder(done, folder.At);
            }))
            continue;
        if (int error = syncFolder(folder.At))
            return std::pair{i, error};
        synced.push_back(folder.At);
    }
    return std::nullopt;
}

// Why a rename over a target failed, in the words of what stands in its way: the system says
// only EPERM for an append-only or immutable file or folder and for another user's file in a
// sticky folder.
FaultCause renameCause(int folder, const std::string& target, int error) {
    if (error != EPERM)
        return systemFaultCause(error);
    Descriptor file(::openat(folder, target.c_str(),
                             O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (std::optional<FaultCause> cause = checkFlags(file.get()))
        return *cause;
    if (std::optional<FaultCause> cause = checkFlags(folder))
        return *cause;
    struct stat old {};
    if (::fstatat(folder, target.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        isOthersFileInStickyFolder(folder, old))
        return FaultCause{FaultCauseKind::OthersSharedFile, error};
    return systemFaultCause(error);
}

// A rename after the commit point is tried again for a while: whatever holds the file (on
// Linux rarely more than a busy network drive) is given time to let go. A temporary file that
// is gone is no passing trouble, and is not waited for.
int renameRetrying(int at, const std::string& from, const std::string& to) {
    const auto deadline = std::chrono::steady_clock::now() + ReplaceRetryTime;
    std::chrono::milliseconds pause{5};
    for (;;) {
        if (::renameat(at, from.c_str(), at, to.c_str()) == 0)
            return 0;
        const int error = errno;
        if (error == ENOENT || std::chrono::steady_clock::now() >= deadline)
            return error;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds{100});
    }
}

// The commit record of a save in the working folder. Until the commit point it only lists
// what the save is making, and a failure removes it after the temporary files; from the commit
// point on it stays until the set is in place.
class RecordFile {
public:
    explicit RecordFile(int folder) : folder_(folder) {}
    ~RecordFile() {
        file_.reset();
        if (created_ && !kept_)
            ::unlinkat(folder_, RecordName.c_str(), 0);
    }
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // A record that is there already belongs to a writer this one could not lock out (a
    // folder without locks) or to another user: the folder is another's to finish.
    std::optional<FaultCause> create() {
        file_.reset(::openat(folder_, RecordName.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file_.get() < 0)
            return errno == EEXIST ? FaultCause{FaultCauseKind::FolderBusy, EEXIST} : lastCause();
        created_ = true;
        return std::nullopt;
    }

    // Writes the whole record anew over what stands. It never needs cutting: a temporary
    // file's new name has a larger counter, so no entry grows shorter, and the closing line
    // only adds to the end.
    std::optional<FaultCause> write(std::span<const CommitEntry> entries, bool committed) {
        const std::string text = commitRecordText(entries, committed);
        std::string_view rest = text;
        for (off_t offset = 0; !rest.empty();) {
            const ssize_t written = ::pwrite(file_.get(), rest.data(), rest.size(), offset);
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return lastCause();
            rest.remove_prefix(static_cast<std::size_t>(written));
            offset += written;
        }
        return std::nullopt;
    }

    std::optional<FaultCause> sync() {
        int error = syncToDisk(file_.get()) == 0 ? 0 : errno;
        if (int closeError = file_.close(); error == 0)
            error = closeError;
        return error == 0 ? std::nullopt : std::optional(systemFaultCause(error));
    }

    // From the commit point on the record outlives this object: it goes only once the set is
    // in place, and otherwise the next action finishes the set from it.
    void keep() { kept_ = true; }

    // Held while its name goes, its block is freed with the old files', where nobody waits.
    Descriptor remove() {
        kept_ = true;
        Descriptor held(::openat(folder_, RecordName.c_str(), HoldOnly | O_NOFOLLOW | O_CLOEXEC));
        (void)::unlinkat(folder_, RecordName.c_str(), 0);
        return held;
    }

private:
    inline static const std::string RecordName{CommitRecordName};
    int folder_;
    Descriptor file_;
    bool created_ = false;
    bool kept_ = false;
};

std::vector<CommitEntry> recordEntries(std::span<const FileToSave> files,
                                       std::span<const Pending> pendings) {
    std::vector<CommitEntry> entries;
    for (std::size_t i = 0; i < files.size(); ++i)
        entries.push_back(CommitEntry{std::string(files[i].Name), pendings[i].AtPath,
                                      pendings[i].Temporary, pendings[i].Name});
    return entries;
}

// A folder a commit record names, from the working folder: the working folder itself, or one
// a link led to when the record was written.
struct RecordFolder {
    int At = -1;
    bool Readable = false;
    Descriptor Owned;
};

bool openRecordFolder(int working, bool workingReadable, const std::string& path,
                      RecordFolder& folder) {
    if (path.empty()) {
        folder.At = working;
        folder.Readable = workingReadable;
        return true;
    }
    folder.Owned.reset(openFolderAt(working, path.c_str(), folder.Readable));
    folder.At = folder.Owned.get();
    return folder.At >= 0;
}

// What a temporary file the record names is: a record is never a way to make the program
// move or remove anything but the user's own plain files.
enum class Named { Gone, Own, Other };

Named namedTemporary(int folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Named::Gone;
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() ? Named::Own : Named::Other;
}

// The record as the working folder holds it; nothing where there is none. A record that is
// not the user's own plain file is another's, and is left alone.
struct RecordReading {
    bool Found = false;
    bool Foreign = false;
    CommitRecordReading Record;
};

RecordReading readRecord(int folder) {
    RecordReading reading;
    const std::string name(CommitRecordName);
    Descriptor file(
        ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) {
        reading.Found = errno != ENOENT;
        reading.Foreign = reading.Found;
        return reading;
    }
    reading.Found = true;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        reading.Foreign = true;
        return reading;
    }
    // A record names a handful of files; anything longer is damaged past its useful part.
    constexpr std::size_t MostBytes = 1 << 16;
    std::string bytes(MostBytes, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    reading.Record = readCommitRecord(bytes);
    return reading;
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
    // A commit record still there names temporary files that are the only copies of a set's
    // new files: nothing goes until it is dealt with.
    if (!lock.held() || readRecord(descriptorOf(folder.handle())).Found)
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

// A single file that lies in the working folder itself, not behind a link, needs no commit
// record: its one rename puts it in place whole or not at all, and a temporary file that a
// killed writer leaves is found by its name and removed by the next action, which needs the
// folder readable and locked.
bool needsRecord(const Folder& folder, const FolderLock& lock, std::span<const FileToSave> files,
                 std::span<const Pending> pendings) {
    return files.size() > 1 || !folder.readable() || !lock.held() ||
           pendings[0].At != descriptorOf(folder.handle()) || pendings[0].Name != files[0].Name;
}

std::optional<SaveFault> saveFiles(const Folder& folder, const FolderLock& lock,
                                   std::span<const FileToSave> files) {
    const int at = descriptorOf(folder.handle());
    // Declared first, so that on a failure before the commit point the temporary files go
    // before the record that lists them: a writer killed in between leaves a record that
    // names files already gone, never a file no record names.
    RecordFile record(at);
    std::vector<Pending> pendings(files.size());

    // Every target is checked before a byte is written: what can fail later fails here.
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::optional<FaultCause> cause =
            findTarget(at, folder.readable(), files[i].Name, pendings[i]);
        if (!cause)
            cause = checkReplaceable(pendings[i]);
        if (cause)
            return SaveFault{i, *cause};
    }

    // The record lists every temporary file before it exists, so that whoever comes after a
    // killed writer finds them, also beside a link's target in another folder.
    const bool recorded = needsRecord(folder, lock, files, pendings);
    if (recorded) {
        if (std::optional<FaultCause> cause = record.create())
            return SaveFault{0, *cause};
    }
    for (Pending& pending : pendings)
        pending.Temporary = nextTemporaryName(pending);
    std::vector<CommitEntry> entries = recordEntries(files, pendings);
    if (recorded) {
        if (std::optional<FaultCause> cause = record.write(entries, false))
            return SaveFault{0, *cause};
    }

    // Every file of the set is written and on its way to the disk before any target is touched;
    // each file's bytes are made only when the files before it are.
    for (std::size_t i = 0; i < files.size(); ++i) {
        Pending& pending = pendings[i];
        std::optional<FaultCause> cause = createTemporary(pending);
        // The name is taken (by what a writer with this process id once left beside a link's
        // target): the record names the next one before it is made.
        for (int attempt = 0; cause && cause->Number == EEXIST && attempt < 100; ++attempt) {
            pending.Temporary = nextTemporaryName(pending);
            entries[i].Temporary = pending.Temporary;
            cause = recorded ? record.write(entries, false) : std::nullopt;
            if (!cause)
                cause = createTemporary(pending);
        }
        if (!cause)
            cause = keepOldAttributes(pending);
        if (!cause)
            cause = keepExtendedAttributes(pending);
        if (!cause)
            cause = writeTemporary(pending, files[i]);
        if (cause)
            return SaveFault{i, *cause};
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        int error = syncToDisk(pendings[i].File.get()) == 0 ? 0 : errno;
        if (int closeError = pendings[i].File.close(); error == 0)
            error = closeError;
        if (error != 0)
            return SaveFault{i, systemFaultCause(error)};
    }

    // The commit point: the record with its closing line, synced, and the folders that hold it
    // and the temporary files synced, so that the record and every file it names outlast a
    // power cut together. A file saved alone commits with its rename.
    std::vector<FolderToSync> folders{{at, folder.readable()}};
    for (const Pending& pending : pendings)
        folders.push_back({pending.At, pending.AtReadable});
    if (recorded) {
        std::optional<FaultCause> committing = record.write(entries, true);
        if (!committing)
            committing = record.sync();
        if (!committing) {
            if (auto failed = syncFolders(folders))
                committing = systemFaultCause(failed->second);
        }
        if (committing)
            return SaveFault{0, *committing};
        record.keep();
        for (Pending& pending : pendings)
            pending.Committed = true;
    }

    // While a handle holds an old file, the rename only changes the folder, and the old file's
    // blocks are freed after the last rename, not between two.
    for (Pending& pending : pendings) {
        if (pending.Exists)
            pending.OldFile.reset(
                ::openat(pending.At, pending.Name.c_str(), HoldOnly | O_NOFOLLOW | O_CLOEXEC));
    }
    // A file saved alone that cannot take its place leaves the old one as it was, and its
    // temporary file goes.
    const SaveStage replacing = recorded ? SaveStage::Replacing : SaveStage::BeforeCommit;
    for (std::size_t i = 0; i < files.size(); ++i) {
        Pending& pending = pendings[i];
        if (int error = renameRetrying(pending.At, pending.Temporary, pending.Name))
            return SaveFault{i, renameCause(pending.At, pending.Name, error), replacing};
        pending.Temporary.clear();
    }

    // Once renamed every new file stands complete under its name; syncing each folder makes
    // the renames outlast a power cut. Only then does the record go. Its removal needs no sync
    // of its own: a record that comes back after a power cut names temporary files that are
    // all renamed, and the next action only removes it. A folder that will not sync keeps the
    // record: the next action finds every file in place and removes it.
    if (auto failed = syncFolders(folders))
        return SaveFault{fileOfFolder(failed->first), systemFaultCause(failed->second),
                         SaveStage::Confirming};
    std::vector<Descriptor> replaced = heldOldFiles(pendings);
    if (recorded)
        replaced.push_back(record.remove());
    closeInBackground(std::move(replaced));
    return std::nullopt;
}

std::optional<UnfinishedSave> finishEarlierSave(const Folder& folder, const FolderLock& /*lock*/) {
    const int at = descriptorOf(folder.handle());
    const RecordReading reading = readRecord(at);
    if (!reading.Found)
        return std::nullopt;
    if (reading.Foreign)
        return UnfinishedSave{std::string(CommitRecordName),
                              FaultCause{FaultCauseKind::ForeignRecord, EPERM}};
    const CommitRecordReading& record = reading.Record;

    std::vector<RecordFolder> recordFolders(record.Entries.size());
    std::vector<bool> renamed(record.Entries.size());
    for (std::size_t i = 0; i < record.Entries.size(); ++i) {
        const CommitEntry& entry = record.Entries[i];
        RecordFolder& where = recordFolders[i];
        const bool opened = openRecordFolder(at, folder.readable(), entry.Folder, where);
        if (!record.Committed) {
            // Killed before its commit point: the old set is whole, and what it made goes.
            if (opened && namedTemporary(where.At, entry.Temporary) == Named::Own)
                ::unlinkat(where.At, entry.Temporary.c_str(), 0);
            continue;
        }
        if (!opened)
            return UnfinishedSave{entry.Name, lastCause()};
        // A temporary file that is gone was renamed before the writer died. One that is there
        // but is not the user's own plain file is nothing a save made: finishing the set
        // without it would leave it mixed, and moving it would move what is not the program's.
        const Named named = namedTemporary(where.At, entry.Temporary);
        renamed[i] = named == Named::Gone;
        if (named == Named::Other)
            return UnfinishedSave{entry.Name, FaultCause{FaultCauseKind::NotARegularFile, 0}};
    }
    for (std::size_t i = 0; record.Committed && i < record.Entries.size(); ++i) {
        const CommitEntry& entry = record.Entries[i];
        if (renamed[i])
            continue;
        if (int error = renameRetrying(recordFolders[i].At, entry.Temporary, entry.Target))
            return UnfinishedSave{entry.Name,
                                  renameCause(recordFolders[i].At, entry.Target, error)};
    }
    if (record.Committed) {
        std::vector<FolderToSync> folders{{at, folder.readable()}};
        for (const RecordFolder& where : recordFolders)
            folders.push_back({where.At, where.Readable});
        if (auto failed = syncFolders(folders)) {
            return UnfinishedSave{record.Entries.empty()
                                      ? std::string(CommitRecordName)
                                      : record.Entries[fileOfFolder(failed->first)].Name,
                                  systemFaultCause(failed->second)};
        }
    }
    // As after a save, the record's removal needs no sync: should it come back, it is dealt
    // with again, and finds nothing left to do.
    const std::string name(CommitRecordName);
    (void)::unlinkat(at, name.c_str(), 0);
    return std::nullopt;
}

FileReading readRegularFile(const Folder& folder, std::string_view name, std::size_t bound,
                            std::string room) {
    FileReading reading;
    reading.Bytes = std::move(room);
    const int at = descriptorOf(folder.handle());
    const std::string path(name);
    // Looked at before it is opened, so that a device is never opened at all; opened without
    // blocking, so that a pipe put in its place meanwhile cannot make the program wait.
    struct stat info {};
    if (::fstatat(at, path.c_str(), &info, 0) != 0) {
        return failedReading(std::move(reading), lastCause());
    }
    if (S_ISDIR(info.st_mode)) {
        return failedReading(std::move(reading), systemFaultCause(EISDIR));
    }
    if (!S_ISREG(info.st_mode)) {
        return failedReading(std::move(reading), FaultCause{FaultCauseKind::NotARegularFile, 0});
    }
    Descriptor file(::openat(at, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
        return failedReading(std::move(reading), lastCause());
    }
    if (!S_ISREG(info.st_mode)) {
        return failedReading(std::move(reading), FaultCause{FaultCauseKind::NotARegularFile, 0});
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
            return failedReading(std::move(reading), lastCause());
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
