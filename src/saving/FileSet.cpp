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

// Takes "." and a run of digits off the end of text; false if text does not end that way.
bool takeNumberFromEnd(std::string_view& text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[text.size() - 1 - digits] >= '0' &&
           text[text.size() - 1 - digits] <= '9')
        ++digits;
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
    return takeNumberFromEnd(entry) && takeNumberFromEnd(entry) && entry.starts_with(ProgramPrefix);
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
    bytes = made.written();
    return std::nullopt;
}

std::optional<FileFault> saveFileSet(const std::filesystem::path& folder,
                                     std::span<const FileToSave> files) {
    if (files.empty())
        return std::nullopt;
    FolderOpening opening = openFolder(folder);
    if (opening.Failure)
        return writeFault(files.front().Name, *opening.Failure);
    LockTaking taking = lockFolder(opening.Opened, FolderLockWait);
    if (taking.Failure)
        return writeFault(files.front().Name, *taking.Failure);
    removeLeftoverTemporaries(opening.Opened, taking.Lock);
    if (auto fault = saveFiles(opening.Opened, taking.Lock, files))
        return writeFault(files[std::min(fault->File, files.size() - 1)].Name, fault->Cause);
    return std::nullopt;
}

} // namespace quorbel
