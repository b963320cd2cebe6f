/*
 * Carries a save from a folder path to a message for the user. settleFolder opens the folder,
 * locks it and deals with what an earlier save left; saveFileSet then hands the files to saveFiles
 * while that lock is still held, and turns a fault at either step into Swedish text. The temporary
 * file names are made and parsed here too, and the two directions must agree exactly, since a name
 * is what ties a file to the writer that made it. writeFileBytes puts one file's content on the
 * disk, whichever of three ways the content is supplied.
 */
#include "saving/FileSet.h"

#include "saving/CommitRecord.h"

#include <algorithm>
#include <charconv>
#include <new>

namespace quorbel {

namespace {

constexpr std::string_view TemporaryEnd = ".tmp";

// For DiskFull and the name "a.txt" this gives "Kunde inte skriva filen a.txt: disken är full."
FileFault writeFault(std::string_view name, const FaultCause& cause) {
    return {FileFaultKind::WriteFailed,
            "Kunde inte skriva filen " + std::string(name) + ": " + causeText(cause) + "."};
}

// After the commit point the new set is the folder's: the user hears what is saved, and what
// still stands between the set and its place.
FileFault committedFault(std::string_view saved, std::string_view name, const SaveFault& fault) {
    // Only Confirming is tested, and any other stage gets the text for Replacing. The caller must
    // therefore sort out BeforeCommit and Changed first, or the user would be told that files are
    // saved when they are not.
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

// Takes the part after the last '.' off text into part; false where there is no '.'.
bool takeLastPart(std::string_view& text, std::string_view& part) {
    // Splitting from the right lets a target name hold dots of its own: "a.txt.s3" gives the part
    // "s3" and leaves "a.txt".
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    part = text.substr(dot + 1);
    text = text.substr(0, dot);
    return true;
}

// Accepts just one spelling of each number, the one temporaryName writes, so that a user's file
// with a similar name is not taken for a temporary one. In base 10, "0" passes but "07" does not.
bool readNumber(std::string_view digits, std::uint64_t& value, int base = 10) {
    if (digits.empty() || (base == 10 && digits.size() > 1 && digits[0] == '0'))
        return false;
    const auto [stop, failure] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The whole text must be used up, which refuses "12x", and a number too large for 64 bits
    // comes back as a failure. from_chars also reads capital hex digits, so those are refused
    // separately.
    return failure == std::errc{} && stop == digits.data() + digits.size() &&
           (base != 16 || digits.find_first_not_of("0123456789abcdef") == std::string_view::npos);
}

} // namespace

// The tag is stored in file names on the disk, so a change to recordChecksum would make
// isTemporaryOf miss files named before it.
std::uint64_t machineTag(std::string_view machine) { return recordChecksum(machine); }

// Target "a.txt", kind InSet, counter 3, process 42 and start 7 give ".a.txt.s3.", then the
// machine tag in hex, then "-42-7.tmp".
std::string temporaryName(std::string_view target, TemporaryKind kind, const WriterId& writer,
                          std::uint64_t counter) {
    // readTemporaryName maps the same three letters back to kinds, so a new kind needs a letter in
    // both places.
    const char* letter = kind == TemporaryKind::Alone   ? "e"
                         : kind == TemporaryKind::InSet ? "s"
                                                        : "l";
    return "." + std::string(target) + "." + letter + std::to_string(counter) + "." +
           hexText(machineTag(writer.Machine)) + "-" + std::to_string(writer.Process) + "-" +
           std::to_string(writer.Started) + std::string(TemporaryEnd);
}

std::optional<TemporaryNaming> readTemporaryName(std::string_view entry) {
    if (entry.size() < 2 || entry[0] != '.' || !entry.ends_with(TemporaryEnd))
        return std::nullopt;
    // Cuts off the leading dot and the ending. For the bare entry ".tmp" the unsigned length wraps
    // round to npos, which leaves "tmp"; that has no dot, so the next test refuses it.
    std::string_view rest = entry.substr(1, entry.size() - 1 - TemporaryEnd.size());
    std::string_view writer;
    std::string_view counter;
    // The writer is taken off first and the counter second, the reverse of the order they were
    // written in. What remains is the target, which may not be empty, and the counter needs its
    // letter and at least one digit.
    if (!takeLastPart(rest, writer) || !takeLastPart(rest, counter) || rest.empty() ||
        counter.size() < 2 || (counter[0] != 'e' && counter[0] != 's' && counter[0] != 'l'))
        return std::nullopt;
    TemporaryNaming naming;
    naming.Target = rest;
    naming.Kind = counter[0] == 'e'   ? TemporaryKind::Alone
                  : counter[0] == 's' ? TemporaryKind::InSet
                                      : TemporaryKind::BesideALink;
    std::uint64_t count = 0;
    const std::size_t first = writer.find('-');
    const std::size_t second =
        first == std::string_view::npos ? first : writer.find('-', first + 1);
    // The order matters: the test for a second '-' comes before the substr calls that rely on both
    // positions. The tag must be exactly 16 lower-case hex digits, and a third '-' makes the last
    // number fail.
    if (!readNumber(counter.substr(1), count) || second == std::string_view::npos ||
        !readNumber(writer.substr(0, first), naming.MachineTag, 16) || first != 16 ||
        !readNumber(writer.substr(first + 1, second - first - 1), naming.Process) ||
        !readNumber(writer.substr(second + 1), naming.Started))
        return std::nullopt;
    return naming;
}

bool isTemporaryOf(std::string_view entry, std::string_view target, const WriterId& writer) {
    const std::optional<TemporaryNaming> naming = readTemporaryName(entry);
    // A file saved alone belongs to no set, so its kind is refused. The counter is not compared:
    // any file this writer made for the target in a set matches.
    return naming && naming->Kind != TemporaryKind::Alone && naming->Target == target &&
           naming->MachineTag == machineTag(writer.Machine) && naming->Process == writer.Process &&
           naming->Started == writer.Started;
}

std::optional<FaultCause> writeFileBytes(Disk& disk, DiskHandle written, const FileToSave& file) {
    std::optional<FaultCause> failed;
    std::uint64_t offset = 0;
    const auto put = [&](std::string_view piece) {
        // Keeps the first fault even if a maker ignores the false it was given and goes on putting
        // pieces.
        if (failed)
            return false;
        if (std::optional<DiskFault> fault = disk.writeAt(written, offset, piece))
            failed = fault->Cause;
        // Pieces land end to end: one of 4096 bytes goes to offset 0, and the next to 4096.
        offset += piece.size();
        return !failed;
    };
    try {
        if (file.PutPieces) {
            file.PutPieces(put);
        } else if (file.MakeBytes) {
            // The view from written() points into made, which must therefore live until put
            // returns.
            const FileBytes made = file.MakeBytes();
            (void)put(made.written());
        } else {
            (void)put(file.Bytes);
        }
    } catch (const std::bad_alloc&) {
        return FaultCause{FaultCauseKind::OutOfMemory, 0};
    }
    return failed;
}

SettledFolder settleFolder(Disk& disk, const std::filesystem::path& folder, SettleFor purpose) {
    SettledFolder settled;
    FolderOpening opening = openFolder(disk, folder);
    if (opening.Failure) {
        settled.Failure = opening.Failure;
        return settled;
    }
    settled.Opened = std::move(opening.Opened);
    LockTaking taking = lockFolder(settled.Opened, FolderLockWait);
    if (taking.Failure) {
        settled.Failure = taking.Failure;
        settled.LockFailed = taking.AtLockFile;
        return settled;
    }
    // No Failure does not mean the lock is held; held() tells. SettledFolder declares Lock after
    // Opened, so the lock is let go before the folder is closed.
    settled.Lock = std::move(taking.Lock);
    settled.Unfinished = finishEarlierSave(settled.Opened, settled.Lock, purpose);
    // Another writer still at work there is no unfinished save: the folder is busy a moment.
    if (settled.Unfinished && settled.Unfinished->Cause.Kind == FaultCauseKind::FolderBusy) {
        // Moved over to Failure so that saveFileSet reports a plain write failure, with the words
        // for a busy folder, instead of an earlier save that needs finishing.
        settled.Failure = settled.Unfinished->Cause;
        settled.Unfinished.reset();
        return settled;
    }
    // Runs only once finishEarlierSave has left nothing unfinished, because temporary files that a
    // commit record names may still be needed to complete its set.
    if (!settled.Unfinished && purpose == SettleFor::Saving)
        removeLeftoverTemporaries(settled.Opened, settled.Lock);
    return settled;
}

SettledFolder settleFolder(const std::filesystem::path& folder, SettleFor purpose) {
    return settleFolder(platformDisk(), folder, purpose);
}

std::string lockFaultMessage(const FaultCause& cause) {
    return "Quorbel kan inte låsa mappen med sin fil " + std::string(LockFileName) + ": " +
           causeText(cause) + ". Ta bort det som har det namnet om du själv har lagt det där.";
}

// The tests run from the most special case to the general one. The two kinds come before the name,
// so a record of another user gets its own advice even when Name is the commit record's.
std::string unfinishedSaveMessage(const UnfinishedSave& unfinished) {
    if (unfinished.Cause.Kind == FaultCauseKind::ForeignRecord)
        return "Mappen har en sparning som inte är klar och som tillhör en annan användare (" +
               unfinished.Owner + "; filen " + unfinished.Name + "). " +
               (unfinished.StickyFolder
                    ? "Bara den användaren eller mappens ägare kan ta bort den: be dem göra en ny "
                      "uträkning här eller ta bort filen"
                    : "Låt den användaren göra en ny uträkning här, eller ta bort filen") +
               "; till dess rättas inga rader.";
    if (unfinished.Cause.Kind == FaultCauseKind::UnprovedRecord)
        return "Quorbel hittar en ofullständig sparningsfil, " + unfinished.Name +
               ", i mappen och kan inte låsa mappen för att se om ett annat Quorbel-fönster "
               "fortfarande skriver den. Ta bort filen om inget annat Quorbel-fönster sparar i "
               "mappen.";
    if (unfinished.Name == CommitRecordName)
        return "Quorbel kan inte läsa sin sparningsfil " + unfinished.Name +
               " i mappen: " + causeText(unfinished.Cause) +
               ". Åtgärda felet, eller ta bort den om du själv har lagt den där; till dess "
               "rättas inga rader.";
    if (unfinished.Lost)
        return "Den förra sparningen kan inte göras klar: den nya filen " + unfinished.Name +
               " finns inte längre (" + causeText(unfinished.Cause) +
               "). Tryck på Starta uträkning för att skriva alla filer på nytt; till dess "
               "rättas inga rader.";
    return "Den förra sparningen är inte klar: filen " + unfinished.Name +
           " kunde inte ersättas: " + causeText(unfinished.Cause) +
           ". Åtgärda felet och försök igen; till dess rättas inga rader.";
}

std::optional<FileFault> saveFileSet(Disk& disk, const std::filesystem::path& folder,
                                     std::span<const FileToSave> files, std::string_view saved,
                                     const UnchangedFile* unchanged) {
    // Later steps rely on at least one file: files.front() names the file in a folder fault, and
    // files.size() - 1 would wrap round on an empty span.
    if (files.empty())
        return std::nullopt;
    // Held to the end of the function, so the folder stays locked from the settling until
    // saveFiles has returned.
    const SettledFolder settled = settleFolder(disk, folder, SettleFor::Saving);
    if (settled.Failure && settled.LockFailed)
        return FileFault{FileFaultKind::WriteFailed, lockFaultMessage(*settled.Failure)};
    if (settled.Failure)
        return writeFault(files.front().Name, *settled.Failure);
    if (settled.Unfinished)
        return FileFault{FileFaultKind::EarlierSaveUnfinished,
                         unfinishedSaveMessage(*settled.Unfinished)};
    const std::optional<SaveFault> fault =
        saveFiles(settled.Opened, settled.Lock, files, unchanged);
    if (!fault)
        return std::nullopt;
    if (fault->Stage == SaveStage::Changed)
        return FileFault{FileFaultKind::ReadFileChanged,
                         "Filen " + std::string(unchanged ? unchanged->Name : "") +
                             " har ändrats sedan den lästes, så ingenting sparades. Försök igen."};
    // Other is looked at first, since File is then no guide and its default of 0 would blame the
    // first file. The index is capped so that it stays inside files.
    const std::string_view name = !fault->Other.empty()
                                      ? std::string_view(fault->Other)
                                      : files[std::min(fault->File, files.size() - 1)].Name;
    // Changed was answered above, so what passes this test is Replacing or Confirming, the two
    // stages after the commit point that committedFault has words for.
    if (fault->Stage == SaveStage::BeforeCommit)
        return writeFault(name, fault->Cause);
    return committedFault(saved, name, *fault);
}

std::optional<FileFault> saveFileSet(const std::filesystem::path& folder,
                                     std::span<const FileToSave> files, std::string_view saved,
                                     const UnchangedFile* unchanged) {
    return saveFileSet(platformDisk(), folder, files, saved, unchanged);
}

} // namespace quorbel
