// Saving a run's files, or grading's one file, as one set in a working folder: the folder is
// opened and locked, what an earlier save left there is finished or removed, and the set is
// saved.
#pragma once

#include "saving/Disk.h"
#include "saving/FileBytes.h"
#include "saving/FileFault.h"
#include "saving/FileSystem.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorbel {

// How long a save waits for another writer in the same folder to finish: a whole run's set
// takes a few milliseconds, so only a writer that hangs keeps the lock this long.
inline constexpr std::chrono::milliseconds FolderLockWait{1000};

// An open working folder, locked where it can be, in which no earlier save is left
// unfinished: what every save and every reading of the rows file starts with.
struct SettledFolder {
    Folder Opened;
    FolderLock Lock;
    std::optional<FaultCause> Failure; // the folder could not be opened or locked
    bool LockFailed = false; // Failure is what stands at the lock file's name, not the folder's
    std::optional<UnfinishedSave> Unfinished; // an earlier save's set could not be finished
};

// What the user is told when something at the lock file's name keeps the folder from being
// locked (a folder or a pipe of that name).
std::string lockFaultMessage(const FaultCause& cause);

// Both purposes finish or discard an earlier save from its commit record. A save then also
// removes the temporary files a dead writer of this user left without a record (one saving a
// file alone); a reading removes nothing more, and looks through no folder listing.
SettledFolder settleFolder(Disk& disk, const std::filesystem::path& folder, SettleFor purpose);
SettledFolder settleFolder(const std::filesystem::path& folder, SettleFor purpose);

// What the user is told when an earlier save's set could not be finished.
std::string unfinishedSaveMessage(const UnfinishedSave& unfinished);

// Saves files into folder as one set. A fault before the commit point names the first file
// that could not be written and why ("Kunde inte skriva filen <name>: <cause>."); the old set
// is then whole. One after it begins with saved ("De nya raderna är sparade") and says which
// file is not in place yet, or that the disk reported an error confirming the set. With
// unchanged, nothing is saved unless that file is still the one its stamp tells of, checked
// under the lock just before the commit point: FileFaultKind::ReadFileChanged.
std::optional<FileFault> saveFileSet(Disk& disk, const std::filesystem::path& folder,
                                     std::span<const FileToSave> files,
                                     std::string_view saved = "De nya filerna är sparade",
                                     const UnchangedFile* unchanged = nullptr);
std::optional<FileFault> saveFileSet(const std::filesystem::path& folder,
                                     std::span<const FileToSave> files,
                                     std::string_view saved = "De nya filerna är sparade",
                                     const UnchangedFile* unchanged = nullptr);

// How a temporary file is found again. One saved alone, and one of a set that lies in the set's
// own working folder, are found there by their names (and, for a set, through its record): the
// record lies beside them, so one that no record names has lost it before the commit point. One
// of a set beside a link's target in another folder is found only through the set's record,
// which is on the disk before it is made: there, another folder's saves look through the listing,
// and must never take it for a leftover of theirs.
enum class TemporaryKind { Alone, InSet, BesideALink };

// "." + target + "." + kind and counter + "." + writer + ".tmp": hidden, beside the target,
// told apart from every user's file by its pattern, and naming the process that made it (a
// tag of its machine, its id and its start), so that only a writer proved gone has its files
// cleared away.
std::string temporaryName(std::string_view target, TemporaryKind kind, const WriterId& writer,
                          std::uint64_t counter);

struct TemporaryNaming {
    std::string Target;
    TemporaryKind Kind = TemporaryKind::Alone;
    std::uint64_t MachineTag = 0;
    std::uint64_t Process = 0;
    std::uint64_t Started = 0;
};

// What a folder entry's name says, if it is a name temporaryName gives.
std::optional<TemporaryNaming> readTemporaryName(std::string_view entry);

// A tag of the machine's name and boot, as temporary names carry it.
std::uint64_t machineTag(std::string_view machine);

// Whether entry is a name temporaryName gives for target in a set (here or beside a link's
// target), made by writer.
bool isTemporaryOf(std::string_view entry, std::string_view target, const WriterId& writer);

// Writes what file holds into written, from its start, when the save comes to it: its own
// bytes, those its maker makes now, or its pieces as each is made. The first fault of the disk
// is the cause returned, and so is memory running out while the bytes are made; any other
// exception is a fault in the program and goes on.
std::optional<FaultCause> writeFileBytes(Disk& disk, DiskHandle written, const FileToSave& file);

} // namespace quorbel
