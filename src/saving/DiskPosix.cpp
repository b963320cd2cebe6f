// The disk's calls on Linux and the other POSIX systems: descriptors, every name relative to an
// open folder (openat, renameat, fstatat), and nothing of the save's own steps. The few calls
// only Linux has (O_PATH, sync_file_range, its file flags, extended attributes and open file
// description locks) stand beside what POSIX gives, so that the same file builds on macOS and
// the BSDs.
#include "saving/Disk.h"
#include "saving/FileSystem.h"

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

// Linux has had open file description locks since 3.15, but glibc names them for GNU programs
// only; the numbers are the kernel's own and never change.
#if defined(__linux__) && !defined(F_OFD_SETLK)
#define F_OFD_SETLK 37
#endif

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

// Only "no such file or folder" says that a thing is not there; every other error leaves it
// unknown.
DiskFault faultOf(int error) { return DiskFault{systemFaultCause(error), error == ENOENT}; }

// A name the caller knows to be a file's: the user reads that the file, not the folder, is
// missing.
DiskFault fileFaultOf(int error) {
    DiskFault fault = faultOf(error);
    if (error == ENOENT)
        fault.Cause.Kind = FaultCauseKind::FileMissing;
    return fault;
}

DiskFault kindFault(FaultCauseKind kind, int error) { return DiskFault{FaultCause{kind, error}}; }

int descriptorOf(DiskHandle handle) { return static_cast<int>(handle); }

// A descriptor this file opened and closes, whatever way a call leaves.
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

private:
    int descriptor_ = -1;
};

// The system reads a name up to its first NUL and takes a slash for a separator: a name with
// either would lead somewhere else than the one the caller means.
std::optional<std::string> plainName(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos ||
        name.find('/') != std::string_view::npos)
        return std::nullopt;
    return std::string(name);
}

DiskFault invalidName() { return kindFault(FaultCauseKind::InvalidName, EINVAL); }

std::int64_t changedOf(const struct stat& info) {
#if defined(__APPLE__)
    const struct timespec& changed = info.st_ctimespec;
#else
    const struct timespec& changed = info.st_ctim;
#endif
    return static_cast<std::int64_t>(changed.tv_sec) * 1'000'000'000 + changed.tv_nsec;
}

NodeInfo infoOf(const struct stat& info) {
    NodeInfo node;
    if (S_ISREG(info.st_mode))
        node.Kind = NodeKind::File;
    else if (S_ISDIR(info.st_mode))
        node.Kind = NodeKind::Folder;
    else if (S_ISLNK(info.st_mode))
        node.Kind = NodeKind::Link;
    else
        node.Kind = NodeKind::Other;
    node.Id =
        NodeId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    node.Owner = std::to_string(info.st_uid);
    node.Mode = static_cast<std::uint32_t>(info.st_mode & 07777);
    node.Size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
    node.Changed = changedOf(info);
    return node;
}

bool sameNode(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// What stands at a name where the program wants a plain file of its own, in words that say so.
std::optional<DiskFault> notAFile(mode_t mode) {
    if (S_ISDIR(mode))
        return kindFault(FaultCauseKind::FolderInTheWay, EISDIR);
    if (S_ISLNK(mode))
        return kindFault(FaultCauseKind::IsLink, ELOOP);
    if (!S_ISREG(mode))
        return kindFault(FaultCauseKind::NotARegularFile, 0);
    return std::nullopt;
}

// A folder the user may write but not read is opened as a bare path handle (Linux's O_PATH,
// POSIX's O_SEARCH), which the *at calls accept as the folder of a name. A system with neither
// cannot open such a folder at all.
DiskResult<OpenFolder> openFolderFrom(int at, const char* path, int extra) {
    DiskResult<OpenFolder> result;
    int descriptor = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra);
    result.Got.Readable = descriptor >= 0;
#if defined(O_PATH)
    if (descriptor < 0 && errno == EACCES)
        descriptor = ::openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC | extra);
#elif defined(O_SEARCH)
    if (descriptor < 0 && errno == EACCES)
        descriptor = ::openat(at, path, O_SEARCH | O_DIRECTORY | O_CLOEXEC | extra);
#endif
    if (descriptor < 0) {
        result.Fault = faultOf(errno);
        return result;
    }
    result.Got.Handle = descriptor;
    return result;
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

// The file's or folder's own flags (chattr): an append-only or immutable file cannot be
// replaced, and neither can any file in such a folder. Where the file system keeps no flags,
// or the handle cannot ask (a path handle), there is nothing to refuse.
std::optional<DiskFault> flagsFault(int descriptor) {
#if defined(FS_IOC_GETFLAGS)
    int flags = 0;
    if (descriptor < 0 || ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) != 0)
        return std::nullopt;
    if ((flags & FS_IMMUTABLE_FL) != 0)
        return kindFault(FaultCauseKind::Immutable, EPERM);
    if ((flags & FS_APPEND_FL) != 0)
        return kindFault(FaultCauseKind::AppendOnly, EPERM);
