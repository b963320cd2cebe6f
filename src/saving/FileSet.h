// Saving a run's files, or grading's one file, as one set in a working folder: the folder is
// opened and locked, what a killed writer left there is removed, and the set is saved.
#pragma once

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

// An open working folder, locked, in which no earlier save is left unfinished: what every save
// and every reading of the rows file starts with.
struct SettledFolder {
    Folder Opened;
    FolderLock Lock;
    std::optional<FaultCause> Failure;        // the folder could not be opened or locked
    std::optional<UnfinishedSave> Unfinished; // an earlier save's set could not be finished
};

// What a folder is settled for. Both finish or discard an earlier save from its commit record.
// A save then also removes the temporary files of the program's pattern that no record names,
// which a writer killed before it could list them leaves (one saving a file alone); a reading
// removes nothing more, and looks through no folder listing.
enum class SettleFor { Saving, Reading };

SettledFolder settleFolder(const std::filesystem::path& folder, SettleFor purpose);

// What the user is told when an earlier save's set could not be finished.
std::string unfinishedSaveMessage(const UnfinishedSave& unfinished);

// Saves files into folder as one set. A fault before the commit point names the first file
// that could not be written and why ("Kunde inte skriva filen <name>: <cause>."); the old set
// is then whole. One after it begins with saved ("De nya raderna är sparade") and says which
// file is not in place yet, or that the disk reported an error confirming the set.
std::optional<FileFault> saveFileSet(const std::filesystem::path& folder,
                                     std::span<const FileToSave> files,
                                     std::string_view saved = "De nya filerna är sparade");

// "." + name + "." + process + "." + counter + ".tmp": hidden, beside the target, and told
// apart from every user's file by the program's own prefix.
std::string temporaryName(std::string_view name, std::uint64_t process, std::uint64_t counter);

// Whether a folder entry's name is one temporaryName gives for one of the program's files.
bool isTemporaryName(std::string_view entry);

// Whether entry is a name temporaryName gives for target, whatever the target's name.
bool isTemporaryNameOf(std::string_view entry, std::string_view target);

// Sets bytes to what file holds when the save comes to it: its own bytes, or those its maker
// makes now into made, which keeps them while they are written. Memory running out while they
// are made is the cause returned; any other exception is a fault in the program and goes on.
std::optional<FaultCause> takeFileBytes(const FileToSave& file, FileBytes& made,
                                        std::string_view& bytes);

} // namespace quorbel
