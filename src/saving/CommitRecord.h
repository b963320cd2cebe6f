// The commit record of a save: a small hidden file in the working folder that names the
// writer, every temporary file of the set and the file it is to replace, and the identities
// that let whoever comes next prove what it finds. A save writes it before its first temporary
// file, without its last line, so that whoever comes after a killed save knows which temporary
// files to remove. Once every temporary file is on the disk the save writes it again with each
// temporary file's identity and a last line holding a checksum of all before it: that is the
// commit point. From then on the new set is the folder's, and the next save, "Rätta" or
// "Verifiera…" finishes its renames before doing anything else.
#pragma once

#include "saving/Disk.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel {

// Hidden, and outside the temporary files' pattern, so that no clean-up mistakes it for one.
inline constexpr std::string_view CommitRecordName = ".Quorbel_sparning";

struct CommitEntry {
    std::string Name;      // the file as the set names it in the working folder
    NodeId Folder;         // the folder the name led to when the save began
    std::string Temporary; // the temporary file's name in that folder
    NodeId TemporaryId;    // the temporary file itself once made; zero before
    std::string Target;    // the name in that folder that the temporary file replaces
};

struct CommitRecord {
    WriterId Writer;
    NodeId WorkingFolder;
    std::vector<CommitEntry> Entries;
};

// The record's bytes: the entries, and with committed the closing line with the checksum.
std::string commitRecordText(const CommitRecord& record, bool committed);

struct CommitRecordReading {
    // The writer and the entries, in the order written, as far as they stand whole and sound:
    // an entry whose temporary name is not one this writer gives its target, or whose names
    // could lead out of their folder, ends the reading.
    CommitRecord Record;
    bool HasWriter = false; // the writer's lines stand whole
    // The closing line is there, its checksum matches, every entry is whole and nothing
    // follows: the set must be finished. Otherwise the save that wrote it never reached its
    // commit point.
    bool Committed = false;
};

CommitRecordReading readCommitRecord(std::string_view bytes);

// 64-bit FNV-1a: enough to tell a record cut short or scribbled on from a whole one.
std::uint64_t recordChecksum(std::string_view bytes);

// A 64-bit number as 16 lowercase hexadecimal digits, as records and temporary names write it.
std::string hexText(std::uint64_t value);

// A name that stays in its folder: not empty, not "." or "..", no separator, no NUL byte.
bool isPlainName(std::string_view name);

} // namespace quorbel