#else
    (void)descriptor;
#endif
    return std::nullopt;
}

#if defined(__linux__)
constexpr const char* AccessList = "system.posix_acl_access";

// A file made for the program carries no access list of its own: whatever a folder's default
// list gave it goes, and file systems without access lists have none to take away.
int removeAccessList(int file) {
    if (::fremovexattr(file, AccessList) == 0 || errno == ENODATA || errno == ENOTSUP ||
        errno == EOPNOTSUPP)
        return 0;
    return errno;
}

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

// The old file's extended attributes as the new file gets them: through a descriptor open for
// reading, or, where the user may not read the file, through the name of a path descriptor of
// it. A C library without O_PATH leaves such a file's attributes unknown.
class AttributeSource {
public:
    AttributeSource(int folder, const std::string& name, const struct stat& old) {
        file_.reset(::openat(folder, name.c_str(),
                             O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
#if defined(O_PATH)
        if (file_.get() < 0 && errno == EACCES) {
            file_.reset(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (file_.get() >= 0)
                name_ = "/proc/self/fd/" + std::to_string(file_.get());
        }
#endif
        if (file_.get() < 0) {
            error_ = errno;
            return;
        }
        // What was opened must be the file looked at, not one put in its place since.
        struct stat opened {};
        if (::fstat(file_.get(), &opened) != 0 || !sameNode(opened, old)) {
            error_ = EAGAIN;
            file_.reset();
        }
    }
    int error() const { return error_; }
    ssize_t list(char* names, std::size_t size) const {
        if (!name_.empty())
            return ::listxattr(name_.c_str(), names, size);
        return ::flistxattr(file_.get(), names, size);
    }
    ssize_t get(const char* attribute, void* value, std::size_t size) const {
        if (!name_.empty())
            return ::getxattr(name_.c_str(), attribute, value, size);
        return ::fgetxattr(file_.get(), attribute, value, size);
    }

private:
    Descriptor file_;
    std::string name_;
    int error_ = 0;
};

// The new file gets the old file's extended attributes, its access control list among them:
// without it, a rows file shared with one user and hidden from its group would come back
// readable by the group. An access list that cannot be carried over is a fault; other
// attributes the system keeps for itself or this user may not set are let go.
std::optional<DiskFault> keepExtendedAttributes(int folder, const std::string& name,
                                                const struct stat& old, int file) {
    const AttributeSource source(folder, name, old);
    if (source.error() != 0)
        return kindFault(FaultCauseKind::AccessListNotKept, source.error());
    std::string names;
    if (!readGrowing(names,
                     [&](char* into, std::size_t size) { return source.list(into, size); })) {
        if (errno != ENOTSUP && errno != EOPNOTSUPP)
            return kindFault(FaultCauseKind::AccessListNotKept, errno);
        names.clear();
    }
    bool hadAccessList = false;
    std::string value;
    for (std::size_t at = 0; at < names.size();) {
        const char* attribute = names.c_str() + at;
        at += std::char_traits<char>::length(attribute) + 1;
        const bool isAccessList = std::string_view(AccessList) == attribute;
        hadAccessList = hadAccessList || isAccessList;
        if (!readGrowing(
                value,
                [&](char* into, std::size_t size) { return source.get(attribute, into, size); }) ||
            ::fsetxattr(file, attribute, value.data(), value.size(), 0) != 0) {
            if (isAccessList)
                return kindFault(FaultCauseKind::AccessListNotKept, errno);
        }
    }
    // The old file has none: the new one must have none either, whatever its folder gave it.
    if (!hadAccessList) {
        if (const int error = removeAccessList(file))
            return kindFault(FaultCauseKind::AccessListNotKept, error);
    }
    return std::nullopt;
}
#endif

// The lock file every writer in a folder opens for writing: a user who may only read the
// folder cannot hold it, so cannot hold up the saves of those who may write there.
// The name as Disk.h gives it, a string literal's, so NUL-terminated.
const char* const LockName = LockFileName.data();

// The classes that may write the folder may write its lock file, and no others.
mode_t lockModeFor(const struct stat& folder) {
    mode_t mode = 0600;
    if ((folder.st_mode & S_IWGRP) != 0)
        mode |= 0060;
    if ((folder.st_mode & S_IWOTH) != 0)
        mode |= 0006;
    return mode;
}

// An open file description lock belongs to the descriptor, so two locks taken in one process
// keep each other out as two processes' do; a process-wide lock (where the other kind does not
// exist) does not, and is dropped when any descriptor of the file in the process closes.
int lockWhole(int file) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;
    for (;;) {
#if defined(F_OFD_SETLK)
        if (::fcntl(file, F_OFD_SETLK, &whole) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EINVAL)
            return errno;
            // A kernel older than the lock kind.
#endif
        if (::fcntl(file, F_SETLK, &whole) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

struct HeldLock {
    int Folder = -1; // a descriptor of its own: the lock outlives the caller's folder handle
};

std::mutex heldLocksMutex;
std::map<int, HeldLock>& heldLocks() {
    static std::map<int, HeldLock> locks;
    return locks;
}

// Closing the last descriptor of a file whose name is gone frees its blocks, which on a disk
// told of every freed block (as a laptop's SSD often is) can take as long as a sync.
void closeAll(std::vector<DiskHandle>& handles) {
    for (DiskHandle handle : handles) {
        if (handle != NoDiskHandle)
            ::close(descriptorOf(handle));
    }
    handles.clear();
}

// A small file of the system's (under /proc), whole; nothing where it cannot be read.
std::string readWhole(int folder, const char* name) {
    const Descriptor file(::openat(folder, name, O_RDONLY | O_NOCTTY | O_CLOEXEC));
    std::string bytes;
    char buffer[4096];
    for (ssize_t got = 0; file.get() >= 0;) {
        got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// A process's start in clock ticks since boot: field 22 of its stat line, counted after the
// command's name, which may hold spaces and parentheses of its own. 0 where the system has no
// such file. Every process, this one too ("self"), is read relative to an open /proc: a
// user-mode emulator (qemu-user) answers "/proc/self/stat" and "/proc/<its pid>/stat" itself,
// with a start a tick off the kernel's, and a writer would then be taken for gone while it
// runs.
std::uint64_t startOf(const std::string& process) {
    const Descriptor proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (proc.get() < 0)
        return 0;
    const std::string line = readWhole(proc.get(), (process + "/stat").c_str());
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Field 3 is the first after the name; field 22 the twentieth.
    std::size_t at = close + 1;
    for (int field = 3; field <= 22; ++field) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (field == 22) {
            std::uint64_t started = 0;
            const auto [stop, error] =
                std::from_chars(line.data() + at, line.data() + end, started);
            return error == std::errc{} && stop == line.data() + end ? started : 0;
        }
        at = end;
    }
    return 0;
}

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// The machine's own name: its host name, which two machines on one network may share (a
// default name), and its machine id, which they do not. A record that names this machine
// with another boot is proof that its writer is gone, so the name must be this machine's
// alone.
std::string machineName() {
    std::string name = hostName();
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string id = readWhole(AT_FDCWD, file);
        while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
            id.pop_back();
        if (!id.empty() && id.find_first_of(" /") == std::string::npos)
            return name.append(" ").append(id);
    }
    return name;
}

std::string bootId() {
    std::string id = readWhole(AT_FDCWD, "/proc/sys/kernel/random/boot_id");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
        id.pop_back();
    return id;
}

class PosixDisk final : public Disk {
public:
    WriterId self() override {
        const std::lock_guard guard(selfMutex_);
        const auto process = static_cast<std::uint64_t>(::getpid());
        // A forked child is another writer: its own process id and start.
        if (self_.Process != process) {
            self_.User = std::to_string(::geteuid());
            const std::string boot = bootId();
            self_.Machine = boot.empty() ? machineName() : machineName() + "/" + boot;
            self_.Process = process;
            self_.Started = startOf("self");
        }
        return self_;
    }

    bool privileged() override { return ::geteuid() == 0; }

    WriterState stateOf(const WriterId& writer) override {
        const WriterId me = self();
        if (writer.Machine != me.Machine) {
            // The same machine's name with another boot: it has restarted since, and every
            // process of that boot is gone.
            const std::size_t mine = me.Machine.find('/');
            const std::size_t theirs = writer.Machine.find('/');
            if (mine != std::string::npos && theirs != std::string::npos &&
                me.Machine.compare(0, mine, writer.Machine, 0, theirs) == 0 && mine == theirs)
                return WriterState::Gone;
            return WriterState::Unknown;
        }
        // No process has the id 0, and kill takes 0 and negative numbers for process groups:
        // such an id can only be a damaged record's, and names no running writer.
        if (writer.Process == 0 || writer.Process > static_cast<std::uint64_t>(INT_MAX))
            return WriterState::Gone;
        const auto process = static_cast<pid_t>(writer.Process);
        if (::kill(process, 0) != 0 && errno == ESRCH)
            return WriterState::Gone;
        // A process of that id exists; without both starts nothing tells whether it is that one.
        const std::uint64_t started = startOf(std::to_string(writer.Process));
        if (started == 0 || writer.Started == 0)
            return WriterState::Running;
        return started == writer.Started ? WriterState::Running : WriterState::Gone;
    }

    std::string userName(const UserId& user) override {
        uid_t id = 0;
        const auto [stop, error] = std::from_chars(user.data(), user.data() + user.size(), id);
        if (error != std::errc{} || stop != user.data() + user.size())
            return user;
        // The account database may be large or remote (LDAP): the buffer grows as it asks.
        std::string buffer(1024, '\0');
        for (int attempt = 0; attempt < 8; ++attempt) {
            struct passwd entry {};
            struct passwd* found = nullptr;
            const int failed = ::getpwuid_r(id, &entry, buffer.data(), buffer.size(), &found);
            if (failed == ERANGE) {
                buffer.resize(buffer.size() * 4);
                continue;
            }
            if (failed != 0 || found == nullptr || found->pw_name == nullptr ||
                *found->pw_name == '\0')
                return user;
            return found->pw_name;
        }
        return user;
    }

    DiskResult<OpenFolder> openFolder(const std::filesystem::path& path) override {
        return openFolderFrom(AT_FDCWD, path.c_str(), 0);
    }

    DiskResult<OpenFolder> openFolderAt(DiskHandle folder, std::string_view name) override {
        const std::optional<std::string> plain = plainName(name);
        if (!plain)
            return {{}, invalidName()};
        return openFolderFrom(descriptorOf(folder), plain->c_str(), O_NOFOLLOW);
    }

    // The root is reached by going up from the working folder until ".." leads nowhere
    // further, as the kernel itself resolves it (a chroot's root too): "/" named as such is
    // what a user-mode emulator's sysroot (qemu-user -L) stands in for, and would lead there.
    DiskResult<OpenFolder> openRoot() override {
        DiskResult<OpenFolder> at = openFolderFrom(AT_FDCWD, ".", 0);
        for (int step = 0; at.ok() && step < 4096; ++step) {
            DiskResult<OpenFolder> up = openFolderFrom(descriptorOf(at.Got.Handle), "..", 0);
            struct stat here {};
            struct stat above {};
            const bool same = up.ok() && ::fstat(descriptorOf(at.Got.Handle), &here) == 0 &&
                              ::fstat(descriptorOf(up.Got.Handle), &above) == 0 &&
                              sameNode(here, above);
            if (up.ok())
                ::close(descriptorOf(same ? up.Got.Handle : at.Got.Handle));
            if (same)
                return at;
            if (!up.ok())
                break;
            at = up;
        }
        if (at.ok())
            ::close(descriptorOf(at.Got.Handle));
        return openFolderFrom(AT_FDCWD, "/", 0);
    }

    void close(DiskHandle handle) override {
        if (handle != NoDiskHandle)
            ::close(descriptorOf(handle));
    }

    DiskResult<NodeInfo> lookAt(DiskHandle folder, std::string_view name) override {
        const std::optional<std::string> plain = plainName(name);
        if (!plain)
            return {{}, invalidName()};
        struct stat info {};
        if (::fstatat(descriptorOf(folder), plain->c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return {{}, faultOf(errno)};
        return {infoOf(info), std::nullopt};
    }

    DiskResult<NodeInfo> lookAtOpen(DiskHandle handle) override {
        struct stat info {};
        if (::fstat(descriptorOf(handle), &info) != 0)
            return {{}, faultOf(errno)};
        return {infoOf(info), std::nullopt};
    }

    DiskResult<std::string> readLink(DiskHandle folder, std::string_view name) override {
        const std::optional<std::string> plain = plainName(name);
        if (!plain)
            return {{}, invalidName()};
        // The link's size is only a hint (some file systems give 0): the text is read until it
        // fits with room to spare, which proves it whole.
        std::string text(256, '\0');
        for (;;) {
            const ssize_t got =
                ::readlinkat(descriptorOf(folder), plain->c_str(), text.data(), text.size());
            if (got < 0)
                return {{}, faultOf(errno)};
            if (static_cast<std::size_t>(got) < text.size()) {
                text.resize(static_cast<std::size_t>(got));
                return {std::move(text), std::nullopt};
            }
            text.resize(text.size() * 2);
        }
    }

    DiskResult<std::vector<std::string>> list(DiskHandle folder) override {
        // A descriptor of its own, which the listing closes, at the start of the folder.
        const int listing = ::openat(descriptorOf(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing < 0)
            return {{}, faultOf(errno)};
        DIR* entries = ::fdopendir(listing);
        if (entries == nullptr) {
            const int error = errno;
            ::close(listing);
            return {{}, faultOf(error)};
        }
        DiskResult<std::vector<std::string>> result;
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(entries);
            if (entry == nullptr) {
                if (errno != 0)
                    result.Fault = faultOf(errno);
                break;
            }
            const std::string_view name(entry->d_name);
            if (name != "." && name != "..")
                result.Got.emplace_back(name);
        }
        ::closedir(entries);
        if (result.Fault)
            result.Got.clear();
        return result;
    }

    std::optional<DiskFault> mayReplace(DiskHandle folder, std::string_view name,
                                        bool exists) override {
        const std::optional<std::string> plain = plainName(name);
        if (!plain)
            return invalidName();
        const int at = descriptorOf(folder);
        if (std::optional<DiskFault> fault = flagsFault(at))
            return fault;
        if (!exists)
            return std::nullopt;
        // Not blocking, for a file that became a pipe since it was looked at; a file this user
        // may write but not read keeps its flags unread, and its replacing is tried.
        {
            const Descriptor file(::openat(
                at, plain->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
            if (std::optional<DiskFault> fault = flagsFault(file.get()))
                return fault;
        }
        if (::faccessat(at, plain->c_str(), W_OK, AT_EACCESS) != 0) {
            if (errno == EACCES)
                return kindFault(FaultCauseKind::WriteProtected, EACCES);
            return fileFaultOf(errno);
        }
        return std::nullopt;
    }

    DiskResult<DiskHandle> createFile(DiskHandle folder, std::string_view name,
                                      const NewFile& how) override {
        const std::optional<std::string> plain = plainName(name);
        if (!plain)
            return {NoDiskHandle, invalidName()};
        const int at = descriptorOf(folder);
        // Owner-only until the file has its own mode: never, for an instant, readable by those
        // the final mode keeps out.
        const mode_t first = how.Mode ? 0600 : 0666;
        Descriptor file(::openat(at, plain->c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, first));
        if (file.get() < 0) {
            if (errno == EEXIST)
                return {NoDiskHandle, kindFault(FaultCauseKind::AlreadyExists, EEXIST)};
            return {NoDiskHandle, faultOf(errno)};
        }
        if (how.Mode) {
            int error = 0;
#if defined(__linux__)
            error = removeAccessList(file.get());
#endif
            // fchmod ignores the umask, which would otherwise narrow the mode asked for.
            if (error == 0 && ::fchmod(file.get(), static_cast<mode_t>(*how.Mode & 07777)) != 0)
                error = errno;
            if (error != 0) {
                // Made here and still the one at the name: it goes again, so that nothing is
                // left that the caller does not know of.
                struct stat made {};
                struct stat named {};
                if (::fstat(file.get(), &made) == 0 &&
                    ::fstatat(at, plain->c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                    sameNode(made, named))
                    (void)::unlinkat(at, plain->c_str(), 0);
                return {NoDiskHandle, faultOf(error)};
            }
        }
        return {file.release(), std::nullopt};
    }

    std::optional<DiskFault> copyAttributes(DiskHandle folder, std::string_view oldName,
                                            DiskHandle file) override {
        const std::optional<std::string> plain = plainName(oldName);
        if (!plain)
            return invalidName();
        const int at = descriptorOf(folder);
        const int made = descriptorOf(file);
        struct stat old {};
        if (::fstatat(at, plain->c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0)
            return fileFaultOf(errno);
        if (std::optional<DiskFault> fault = notAFile(old.st_mode))
            return fault;
        struct stat now {};
        if (::fstat(made, &now) != 0)
            return faultOf(errno);
        // The owner and group where this user may give them (root may; an ordinary user may
        // give a group of their own), else the group alone, else neither.
        if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
            if (::fchown(made, old.st_uid, old.st_gid) != 0 &&
                ::fchown(made, static_cast<uid_t>(-1), old.st_gid) != 0) {
                // Neither could be given: the file stays this user's, with the old mode below.
            }
            now.st_mode = 0; // a change of owner may take away bits: they are set anew
        }
        constexpr mode_t Permissions = 0777;
        if ((now.st_mode & 07777) != (old.st_mode & Permissions) &&
            ::fchmod(made, old.st_mode & Permissions) != 0)
            return faultOf(errno);
#if defined(__linux__)
        return keepExtendedAttributes(at, *plain, old, made);
#else
        // macOS keeps access lists apart from the extended attributes, and the BSDs name theirs
        // in calls of their own (extattr_*): neither is carried over yet.
        return std::nullopt;
#endif
    }

    std::optional<DiskFault> writeAt(DiskHandle file, std::uint64_t offset,
                                     std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t written = ::pwrite(descriptorOf(file), bytes.data(), bytes.size(),
                                             static_cast<off_t>(offset));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return faultOf(errno);
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
            offset += static_cast<std::uint64_t>(written);
        }
        return std::nullopt;
    }

    void startWriteBack(DiskHandle file) override {
#if defined(__linux__) && defined(_GNU_SOURCE)
        // Linux's C libraries declare the call for GNU programs only; elsewhere the sync does
        // it all, one file after the other.
        (void)::sync_file_range(descriptorOf(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
        (void)file;
#endif
    }

    std::optional<DiskFault> syncFile(DiskHandle file) override {
        if (syncToDisk(descriptorOf(file)) != 0)
            return faultOf(errno);
        return std::nullopt;
    }

    std::optional<DiskFault> closeFile(DiskHandle file) override {
        // After EINTR the descriptor is closed all the same (Linux), and retrying could close
        // another thread's new one.
        if (::close(descriptorOf(file)) != 0 && errno != EINTR)
            return faultOf(errno);
        return std::nullopt;
    }

    std::optional<DiskFault> syncFolder(DiskHandle folder) override {
        if (syncToDisk(descriptorOf(folder)) != 0 && errno != EINVAL)
            return faultOf(errno);
        return std::nullopt;
    }

    DiskResult<Reading> readFile(DiskHandle folder, std::string_view name, std::size_t bound,
                                 std::string room) override {
        DiskResult<Reading> result;
        result.Got.Bytes = std::move(room);
        const std::optional<std::string> plain = plainName(name);
        if (!plain) {
            result.Fault = invalidName();
            return result;
        }
        if (std::optional<DiskFault> fault =
                readInto(descriptorOf(folder), *plain, bound, result.Got))
            result.Fault = fault;
        return result;
    }

    std::optional<DiskFault> replace(DiskHandle folder, std::string_view from,
                                     std::string_view to) override {
        const std::optional<std::string> source = plainName(from);
        const std::optional<std::string> target = plainName(to);
        if (!source || !target)
            return invalidName();
        const int at = descriptorOf(folder);
        if (::renameat(at, source->c_str(), at, target->c_str()) != 0)
            return changeFault(at, *target, errno);
        return std::nullopt;
    }

    std::optional<DiskFault> remove(DiskHandle folder, std::string_view name) override {
        const std::optional<std::string> plain = plainName(name);
        if (!plain)
            return invalidName();
        if (::unlinkat(descriptorOf(folder), plain->c_str(), 0) != 0)
            return changeFault(descriptorOf(folder), *plain, errno);
        return std::nullopt;
    }

    bool passing(const DiskFault& fault) override {
        const int error = fault.Cause.Number;
        return error == EBUSY || error == ETXTBSY || error == EAGAIN;
    }

    DiskHandle hold(DiskHandle folder, std::string_view name) override {
        const std::optional<std::string> plain = plainName(name);
        if (!plain)
            return NoDiskHandle;
        const int held =
            ::openat(descriptorOf(folder), plain->c_str(), HoldOnly | O_NOFOLLOW | O_CLOEXEC);
        return held < 0 ? NoDiskHandle : held;
    }

    void closeLater(std::vector<DiskHandle> handles) override {
        if (handles.empty())
            return;
        // A thread of its own closes them while the user reads the result.
        try {
            std::thread([handles]() mutable { closeAll(handles); }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: they close here, and the caller waits for it.
            closeAll(handles);
        }
    }

    LockTry tryLock(DiskHandle folder) override {
        const int at = descriptorOf(folder);
        // The holder before may remove the name between this one's open and its lock: the lock
        // is then on a file nobody else finds, and is taken anew on the name's new file.
        int replaced = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            struct stat folderInfo {};
            if (::fstat(at, &folderInfo) != 0)
                return LockTry{NoDiskHandle, false, faultOf(errno)};
            // A lock file left writable by a dead holder must not let a user who may no longer
            // write the folder hold up those who may.
            if (::faccessat(at, ".", W_OK, AT_EACCESS) != 0) {
                if (errno == EACCES || errno == EPERM || errno == EROFS)
                    return LockTry{};
                return LockTry{NoDiskHandle, false, faultOf(errno)};
            }
            // A folder that is append-only or immutable would keep a lock file for good, and
            // nothing can be saved in it anyway: one is used if it is there, none is made.
            const bool mayMake = !flagsFault(at);
            bool made = mayMake;
            Descriptor file(
                mayMake ? ::openat(at, LockName,
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                   0600)
                        : -1);
            if (!mayMake)
                errno = EEXIST;
            if (file.get() < 0 && errno == EEXIST) {
                made = false;
                // Looked at first, so that a device put there is never opened.
                struct stat there {};
                if (::fstatat(at, LockName, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                    !S_ISREG(there.st_mode))
                    return LockTry{NoDiskHandle, false, lockPlaceFault(at, EEXIST)};
                file.reset(::openat(at, LockName,
                                    O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
                // One this user may not open, left by one who may not write the folder: it
                // makes way for a fresh one.
                if (file.get() < 0 && errno == EACCES && mayMake &&
                    !trustworthy(there, folderInfo) && replaced++ < 3 &&
                    freshLockFile(at, folderInfo))
                    continue;
                if (file.get() < 0 && errno == ENOENT) {
                    if (!mayMake)
                        return LockTry{};
                    continue; // its holder removed it just now
                }
            }
            if (file.get() < 0) {
                const int error = errno;
                // The user may not write the folder, or may not write another user's lock file
                // in a shared one: nobody this user could keep out is kept out by a lock of
                // theirs, and the folder is not locked.
                if (error == EACCES || error == EPERM || error == EROFS)
                    return LockTry{};
                return LockTry{NoDiskHandle, false, lockPlaceFault(at, error)};
            }
            struct stat info {};
            if (::fstat(file.get(), &info) != 0)
                return LockTry{NoDiskHandle, false, faultOf(errno)};
            if (std::optional<DiskFault> fault = notAFile(info.st_mode))
                return LockTry{NoDiskHandle, false, fault};
            const bool trusted = made || trustworthy(info, folderInfo);
            if (info.st_uid == ::geteuid()) {
                // A file of the folder's own group in a folder its group may write, so that
                // the group's members can open it too; and writable by exactly those who may
                // write the folder, as the folder is now.
                if ((folderInfo.st_mode & S_IWGRP) != 0 && info.st_gid != folderInfo.st_gid &&
                    ::fchown(file.get(), static_cast<uid_t>(-1), folderInfo.st_gid) != 0) {
                    // Not a member of it: the group keeps out of this user's lock file.
                }
                (void)::fchmod(file.get(), lockModeFor(folderInfo));
            }
            const int error = lockWhole(file.get());
            if (error == EAGAIN || error == EACCES) {
                // A lock file that one who may not write the folder could have opened may be
                // held by such a one (a read lock needs only a descriptor for reading, and a
                // descriptor outlives a change of mode): a fresh one takes its name, and the
                // old one's holder holds a file nobody locks any more.
                if (!trusted && mayMake && replaced++ < 3 && freshLockFile(at, folderInfo))
                    continue;
                return LockTry{NoDiskHandle, true, std::nullopt};
            }
            if (error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL) {
                // A file system without locks (some network mounts): the folder has none, and
                // the file made for one goes again.
                if (made)
                    removeIfSame(at, file.get());
                return LockTry{};
            }
            if (error != 0)
                return LockTry{NoDiskHandle, false, faultOf(error)};
            struct stat named {};
            if (::fstatat(at, LockName, &named, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue;
                return LockTry{NoDiskHandle, false, faultOf(errno)};
            }
            if (!sameNode(named, info))
                continue;
            Descriptor own(::fcntl(at, F_DUPFD_CLOEXEC, 0));
            if (own.get() < 0)
                return LockTry{NoDiskHandle, false, faultOf(errno)};
            const std::lock_guard guard(heldLocksMutex);
            heldLocks()[file.get()] = HeldLock{own.release()};
            return LockTry{file.release(), false, std::nullopt};
        }
        // The name changed under every try: another writer keeps taking and leaving it.
        return LockTry{NoDiskHandle, true, std::nullopt};
    }

    void unlock(DiskHandle lock) override {
        if (lock == NoDiskHandle)
            return;
        const int file = descriptorOf(lock);
        HeldLock held;
        {
            const std::lock_guard guard(heldLocksMutex);
            const auto found = heldLocks().find(file);
            if (found == heldLocks().end())
                return;
            held = found->second;
            heldLocks().erase(found);
        }
        // Removed while still held, and only if the name still leads to this file: another
        // writer waiting opens the name anew and finds either nothing or a file of its own.
        removeIfSame(held.Folder, file);
        ::close(file);
        ::close(held.Folder);
    }

    std::chrono::steady_clock::time_point now() override {
        return std::chrono::steady_clock::now();
    }

    void pause(std::chrono::milliseconds length) override { std::this_thread::sleep_for(length); }

private:
    // A lock file only those who may write the folder could ever have opened: its mode gives
    // no one else any access, and its owner may write the folder (this user or root; the
    // folder's owner where the owner may write it; anyone where the group or all may).
    static bool trustworthy(const struct stat& lock, const struct stat& folder) {
        if ((lock.st_mode & 07777 & ~lockModeFor(folder)) != 0)
            return false;
        if (lock.st_uid == ::geteuid() || lock.st_uid == 0)
            return true; // root may write any folder
        if (lock.st_uid == folder.st_uid)
            return (folder.st_mode & S_IWUSR) != 0;
        return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    }

    // Puts a new lock file, open to exactly those who may write the folder, in the place of
    // the one there, in one step: at no moment is the name without a file.
    static bool freshLockFile(int folder, const struct stat& folderInfo) {
        const std::string fresh = std::string(LockName) + "." + std::to_string(::getpid()) + ".ny";
        const Descriptor file(::openat(folder, fresh.c_str(),
                                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.get() < 0)
            return false;
        struct stat info {};
        if ((folderInfo.st_mode & S_IWGRP) != 0 && ::fstat(file.get(), &info) == 0 &&
            info.st_gid != folderInfo.st_gid &&
            ::fchown(file.get(), static_cast<uid_t>(-1), folderInfo.st_gid) != 0) {
            // Not a member of it: the group keeps out of this user's lock file.
        }
        if (::fchmod(file.get(), lockModeFor(folderInfo)) == 0 &&
            ::renameat(folder, fresh.c_str(), folder, LockName) == 0)
            return true;
        (void)::unlinkat(folder, fresh.c_str(), 0);
        return false;
    }

    // The system says only EPERM for a name that an append-only or immutable file or folder
    // keeps: the flags tell which, in words the user can act on.
    static DiskFault changeFault(int folder, const std::string& name, int error) {
        if (error == EPERM) {
            const Descriptor file(::openat(
                folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
            if (std::optional<DiskFault> fault = flagsFault(file.get()))
                return *fault;
            if (std::optional<DiskFault> fault = flagsFault(folder))
                return *fault;
        }
        return faultOf(error);
    }

    static void removeIfSame(int folder, int file) {
        struct stat info {};
        struct stat named {};
        if (::fstat(file, &info) == 0 &&
            ::fstatat(folder, LockName, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameNode(info, named))
            (void)::unlinkat(folder, LockName, 0);
    }

    // Why the lock file could not be opened, in words for what stands in its place.
    static DiskFault lockPlaceFault(int folder, int error) {
        struct stat there {};
        if (::fstatat(folder, LockName, &there, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(there.st_mode))
                return kindFault(FaultCauseKind::LinkNotFollowed, error);
            if (std::optional<DiskFault> fault = notAFile(there.st_mode))
                return *fault;
        }
        return faultOf(error);
    }

    // Looked at before it is opened, so that a device is never opened at all; opened without
    // blocking, so that a pipe put in its place meanwhile cannot make the program wait.
    static std::optional<DiskFault> readInto(int at, const std::string& name, std::size_t bound,
                                             Reading& reading) {
        struct stat looked {};
        if (::fstatat(at, name.c_str(), &looked, AT_SYMLINK_NOFOLLOW) != 0)
            return fileFaultOf(errno);
        if (std::optional<DiskFault> fault = notAFile(looked.st_mode))
            return fault;
        const Descriptor file(
            ::openat(at, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
        if (file.get() < 0) {
            if (errno == ELOOP)
                return kindFault(FaultCauseKind::IsLink, ELOOP);
            return fileFaultOf(errno);
        }
        struct stat info {};
        if (::fstat(file.get(), &info) != 0)
            return faultOf(errno);
        if (std::optional<DiskFault> fault = notAFile(info.st_mode))
            return fault;
        // Another file put at the name between the look and the open: what was read would not
        // be what was looked at. A passing state, which the caller may try again.
        if (!sameNode(info, looked))
            return kindFault(FaultCauseKind::Busy, EAGAIN);
        reading.Info = infoOf(info);

        // Some files (under /proc) tell no size; the buffer then grows as the bytes come. A
        // file that tells its size gets one byte more than that, so that the read that finds
        // its end has room to land in and the buffer never grows (and is copied) only to learn
        // that.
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
            const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                const int error = errno;
                bytes.clear();
                return faultOf(error);
            }
            if (got == 0)
                break;
            filled += static_cast<std::size_t>(got);
        }
        bytes.resize(filled);
        reading.Cut = false;
        if (filled == bound) {
            char probe = 0;
            ssize_t got = 0;
            do {
                got = ::read(file.get(), &probe, 1);
            } while (got < 0 && errno == EINTR);
            reading.Cut = got > 0;
        }
        return std::nullopt;
    }

    std::mutex selfMutex_;
    WriterId self_;
};

} // namespace

Disk& platformDisk() {
    static PosixDisk disk;
    return disk;
}

} // namespace quorbel
