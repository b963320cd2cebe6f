// Saving a set of files in a folder as one transaction, finishing what an earlier save left,
// and reading a file within a bound: written once, in Transaction.cpp, over the calls a Disk
// gives (the platform's, or the tests' simulated one).
#pragma once

#include "saving/Disk.h"
#include "saving/FaultCause.h"
#include "saving/FileBytes.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quorbel {

// The cause of a failure, from the platform's own error number (errno on POSIX, the Win32
// error on Windows): each platform's disk gives it.
FaultCause systemFaultCause(int error);

// An open folder on a disk. Every operation on the files in it works relative to it, so a
// folder with a long path works like one with a short path.
class Folder {
public:
    Folder() = default;
    Folder(Disk& disk, const OpenFolder& opened, NodeInfo info)
        : disk_(&disk), handle_(opened.Handle), readable_(opened.Readable), info_(std::move(info)) {
    }
    ~Folder() {
        if (disk_ != nullptr && handle_ != NoDiskHandle)
            disk_->close(handle_);
    }
    Folder(Folder&& other) noexcept
        : disk_(std::exchange(other.disk_, nullptr)),
          handle_(std::exchange(other.handle_, NoDiskHandle)), readable_(other.readable_),
          info_(std::move(other.info_)) {}
    Folder& operator=(Folder&& other) noexcept {
        std::swap(disk_, other.disk_);
        std::swap(handle_, other.handle_);
        std::swap(readable_, other.readable_);
        std::swap(info_, other.info_);
        return *this;
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    Disk& disk() const { return *disk_; }
    DiskHandle handle() const { return handle_; }
    // A folder the user may write into but not read (mode 0333) is opened all the same: files
    // can be saved in it, but it cannot be listed or synced.
    bool readable() const { return readable_; }
    // The folder as it was when opened: its identity, owner and mode, which an action's steps
    // judge it by.
    const NodeInfo& info() const { return info_; }
    NodeId id() const { return info_.Id; }

private:
    Disk* disk_ = nullptr;
    DiskHandle handle_ = NoDiskHandle;
    bool readable_ = false;
    NodeInfo info_;
};

struct FolderOpening {
    Folder Opened;
    std::optional<FaultCause> Failure;
};

FolderOpening openFolder(Disk& disk, const std::filesystem::path& path);
FolderOpening openFolder(const std::filesystem::path& path); // on the platform's disk

// The one-writer lock of a folder, held until this is destroyed. The system drops it when the
// process dies, so a crashed writer never leaves the folder locked. Only a user who may write
// the folder can take it.
class FolderLock {
public:
    FolderLock() = default;
    FolderLock(Disk& disk, DiskHandle handle) : disk_(&disk), handle_(handle) {}
    ~FolderLock() {
        if (disk_ != nullptr && handle_ != NoDiskHandle)
            disk_->unlock(handle_);
    }
    FolderLock(FolderLock&& other) noexcept
        : disk_(std::exchange(other.disk_, nullptr)),
          handle_(std::exchange(other.handle_, NoDiskHandle)) {}
    FolderLock& operator=(FolderLock&& other) noexcept {
        std::swap(disk_, other.disk_);
        std::swap(handle_, other.handle_);
        return *this;
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // False where the folder cannot be locked at all (not readable, a file system without
    // locks, a lock file this user may not write): the save goes on, and proves from the
    // writers' identities what it may touch.
    bool held() const { return handle_ != NoDiskHandle; }

private:
    Disk* disk_ = nullptr;
    DiskHandle handle_ = NoDiskHandle;
};

struct LockTaking {
    FolderLock Lock;
    std::optional<FaultCause> Failure; // FolderBusy when another writer kept it for all of wait
    bool AtLockFile = false;           // Failure is what stands at the lock file's name
};

LockTaking lockFolder(const Folder& folder, std::chrono::milliseconds wait);

// Removes what a dead writer of this user left in the folder: temporary files of the
// program's own pattern that are the user's own plain files and whose writer is proved gone.
// Never another user's file, never one a commit record names. Call it after finishEarlierSave.
void removeLeftoverTemporaries(const Folder& folder, const FolderLock& lock);

struct FileToSave {
    std::string_view Name{};  // a name in the folder, without a folder part
    std::string_view Bytes{}; // what the file holds, unless it has MakeBytes or PutPieces
    // Makes what the file holds when the save comes to it: once every earlier file of the set
    // is written and on its way to the disk, and never after one of them failed. A file that
    // takes long to build is so built while the disk takes the ones before it. Only the bytes
    // it says it wrote are saved.
    std::function<FileBytes()> MakeBytes{};
    // Or makes it in pieces, at the same moment, each written as soon as it is made: a large
    // file is then never held whole. It stops when put refuses a piece.
    std::function<void(const PutPiece& put)> PutPieces{};
};

// How far a failed save came.
enum class SaveStage {
    BeforeCommit, // nothing of the old set was touched, and no temporary file is left
    Replacing,    // the new set is committed, but File could not replace its target yet: the
                  // commit record stays, and the next action finishes the set first
    Confirming,   // every file is replaced, but the disk reported an error when a folder of
                  // the set was synced
    Changed,      // the file that had to stay unchanged is not the one read: nothing was done
};

struct SaveFault {
    std::size_t File = 0; // the index of the file that failed, in the order given
    FaultCause Cause{};
    std::string Other{}; // what failed when it is none of the files: the commit record
    SaveStage Stage{SaveStage::BeforeCommit};
};

// How long a rename after the commit point is tried again: a virus scanner, a search indexer
// or a sync client that holds a file for a moment lets go well within it.
inline constexpr std::chrono::milliseconds ReplaceRetryTime{2000};

// What a file was when it was read: the same file (its identity), the same size and no change
// since, or a file that is not the one read.
struct FileStamp {
    NodeId Id;
    std::uint64_t Size = 0;
    std::int64_t Changed = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A file that must still be the one read when a save commits, checked under the lock: the
// rows a result file grades.
struct UnchangedFile {
    std::string_view Name{}; // in the working folder, links followed as a save follows them
    FileStamp Stamp;
};

// Saves the files as one set, as a small transaction with a commit point:
// 1. every target is found (links followed one name at a time, each judged as the kernel's
//    protected_symlinks rule judges it) and checked for whatever could make its replacing fail
//    later (a folder in the way, a file this user may not write or replace);
// 2. the commit record is written without its closing line, naming the writer, the folders
//    and their identities; then every file completely to a temporary file beside its target,
//    made with the old file's permissions and given exactly its access list, owner and group
//    where allowed; each temporary's identity is added to the record; all are synced;
// 3. the record gets its closing line and is synced with the folders: the commit point;
// 4. the targets are replaced (each rename tried again for up to ReplaceRetryTime), the folders
//    synced and the record removed.
// A single file in the working folder itself, not behind a link, is saved without a record:
// its rename is its commit point, and a rename that fails is a failure before it.
// On a failure before the commit point no target is touched and no temporary file is left. A
// symbolic link stays a link and its target gets the new bytes. Memory running out while a
// file's bytes are made fails the save at that file like a full disk; any other exception from
// making them goes on to the caller, and also leaves the old set whole and no temporary file.
// With unchanged, the save stops before its commit point if that file is no longer the one
// its stamp tells of: SaveFault::Changed.
std::optional<SaveFault> saveFiles(const Folder& folder, const FolderLock& lock,
                                   std::span<const FileToSave> files,
                                   const UnchangedFile* unchanged = nullptr);

// A set that an earlier save committed and could not finish: the file that is not replaced yet.
struct UnfinishedSave {
    std::string Name; // as the set named it, in the working folder
    FaultCause Cause{};
    // A new file of the set is gone (a virus scanner took it, a user removed it): the set can
    // never be finished, and only a whole new set puts the folder right. A save may go on.
    bool Lost{false};
    std::string
        Owner{}; // for a ForeignRecord: the user whose record it is, as the disk names users
    bool StickyFolder{false}; // for a ForeignRecord: only its owner or the folder's may remove it
};

// What an earlier save is dealt with for: a reading must find the set whole; a save writes a
// whole new set, so it may go on over one whose new files are lost.
enum class SettleFor { Saving, Reading };

// Deals with the commit record an earlier save left in the folder, before anything else is
// done there, and proves every step:
// - a complete record's remaining renames are done (each tried again for up to
//   ReplaceRetryTime), where a file counts as renamed only when the target now is the recorded
//   temporary file; then the record goes;
// - an incomplete record (its writer died before the commit point, or is this process) has
//   its temporary files removed, then itself; one whose writer may still be at work is left;
// - a record of another user, or one naming a folder that is not where the set's names lead
//   now, is never acted on.
// What stays unfinished is returned: the folder then holds a set that is partly old and partly
// new, and no reading may use it.
std::optional<UnfinishedSave> finishEarlierSave(const Folder& folder, const FolderLock& lock,
                                                SettleFor purpose = SettleFor::Reading);

struct FileReading {
    std::string Bytes;
    bool Cut = false; // the file holds more than bound bytes; Bytes holds the first bound
    FileStamp Stamp;  // the file read
    std::optional<FaultCause> Failure;
};

// A reading that failed: no bytes, their room handed back all the same.
inline FileReading failedReading(FileReading reading, FaultCause cause) {
    reading.Bytes.clear();
    reading.Failure = cause;
    return reading;
}

// Reads at most bound bytes of the file name in folder, links followed as a save follows them.
// Anything but a regular file (a pipe, a device, a socket) is refused with NotARegularFile
// before it could make the reading wait. The bytes are read into room, whatever it holds: the
// room of an earlier reading, handed on, is neither taken from the system nor filled again. A
// reading that fails holds no bytes.
FileReading readRegularFile(const Folder& folder, std::string_view name, std::size_t bound,
                            std::string room = {});

// The stamp of the file name in folder now, links followed as a save follows them.
std::optional<FileStamp> stampOf(const Folder& folder, std::string_view name);

} // namespace quorbel
