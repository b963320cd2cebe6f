/*
 * Saves a set of files in one folder and turns whatever stops it into a message for the user.
 * saveFileSet has settleFolder open the folder, lock it, finish an earlier save and clear
 * leftovers, in that order, then calls saveFiles while the settled folder still holds the lock.
 * How far a failed save came decides the message: before the commit point it is a plain write
 * fault, after it the new set counts as saved. The functions that build and recognise temporary
 * names share one format and must change together.
 */
#include "saving/FileSet.h"

#include <algorithm>
#include <new>

namespace quorbel {

namespace {

constexpr std::string_view ProgramPrefix = "Quorbel";
constexpr std::string_view TemporaryEnd = ".tmp";

FileFault writeFault(std::string_view name, const FaultCause& cause) {
    return {FileFaultKind::WriteFailed,
            "Kunde inte skriva filen " + std::string(name) + ": " + causeText(cause) + "."};
}

// After the commit point the new set is the folder's: the user hears what is saved, and what
// still stands between the set and its place.
FileFault committedFault(std::string_view saved, std::string_view name, const SaveFault& fault) {
    // saved is a clause without a full stop, which both messages carry on. saveFileSet has already
    // dealt with BeforeCommit, so what is not Confirming here is Replacing.
    if (fault.Stage == SaveStage::Confirming)
        return {FileFaultKind::SaveUnconfirmed,
                std::string(saved) + " och på plats, men disken rapporterade ett fel när filen " +
                    std::string(name) + " skulle bekräftas: " + causeText(fault.Cause) + "."};
    return {FileFaultKind::SaveUnfinished,
            std::string(saved) + ", men filen " + std::string(name) +
                " kunde inte ersättas ännu: " + causeText(fault.Cause) +
                ". Quorbel gör klart sparningen vid nästa Starta uträkning, Rätta eller "
                "Verifiera, när felet är åtgärdat; till dess rättas inga rader."};
}

// Takes "." and a run of digits off the end of text; false if text does not end that way.
bool takeNumberFromEnd(std::string_view& text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[text.size() - 1 - digits] >= '0' &&
           text[text.size() - 1 - digits] <= '9')
        ++digits;
    // Digits alone leave no place for the dot: "42" gives 2 digits, and 3 > 2 refuses it before
    // the index could wrap below zero. A refusal leaves text as it was.
    if (digits == 0 || digits + 1 > text.size() || text[text.size() - 1 - digits] != '.')
        return false;
    text.remove_suffix(digits + 1);
    return true;
}

} // namespace

std::string temporaryName(std::string_view name, std::uint64_t process, std::uint64_t counter) {
    return "." + std::string(name) + "." + std::to_string(process) + "." + std::to_string(counter) +
           std::string(TemporaryEnd);
}

bool isTemporaryName(std::string_view entry) {
    if (entry.size() < 2 || entry[0] != '.' || !entry.ends_with(TemporaryEnd))
        return false;
    entry.remove_prefix(1);
    entry.remove_suffix(TemporaryEnd.size());
    // The counter comes off first, then the process: "Quorbel_ratta.txt.4711.3" loses ".3", then
    // ".4711", and "Quorbel_ratta.txt" is tested for the prefix.
    return takeNumberFromEnd(entry) && takeNumberFromEnd(entry) && entry.starts_with(ProgramPrefix);
}

bool isTemporaryNameOf(std::string_view entry, std::string_view target) {
    if (!entry.starts_with('.') || !entry.ends_with(TemporaryEnd))
        return false;
    entry.remove_prefix(1);
    entry.remove_suffix(TemporaryEnd.size());
    return takeNumberFromEnd(entry) && takeNumberFromEnd(entry) && entry == target;
}

std::optional<FaultCause> takeFileBytes(const FileToSave& file, FileBytes& made,
                                        std::string_view& bytes) {
    if (!file.MakeBytes) {
        bytes = file.Bytes;
        return std::nullopt;
    }
    try {
        made = file.MakeBytes();
    } catch (const std::bad_alloc&) {
        return FaultCause{FaultCauseKind::OutOfMemory, 0};
    }
    // This is a view into made, so made must stay alive and unchanged while bytes is used.
    bytes = made.written();
    return std::nullopt;
}

SettledFolder settleFolder(const std::filesystem::path& folder, SettleFor purpose) {
    SettledFolder settled;
    FolderOpening opening = openFolder(folder);
    if (opening.Failure) {
        settled.Failure = opening.Failure;
        return settled;
    }
    settled.Opened = std::move(opening.Opened);
    LockTaking taking = lockFolder(settled.Opened, FolderLockWait);
    // No failure does not mean the lock is held: a folder that cannot be locked gives an empty
    // lock, and removeLeftoverTemporaries then does nothing.
    if (taking.Failure) {
        settled.Failure = taking.Failure;
        return settled;
    }
    settled.Lock = std::move(taking.Lock);
    settled.Unfinished = finishEarlierSave(settled.Opened, settled.Lock);
    // While a set is unfinished, its temporary files may be the only copies of the new contents,
    // so nothing is cleared.
    if (!settled.Unfinished && purpose == SettleFor::Saving)
        removeLeftoverTemporaries(settled.Opened, settled.Lock);
    return settled;
}

std::string unfinishedSaveMessage(const UnfinishedSave& unfinished) {
    // Here Name is the commit record's own file, not a file of the set.
    if (unfinished.Cause.Kind == FaultCauseKind::ForeignRecord)
        return "Mappen har en sparning som inte är klar och som tillhör en annan användare "
               "(filen " +
               unfinished.Name +
               "). Låt den användaren göra en ny uträkning här, eller ta bort filen; till dess "
               "rättas inga rader.";
    return "Den förra sparningen är inte klar: filen " + unfinished.Name +
           " kunde inte ersättas: " + causeText(unfinished.Cause) +
           ". Åtgärda felet och försök igen; till dess rättas inga rader.";
}

std::optional<FileFault> saveFileSet(const std::filesystem::path& folder,
                                     std::span<const FileToSave> files, std::string_view saved) {
    // An empty set succeeds without touching the folder; front() and size() - 1 below rely on
    // this.
    if (files.empty())
        return std::nullopt;
    const SettledFolder settled = settleFolder(folder, SettleFor::Saving);
    // No file has been tried yet, so the first one stands for the whole set in the message.
    if (settled.Failure)
        return writeFault(files.front().Name, *settled.Failure);
    if (settled.Unfinished)
        return FileFault{FileFaultKind::EarlierSaveUnfinished,
                         unfinishedSaveMessage(*settled.Unfinished)};
    const std::optional<SaveFault> fault = saveFiles(settled.Opened, settled.Lock, files);
    if (!fault)
        return std::nullopt;
    const std::string_view name = files[std::min(fault->File, files.size() - 1)].Name;
    if (fault->Stage == SaveStage::BeforeCommit)
        return writeFault(name, fault->Cause);
    return committedFault(saved, name, *fault);
}

} // namespace quorbel
