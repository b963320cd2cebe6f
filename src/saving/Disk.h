// The calls a save is made of, as a platform gives them. The transaction (Transaction.cpp) is
// written once over these: DiskPosix.cpp and DiskWindows.cpp give them with the system's own
// calls and hold no step of the protocol, and the tests' simulated disk gives them in memory,
// where any call can fail, the process can die or the power go at any step, and another
// writer can act between any two.
#pragma once

#include "saving/FaultCause.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel {

// A folder or file the disk has open: a descriptor, a HANDLE, or the simulated disk's number.
using DiskHandle = std::intptr_t;
inline constexpr DiskHandle NoDiskHandle = -1;

// What makes a file or folder itself, whatever its name: device and inode on POSIX, volume
// serial number and file id on Windows. Two names lead to the same thing only if these match.
struct NodeId {
    std::uint64_t Volume = 0;
    std::uint64_t Node = 0;
    friend bool operator==(const NodeId&, const NodeId&) = default;
};

enum class NodeKind { File, Folder, Link, Other };

// Permission bits as POSIX gives them; Windows gives none, and its disk leaves them 0.
inline constexpr std::uint32_t StickyBit = 01000;
inline constexpr std::uint32_t OthersMayWrite = 0002;

struct NodeInfo {
    NodeKind Kind = NodeKind::Other;
    NodeId Id;
    std::string Owner;      // the user who owns it, as UserId names users
    std::uint32_t Mode = 0; // the permission bits and the sticky bit
    std::uint64_t Size = 0;
    std::int64_t Changed = 0; // when its content or attributes last changed, in nanoseconds
};

// A user as the disk names owners: a uid's decimal digits, or a SID's text form.
using UserId = std::string;

// The process that wrote a record or a temporary file, told apart from every other one: a
// process id is reused, so its start time goes with it, and both mean something only on the
// machine and in the boot they come from.
struct WriterId {
    UserId User;
    std::string Machine; // the machine's name and its boot: different after every restart
    std::uint64_t Process = 0;
    std::uint64_t Started = 0; // the process's start, in the platform's own ticks
    friend bool operator==(const WriterId&, const WriterId&) = default;
};

enum class WriterState {
    Running, // a process with that id and start runs on this machine now: it may be saving
    Gone,    // proved: this machine, and no such process; or this machine since restarted
    Unknown, // another machine's (a shared network folder): nothing can be proved
};

// What went wrong in one call. Missing is the one answer that says a thing is not there
// ("no such file or folder"); any other failure says nothing about whether it is.
struct DiskFault {
    FaultCause Cause;
    bool Missing = false;
};

// A call's result, or its fault.
template <typename Value> struct DiskResult {
    Value Got{};
    std::optional<DiskFault> Fault;
    bool ok() const { return !Fault; }
    bool missing() const { return Fault && Fault->Missing; }
};

struct OpenFolder {
    DiskHandle Handle = NoDiskHandle;
    // A folder the user may write into but not read (mode 0333) is opened all the same: files
    // can be saved in it, but it cannot be listed or synced.
    bool Readable = false;
};

// How a file is made: exclusively (a name that is taken is refused with AlreadyExists), never
// through a link, open for writing, hidden where the platform hides files by an attribute.
struct NewFile {
    // The permission bits from the first instant: the umask does not change them, and nothing
    // of a folder's default access list is added (the file is made 0600, cleared of inherited
    // entries, then given these). Without them the file gets what the system gives any new
    // file of the user's (0666 less the umask, or the folder's default access list), as a file
    // that did not exist before should.
    std::optional<std::uint32_t> Mode;
    bool Hidden = false;
};

// The hidden file in a folder that its writers' lock is held on.
inline constexpr std::string_view LockFileName = ".Quorbel_l\xc3\xa5s"; // ".Quorbel_lås"

// A writer's lock on a folder, as the platform holds one for a process. The system drops it
// when its holder dies, so a dead writer's lock never keeps anyone out.
struct LockTry {
    DiskHandle Lock = NoDiskHandle; // held; NoDiskHandle with no fault: the folder has no lock
    bool Taken = false;             // another writer holds it now: try again in a moment
    std::optional<DiskFault> Fault; // why the folder cannot be locked
};

class Disk {
public:
    Disk() = default;
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;
    virtual ~Disk() = default;

    // ---- Who acts
    virtual WriterId self() = 0;
    // Whether the system lets this process replace and remove other users' files (root).
    virtual bool privileged() = 0;
    virtual WriterState stateOf(const WriterId& writer) = 0;
    // The name the user logs in with, for a message; the id itself where none is known.
    virtual std::string userName(const UserId& user) = 0;

