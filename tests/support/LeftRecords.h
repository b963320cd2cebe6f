// What a save cut off on its way leaves in a folder, made by hand: its commit record, as this
// process (or another writer) would have written it, naming temporary files beside the targets.
#pragma once

#include "saving/CommitRecord.h"
#include "saving/FileSet.h"
#include "saving/FileSystem.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorbel::test {

// The identity of what has the path, without following a link at it; none where nothing has.
inline NodeId idOf(const std::filesystem::path& path) {
    if (path.filename().empty() ||
        std::filesystem::is_directory(std::filesystem::symlink_status(path)))
        return openFolder(path).Opened.id();
    const FolderOpening folder = openFolder(path.parent_path());
    if (folder.Failure)
        return {};
    const DiskResult<NodeInfo> looked =
        platformDisk().lookAt(folder.Opened.handle(), path.filename().string());
    return looked.ok() ? looked.Got.Id : NodeId{};
}

// A writer of this machine and user whose process is gone: no process has the id 1 and a
// start of 1 (process 1 started at boot, with a start time of its own).
inline WriterId goneWriter() {
    WriterId writer = platformDisk().self();
    writer.Process = 1;
    writer.Started = 1;
    return writer;
}

struct LeftEntry {
    std::string Name;                   // in the working folder
    std::filesystem::path TargetFolder; // where the target lies
    std::string Target;
    std::uint64_t Counter = 0;
};

inline std::string leftTemporary(const LeftEntry& entry,
                                 const WriterId& writer = platformDisk().self()) {
    return temporaryName(entry.Target, TemporaryKind::InSet, writer, entry.Counter);
}

// The record's bytes. Each temporary file's identity is that of the file with its name, or,
// where it is already renamed, of the target.
inline std::string leftRecord(const std::filesystem::path& working,
                              const std::vector<LeftEntry>& entries, bool committed,
                              const WriterId& writer = platformDisk().self()) {
    CommitRecord record{writer, idOf(working), {}};
    for (const LeftEntry& entry : entries) {
        const std::string temporary = leftTemporary(entry, writer);
        NodeId id = idOf(entry.TargetFolder / temporary);
        if (id == NodeId{})
            id = idOf(entry.TargetFolder / entry.Target);
        record.Entries.push_back(
            {entry.Name, idOf(entry.TargetFolder), temporary, id, entry.Target});
    }
    return commitRecordText(record, committed);
}

} // namespace quorbel::test
