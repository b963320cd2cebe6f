// The commit record of a save: a small hidden file in the working folder that names every
// temporary file of the set and the file it is to replace. A save writes it before its first
// temporary file, without its last line, so that whoever comes after a killed save knows which
// temporary files to remove, also beside a link's target in another folder. Once every
// temporary file is on the disk the save adds the last line, with a checksum of all before it:
// that is the commit point. From then on the new set is the folder's, and the next save,
// "Rätta" or "Verifiera…" finishes its renames before doing anything else.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel {

// Hidden, and outside the temporary files' pattern, so that no clean-up mistakes it for one.
inline constexpr std::string_view CommitRecordName = ".Quorbel_sparning";

struct CommitEntry {
    std::string Name;      // the file as the set names it, in the working folder: for messages
    std::string Folder;    // where the target lies: empty for the working folder, otherwise a
                           // path from it, or an absolute one, as the platform opens it
    std::string Temporary; // the temporary file's name in Folder
    std::string Target;    // the name in Folder that the temporary file replaces
};

// The record's bytes: the entries, and with committed the closing line with the checksum.
std::string commitRecordText(std::span<const CommitEntry> entries, bool committed);

struct CommitRecordReading {
    // The entries, in the order written, as far as they stand whole and sound: an entry whose
    // temporary name is not one the program gives its target is never among them.
    std::vector<CommitEntry> Entries;
    // The closing line is there, its checksum matches and every entry is whole: the set must
    // be finished. Otherwise the save that wrote it never reached its commit point.
    bool Committed = false;
};

CommitRecordReading readCommitRecord(std::string_view bytes);

// 64-bit FNV-1a: enough to tell a record cut short or scribbled on from a whole one.
std::uint64_t recordChecksum(std::string_view bytes);

} // namespace quorbel