    // ---- Folders and names. A name is one part of a path, never a separator in it.
    // The working folder as the user named it, links on the way followed as the system does.
    virtual DiskResult<OpenFolder> openFolder(const std::filesystem::path& path) = 0;
    // A folder in folder by its name ("." and ".." too), never through a link at that name.
    virtual DiskResult<OpenFolder> openFolderAt(DiskHandle folder, std::string_view name) = 0;
    // Where an absolute link leads from: "/" on POSIX. Windows links are not followed by the
    // transaction, so its disk refuses this.
    virtual DiskResult<OpenFolder> openRoot() = 0;
    // Closes a folder or a file that needs no closing check (one opened for reading only).
    virtual void close(DiskHandle handle) = 0;
    // The thing with the name itself: a link as a link.
    virtual DiskResult<NodeInfo> lookAt(DiskHandle folder, std::string_view name) = 0;
    virtual DiskResult<NodeInfo> lookAtOpen(DiskHandle handle) = 0;
    virtual DiskResult<std::string> readLink(DiskHandle folder, std::string_view name) = 0;
    // The names in folder, "." and ".." left out.
    virtual DiskResult<std::vector<std::string>> list(DiskHandle folder) = 0;

    // ---- What the system checks only when it is too late
    // Whatever would make replacing or removing the file with the name fail, or make a new file
    // in folder fail, that the owner and the permission bits do not show: a file or folder flag
    // (immutable, append-only, the read-only attribute), the user's own write access to an
    // existing file, a file another program holds without letting it be replaced.
    virtual std::optional<DiskFault> mayReplace(DiskHandle folder, std::string_view name,
                                                bool exists) = 0;

    // ---- Files
    virtual DiskResult<DiskHandle> createFile(DiskHandle folder, std::string_view name,
                                              const NewFile& how) = 0;
    // Gives the new file what the old one at oldName had that a user sets: its owner and group
    // where the system lets this user give them, its permission bits, exactly its access list
    // (nothing inherited beside it), its other extended attributes or Windows attributes. An
    // access list that cannot be given is a fault; the rest is given as far as it can be.
    virtual std::optional<DiskFault> copyAttributes(DiskHandle folder, std::string_view oldName,
                                                    DiskHandle file) = 0;
    virtual std::optional<DiskFault> writeAt(DiskHandle file, std::uint64_t offset,
                                             std::string_view bytes) = 0;
    // Starts the file's bytes on their way to the disk, so that the syncs of a set overlap.
    virtual void startWriteBack(DiskHandle file) = 0;
    virtual std::optional<DiskFault> syncFile(DiskHandle file) = 0;
    // Closes a file written to; a network drive can report a failed write only here.
    virtual std::optional<DiskFault> closeFile(DiskHandle file) = 0;
    // A folder whose file system cannot sync folders counts as synced.
    virtual std::optional<DiskFault> syncFolder(DiskHandle folder) = 0;
    // Reads at most bound bytes of a regular file, never through a link and never waiting on
    // a pipe or a device: anything but a regular file fails with NotARegularFile. One byte
    // past the bound is read to tell a longer file (Cut). The bytes are read into room, whatever
    // it holds, so that an earlier reading's room is reused rather than taken anew.
    struct Reading {
        std::string Bytes;
        bool Cut = false;
        NodeInfo Info; // of the file read, as it was when it was opened
    };
    virtual DiskResult<Reading> readFile(DiskHandle folder, std::string_view name,
                                         std::size_t bound, std::string room) = 0;

    // ---- Names changing
    // Puts the thing named from in the place of to, in the same folder, in one step: whatever
    // had the name to goes. Tried once; the transaction tries again.
    virtual std::optional<DiskFault> replace(DiskHandle folder, std::string_view from,
                                             std::string_view to) = 0;
    virtual std::optional<DiskFault> remove(DiskHandle folder, std::string_view name) = 0;
    // Whether a failed replace or remove may work in a moment: a file that a virus scanner, a
    // search indexer or a sync client holds for an instant.
    virtual bool passing(const DiskFault& fault) = 0;

    // Keeps the file with the name open, so that its blocks are freed only when the handle is
    // let go; closeLater lets go of such handles where nobody waits for it.
    virtual DiskHandle hold(DiskHandle folder, std::string_view name) = 0;
    virtual void closeLater(std::vector<DiskHandle> handles) = 0;

    // ---- The writers' lock
    // Tries once to take the folder's lock. Only a user who may write the folder can take it.
    virtual LockTry tryLock(DiskHandle folder) = 0;
    virtual void unlock(DiskHandle lock) = 0;

    // ---- Time, so that the simulated disk need not wait
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void pause(std::chrono::milliseconds length) = 0;
};

// The disk of the platform the program is built for.
Disk& platformDisk();

} // namespace quorbel
