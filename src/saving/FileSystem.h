// The one place that knows the platform's file calls: an open folder, the lock that keeps a
// second writer out of it, saving a set of files in it at once, and reading a file within a
// bound. FileSystemPosix.cpp implements it for Linux; nothing else in the core calls the
// platform, so another platform needs one more file beside it and nothing else.
#pragma once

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

// The platform's own handle: a file descriptor on POSIX, a HANDLE on Windows.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle NoHandle = -1;

// The cause of a failure, from the platform's own error number (errno on POSIX).
FaultCause systemFaultCause(int error);

// An open folder. Every operation on the files in it works relative to this handle, so a
// folder with a long path works like one with a short path.
class Folder {
public:
    Folder() = default;
    Folder(NativeHandle handle, bool readable) : handle_(handle), readable_(readable) {}
    ~Folder();
    Folder(Folder&& other) noexcept
        : handle_(std::exchange(other.handle_, NoHandle)), readable_(other.readable_) {}
    Folder& operator=(Folder&& other) noexcept {
        std::swap(handle_, other.handle_);
        std::swap(readable_, other.readable_);
        return *this;
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    NativeHandle handle() const { return handle_; }
    // A folder the user may write into but not read (mode 0333) is opened all the same: files
    // can be saved in it, but it cannot be listed, locked or synced.
    bool readable() const { return readable_; }

private:
    NativeHandle handle_ = NoHandle;
    bool readable_ = false;
};

struct FolderOpening {
    Folder Opened;
    std::optional<FaultCause> Failure;
};

FolderOpening openFolder(const std::filesystem::path& path);

// The one-writer lock of a folder, held until this is destroyed. The system drops it when the
// process dies, so a crashed writer never leaves the folder locked, and it leaves no file
// behind (on Windows it is a hidden file in the folder only while it is held).
class FolderLock {
public:
    FolderLock() = default;
    explicit FolderLock(NativeHandle handle) : handle_(handle) {}
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept : handle_(std::exchange(other.handle_, NoHandle)) {}
    FolderLock& operator=(FolderLock&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // False where the folder cannot be locked at all (not readable, a file system without
    // locks, or on Windows a folder where no lock file can be made): the save goes on, as it
    // did before there was a lock.
    bool held() const { return handle_ != NoHandle; }

private:
    NativeHandle handle_ = NoHandle;
};

struct LockTaking {
    FolderLock Lock;
    std::optional<FaultCause> Failure; // FolderBusy when another writer kept it for all of wait
};

LockTaking lockFolder(const Folder& folder, std::chrono::milliseconds wait);

// Removes the temporary files that a killed writer left in the folder: regular files of the
// program's own naming pattern only, never through a link, and never one that a complete
// commit record names. Only the lock's holder may do it, since any other writer's temporary
// files are then its own. Call it after finishEarlierSave.
void removeLeftoverTemporaries(const Folder& folder, const FolderLock& lock);

struct FileToSave {
    std::string_view Name{};  // a name in the folder, without a folder part
    std::string_view Bytes{}; // what the file holds, unless it has MakeBytes
    // Makes what the file holds when the save comes to it: once every earlier file of the set
    // is written and on its way to the disk, and never after one of them failed. A file that
    // takes long to build is so built while the disk takes the ones before it. Only the bytes
    // it says it wrote are saved.
    std::function<FileBytes()> MakeBytes{};
};

// How far a failed save came.
enum class SaveStage {
    BeforeCommit, // nothing of the old set was touched, and no temporary file is left
    Replacing,    // the new set is committed, but File could not replace its target yet: the
                  // commit record stays, and the next action finishes the set first
    Confirming,   // every file is replaced, but the disk reported an error when a folder of
                  // the set was synced
};

struct SaveFault {
    std::size_t File = 0; // the index of the file that failed, in the order given
    FaultCause Cause;
    SaveStage Stage = SaveStage::BeforeCommit;
};

// How long a rename after the commit point is tried again: a virus scanner, a search indexer
// or a sync client that holds a file for a moment lets go well within it.
inline constexpr std::chrono::milliseconds ReplaceRetryTime{2000};

// Saves the files as one set, as a small transaction with a commit point:
// 1. every target is checked for whatever could make its replacing fail later (a folder in
//    the way, a file this user may not write or replace, a link the system would not follow);
// 2. the commit record is written without its closing line, then every file completely to a
//    temporary file beside its target, which takes the old file's permissions, owner and group
//    where allowed, and extended attributes (its access control list included), and is synced;
// 3. the record gets its closing line and is synced with the folders: the commit point;
// 4. the targets are replaced (each rename tried again for up to ReplaceRetryTime), the folders
//    synced and the record removed.
// On Linux a single file in the locked, readable working folder, not behind a link, is saved
// without a record: its rename is its commit point, and a rename that fails is a failure
// before it.
// On a failure before the commit point no target is touched and no temporary file is left. A
// symbolic link stays a link and its target gets the new bytes. Memory running out while a
// file's bytes are made fails the save at that file like a full disk; any other exception from
// making them goes on to the caller, and also leaves the old set whole and no temporary file.
std::optional<SaveFault> saveFiles(const Folder& folder, const FolderLock& lock,
                                   std::span<const FileToSave> files);

// A set that an earlier save committed and could not finish: the file that is not replaced yet.
struct UnfinishedSave {
    std::string Name; // as the set named it, in the working folder
    FaultCause Cause;
};

// Deals with the commit record an earlier save left in the folder, before anything else is
// done there: a complete record's remaining renames are done (each tried again for up to
// ReplaceRetryTime) and the record removed; an incomplete or damaged one (its writer was killed
// before the commit point) has its temporary files removed, and then itself. A record that
// belongs to another user is never acted on, and neither is a temporary file that is not the
// user's own. What stays unfinished is returned: the folder then holds a set that is partly
// old and partly new, and no action may read it.
std::optional<UnfinishedSave> finishEarlierSave(const Folder& folder, const FolderLock& lock);

struct FileReading {
    std::string Bytes;
    bool Cut = false; // the file holds more than bound bytes; Bytes holds the first bound
    std::optional<FaultCause> Failure;
};

// A reading that failed, as both platforms' readRegularFile give it: no bytes, their room
// handed back all the same.
inline FileReading failedReading(FileReading reading, FaultCause cause) {
    reading.Bytes.clear();
    reading.Failure = cause;
    return reading;
}

// Reads at most bound bytes of the file name in folder. Anything but a regular file (a pipe,
// a device, a socket) is refused with NotARegularFile before it could make the reading wait.
// The bytes are read into room, whatever it holds: the room of an earlier reading, handed on,
// is neither taken from the system nor filled again. A reading that fails holds no bytes.
FileReading readRegularFile(const Folder& folder, std::string_view name, std::size_t bound,
                            std::string room = {});

} // namespace quorbel
