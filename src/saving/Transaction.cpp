// The save as one transaction, the recovery of one that was cut off, and the bounded reading of
// a file, over a Disk's calls. No platform call is made here: every platform runs this same
// protocol, and the simulated disk tests exactly what the program does.
#include "saving/CommitRecord.h"
#include "saving/FileSet.h"
#include "saving/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <utility>
#include <vector>

namespace quorbel {

namespace {

const std::string RecordName{CommitRecordName};

// A folder or file this code opened and closes. A file written to is closed with the check a
// network drive reports a late failure in; anything else with a plain close.
template <bool Written> class Owned {
public:
    Owned() = default;
    Owned(Disk& disk, DiskHandle handle) : disk_(&disk), handle_(handle) {}
    ~Owned() { (void)close(); }
    Owned(Owned&& other) noexcept
        : disk_(other.disk_), handle_(std::exchange(other.handle_, NoDiskHandle)) {}
    Owned& operator=(Owned&& other) noexcept {
        std::swap(disk_, other.disk_);
        std::swap(handle_, other.handle_);
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    DiskHandle get() const { return handle_; }
    DiskHandle release() { return std::exchange(handle_, NoDiskHandle); }
    std::optional<DiskFault> close() {
        if (disk_ == nullptr || handle_ == NoDiskHandle)
            return std::nullopt;
        if constexpr (Written)
            return disk_->closeFile(release());
        disk_->close(release());
        return std::nullopt;
    }

private:
    Disk* disk_ = nullptr;
    DiskHandle handle_ = NoDiskHandle;
};

using Held = Owned<false>;
using Written = Owned<true>;

FaultCause kindOnly(FaultCauseKind kind) { return FaultCause{kind, 0}; }

std::optional<FaultCause> causeOf(const std::optional<DiskFault>& fault) {
    if (fault)
        return fault->Cause;
    return std::nullopt;
}

// Removes what has the name; that nothing has it is no fault.
std::optional<DiskFault> removeIfThere(Disk& disk, DiskHandle folder, std::string_view name) {
    std::optional<DiskFault> fault = disk.remove(folder, name);
    if (fault && fault->Missing)
        return std::nullopt;
    return fault;
}

bool isSticky(const NodeInfo& folder) { return (folder.Mode & StickyBit) != 0; }

// The system's own rule for a sticky folder: only the file's owner, the folder's owner or a
// privileged process may replace or remove a file in it.
bool othersInStickyFolder(const NodeInfo& folder, const NodeInfo& file, const UserId& user,
                          bool privileged) {
    return !privileged && isSticky(folder) && file.Owner != user && folder.Owner != user;
}

// ---- Where a name leads

// The kernel's protected_symlinks rule, applied to every link on the way whatever the
// machine's setting: in a folder that is both sticky and writable by everyone (as /tmp), a link
// is followed only when it belongs to the one following it or to the folder's owner. Otherwise
// another user could plant a link there that makes this user's save (root's too) replace a
// file of its choosing.
bool mayFollow(const NodeInfo& folder, const NodeInfo& link, const UserId& user) {
    const bool shared = isSticky(folder) && (folder.Mode & OthersMayWrite) != 0;
    return !shared || link.Owner == user || link.Owner == folder.Owner;
}

// A link chain longer than this reads as a loop, as the kernel's own limit does.
constexpr int MostLinksFollowed = 40;

// Where a name of the set leads: the folder its file lies in and its name there. Nothing of the
// way is kept as a path, so no path grows past the system's limit however long the chain.
struct Place {
    Held Owned; // the folder a link led to; none for the working folder itself
    DiskHandle Folder = NoDiskHandle;
    bool Readable = false;
    NodeInfo FolderInfo;
    std::string Name;
    bool ViaLink = false;
    bool Exists = false;
    NodeInfo Old; // what has the name, where it Exists
};

std::vector<std::string> linkParts(std::string_view text) {
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t slash = text.find('/', start);
        parts.emplace_back(text.substr(start, slash - start));
        if (slash == std::string_view::npos)
            return parts;
        start = slash + 1;
    }
}

// Follows the name one part at a time, never through a link the system would follow by
// itself: each link on the way, to a file or to a folder, is judged and read here, so that the
// link stays a link and the file behind it gets the new bytes.
std::optional<FaultCause> findPlace(Disk& disk, const Folder& working, const UserId& user,
                                    std::string_view name, Place& place) {
    place.Folder = working.handle();
    place.Readable = working.readable();
    place.FolderInfo = working.info();
    const auto enter = [&](const OpenFolder& opened) -> std::optional<FaultCause> {
        place.Owned = Held(disk, opened.Handle);
        place.Folder = opened.Handle;
        place.Readable = opened.Readable;
        const DiskResult<NodeInfo> info = disk.lookAtOpen(place.Folder);
        if (!info.ok())
            return info.Fault->Cause;
        place.FolderInfo = info.Got;
        return std::nullopt;
    };
    if (!isPlainName(name))
        return kindOnly(FaultCauseKind::InvalidName);
    std::deque<std::string> parts{std::string(name)};
    int links = 0;
    while (!parts.empty()) {
        std::string part = std::move(parts.front());
        parts.pop_front();
        const bool last = parts.empty();
        if (!last && (part.empty() || part == "."))
            continue;
        if (last && (part.empty() || part == "." || part == ".."))
            return kindOnly(FaultCauseKind::FolderInTheWay); // a link to a folder
        if (part.find('\0') != std::string::npos)
            return kindOnly(FaultCauseKind::InvalidName);
        const DiskResult<NodeInfo> looked = disk.lookAt(place.Folder, part);
        if (looked.missing() && last) {
            place.Name = std::move(part);
            place.Exists = false;
            return std::nullopt;
        }
        if (looked.missing())
            return kindOnly(FaultCauseKind::NotFound);
        if (!looked.ok())
            return looked.Fault->Cause;
        if (looked.Got.Kind == NodeKind::Link) {
            if (!mayFollow(place.FolderInfo, looked.Got, user))
                return kindOnly(FaultCauseKind::LinkNotFollowed);
            if (++links > MostLinksFollowed)
                return kindOnly(FaultCauseKind::TooManyLinks);
            const DiskResult<std::string> text = disk.readLink(place.Folder, part);
            if (!text.ok())
                return text.Fault->Cause;
            if (text.Got.empty())
                return kindOnly(FaultCauseKind::NotFound);
            place.ViaLink = true;
            std::vector<std::string> further = linkParts(text.Got);
            if (text.Got.front() == '/') {
                further.erase(further.begin());
                const DiskResult<OpenFolder> root = disk.openRoot();
                if (!root.ok())
                    return root.Fault->Cause;
                if (std::optional<FaultCause> cause = enter(root.Got))
                    return cause;
            }
            parts.insert(parts.begin(), further.begin(), further.end());
            continue;
        }
        if (last) {
            place.Name = std::move(part);
            place.Exists = true;
            place.Old = looked.Got;
            return std::nullopt;
        }
        if (looked.Got.Kind != NodeKind::Folder)
            return kindOnly(FaultCauseKind::NotFound);
        const DiskResult<OpenFolder> next = disk.openFolderAt(place.Folder, part);
        if (!next.ok())
            return next.Fault->Cause;
        if (std::optional<FaultCause> cause = enter(next.Got))
            return cause;
    }
    return kindOnly(FaultCauseKind::NotFound);
}

// ---- Trying again

using Clock = std::chrono::steady_clock;

// Calls step until it works, or fails with what is no passing trouble, or deadline is past.
template <typename Step>
std::optional<DiskFault> retrying(Disk& disk, Clock::time_point deadline, Step step) {
    std::chrono::milliseconds pause{5};
    for (;;) {
        std::optional<DiskFault> fault = step();
        if (!fault || !disk.passing(*fault) || disk.now() >= deadline)
            return fault;
        disk.pause(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds{100});
    }
}

// Puts the temporary file made as made in the place of to, tried again while whatever holds a
// file lets go. A rename the system reports failed may have been done all the same: it counts
// as done when to now is the very file made.
std::optional<DiskFault> replaceProved(Disk& disk, DiskHandle folder, const std::string& from,
                                       const std::string& to, NodeId made) {
    std::optional<DiskFault> fault = retrying(disk, disk.now() + ReplaceRetryTime,
                                              [&] { return disk.replace(folder, from, to); });
    if (!fault)
        return std::nullopt;
    const DiskResult<NodeInfo> target = disk.lookAt(folder, to);
    if (target.ok() && target.Got.Id == made)
        return std::nullopt;
    return fault;
}

// Whatever would make the rename over the target fail once the old set is being replaced is
// met here, before a byte is written: another user's file in a sticky folder, a folder in the way,
// a pipe or a device (a link to /dev/null must not turn it into a plain file), a file this user may
// not write, a flag that forbids a change, a file another program holds (tried again like a
// rename).
std::optional<FaultCause> checkReplaceable(Disk& disk, const Place& place, const UserId& user,
                                           bool privileged) {
    if (place.Exists && place.Old.Kind == NodeKind::Folder)
        return kindOnly(FaultCauseKind::FolderInTheWay);
    if (place.Exists && place.Old.Kind != NodeKind::File)
        return kindOnly(FaultCauseKind::NotARegularFile);
    if (place.Exists && othersInStickyFolder(place.FolderInfo, place.Old, user, privileged))
        return kindOnly(FaultCauseKind::OthersSharedFile);
    return causeOf(retrying(disk, disk.now() + ReplaceRetryTime, [&] {
        return disk.mayReplace(place.Folder, place.Name, place.Exists);
    }));
}

// The system says no more than "not permitted" when a flag forbids the change, or the file is
// another user's in a sticky folder: what stands in the way is looked for once more, to be
// named.
FaultCause replaceCause(Disk& disk, const Place& place, const DiskFault& fault,
                        const UserId& user) {
    if (fault.Cause.Kind != FaultCauseKind::NoAccess)
        return fault.Cause;
    const DiskResult<NodeInfo> target = disk.lookAt(place.Folder, place.Name);
    if (std::optional<DiskFault> truer = disk.mayReplace(place.Folder, place.Name, target.ok()))
        return truer->Cause;
    if (target.ok() && othersInStickyFolder(place.FolderInfo, target.Got, user, disk.privileged()))
        return kindOnly(FaultCauseKind::OthersSharedFile);
    return fault.Cause;
}

// ---- The record a save writes

// The commit record of a save in the working folder. Until the commit point it only lists what
// the save is making, and a failure removes it after the temporary files; from the commit point
// on it stays until the set is in place. A temporary file whose removal failed keeps it too:
// it is then the one thing that names that file, and the next action removes both.
class RecordWriter {
public:
    RecordWriter(Disk& disk, DiskHandle folder) : disk_(disk), folder_(folder) {}
    ~RecordWriter() {
        (void)file_.close();
        if (created_ && !kept_ && !LeftoverNamed)
            (void)disk_.remove(folder_, RecordName);
    }
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Made exclusively: a record that is there already belongs to a writer this one could not
    // lock out, and the folder is that writer's until it is done.
    std::optional<FaultCause> create(const CommitRecord& record) {
        DiskResult<DiskHandle> made = disk_.createFile(folder_, RecordName, NewFile{0600, true});
        if (!made.ok())
            return made.Fault->Cause.Kind == FaultCauseKind::AlreadyExists
                       ? kindOnly(FaultCauseKind::FolderBusy)
                       : made.Fault->Cause;
        file_ = Written(disk_, made.Got);
        created_ = true;
        return write(record, false);
    }

    bool LeftoverNamed = false; // a temporary file it names could not be removed

    // Writes the whole record anew over what stands. It never needs cutting: identities are of
    // a fixed width, a temporary file's new name has a larger counter, and the closing line only
    // adds to the end.
    std::optional<FaultCause> write(const CommitRecord& record, bool committed) {
        return causeOf(disk_.writeAt(file_.get(), 0, commitRecordText(record, committed)));
    }

    std::optional<FaultCause> sync() { return causeOf(disk_.syncFile(file_.get())); }

    std::optional<FaultCause> close() { return causeOf(file_.close()); }

    // From the commit point on the record outlives this object: it goes only once the set is in
    // place, and otherwise the next action finishes the set from it.
    void keep() { kept_ = true; }

private:
    Disk& disk_;
    DiskHandle folder_;
    Written file_;
    bool created_ = false;
    bool kept_ = false;
};

// One file of a set on its way. Dropped before the commit point, by a failure or by an
// exception from making a later file's bytes, it takes its temporary file with it; from the
// commit point on the commit record speaks for it.
struct Pending {
    Pending(Disk& disk, bool& removalFailed) : Of(&disk), RemovalFailed(&removalFailed) {}
    ~Pending() {
        (void)File.close();
        if (Temporary.empty() || Committed)
            return;
        if (removeIfThere(*Of, Where.Folder, Temporary))
            *RemovalFailed = true;
    }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    Disk* Of;
    bool* RemovalFailed;
    Place Where;
    std::string Temporary; // its name beside the target, from its making until its rename
    NodeId TemporaryId;
    bool Committed = false;
    Written File;
};

std::uint64_t nextCounter() {
    static std::atomic<std::uint64_t> counter{0};
    return counter++;
}

// The folders of a set, each synced once: the working folder, then each file's own. A folder
// that could not be opened for reading cannot be synced; its renames stand all the same.
struct SetFolder {
    DiskHandle Handle;
    bool Readable;
    NodeId Id;
    // The first file of the set that lies in it, for the message; none for the working folder
    // when it holds only the record.
    std::optional<std::size_t> File;
};

template <typename Files, typename PlaceOf>
std::vector<SetFolder> setFolders(const Folder& working, const Files& files, PlaceOf placeOf) {
    std::vector<SetFolder> folders{{working.handle(), working.readable(), working.id(), {}}};
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Place& place = placeOf(files[i]);
        const auto same =
            std::find_if(folders.begin(), folders.end(),
                         [&](const SetFolder& folder) { return folder.Id == place.FolderInfo.Id; });
        if (same == folders.end())
            folders.push_back({place.Folder, place.Readable, place.FolderInfo.Id, i});
        else if (!same->File)
            same->File = i;
    }
    return folders;
}

std::optional<std::pair<std::optional<std::size_t>, FaultCause>>
syncFolders(Disk& disk, std::span<const SetFolder> folders) {
    for (const SetFolder& folder : folders) {
        if (!folder.Readable)
            continue;
        if (std::optional<DiskFault> fault = disk.syncFolder(folder.Handle))
            return std::pair{folder.File, fault->Cause};
    }
    return std::nullopt;
}

std::optional<FaultCause> makeTemporary(Disk& disk, Pending& pending, const FileToSave& file) {
    const Place& place = pending.Where;
    NewFile how;
    if (place.Exists)
        how.Mode = place.Old.Mode & 0777;
    DiskResult<DiskHandle> made = disk.createFile(place.Folder, pending.Temporary, how);
    if (!made.ok())
        return made.Fault->Cause;
    pending.File = Written(disk, made.Got);
    const DiskResult<NodeInfo> info = disk.lookAtOpen(made.Got);
    if (!info.ok())
        return info.Fault->Cause;
    pending.TemporaryId = info.Got.Id;
    if (place.Exists) {
        if (std::optional<DiskFault> fault =
                disk.copyAttributes(place.Folder, place.Name, made.Got))
            return fault->Cause;
    }
    if (std::optional<FaultCause> cause = writeFileBytes(disk, made.Got, file))
        return cause;
    // The disk starts on this file now, so that the files of a set go out side by side and each
    // sync later only waits for what is already on its way.
    disk.startWriteBack(made.Got);
    return std::nullopt;
}

bool stillUnchanged(const Folder& folder, const UnchangedFile& unchanged) {
    const std::optional<FileStamp> now = stampOf(folder, unchanged.Name);
    return now && *now == unchanged.Stamp;
}

FileStamp stampFrom(const NodeInfo& info) { return {info.Id, info.Size, info.Changed}; }

// ---- What an earlier save left

// What became of one file of a committed set.
enum class Outcome { Renamed, Waiting, Vanished };

struct Found {
    Place Where;
    Outcome State = Outcome::Waiting;
};

std::optional<UnfinishedSave> recordFault(const FaultCause& cause) {
    return UnfinishedSave{RecordName, cause};
}

// Removes a temporary file a record names, if it is what the record says: the user's own plain
// file, the very one made where it is known. Only a failure other than its absence stops.
std::optional<DiskFault> removeNamedTemporary(Disk& disk, const Place& place,
                                              const CommitEntry& entry, const UserId& user) {
    const DiskResult<NodeInfo> looked = disk.lookAt(place.Folder, entry.Temporary);
    if (looked.missing())
        return std::nullopt;
    if (!looked.ok())
        return looked.Fault;
    if (looked.Got.Kind != NodeKind::File || looked.Got.Owner != user ||
        (entry.TemporaryId != NodeId{} && looked.Got.Id != entry.TemporaryId))
        return std::nullopt;
    return removeIfThere(disk, place.Folder, entry.Temporary);
}

// Where an entry's set name leads now, if that is where the record says its file was saved:
// an entry is acted on nowhere else.
std::optional<FaultCause> placeOfEntry(Disk& disk, const Folder& working, const UserId& user,
                                       const CommitEntry& entry, Place& place, bool& moved) {
    moved = false;
    if (std::optional<FaultCause> cause = findPlace(disk, working, user, entry.Name, place))
        return cause;
    moved = place.FolderInfo.Id != entry.Folder || place.Name != entry.Target;
    return std::nullopt;
}

// A save that never reached its commit point left the old set whole: a reading may go on while
// what it made cannot be removed yet, and the record stays to name it; a save stops.
std::optional<UnfinishedSave> discardUncommitted(Disk& disk, const Folder& working,
                                                 const UserId& user, const CommitRecord& record,
                                                 SettleFor purpose) {
    const auto stop = [purpose](std::string name,
                                const FaultCause& cause) -> std::optional<UnfinishedSave> {
        if (purpose == SettleFor::Reading)
            return std::nullopt;
        return UnfinishedSave{std::move(name), cause};
    };
    for (const CommitEntry& entry : record.Entries) {
        Place place;
        bool moved = false;
        // A name that no longer leads where the record says has no temporary file to prove
        // there: nothing of it is touched. One that cannot be followed now keeps the record.
        if (std::optional<FaultCause> cause =
                placeOfEntry(disk, working, user, entry, place, moved))
            return stop(entry.Name, *cause);
        if (moved)
            continue;
        if (std::optional<DiskFault> fault = removeNamedTemporary(disk, place, entry, user))
            return stop(entry.Temporary, fault->Cause);
    }
    if (std::optional<DiskFault> fault = removeIfThere(disk, working.handle(), RecordName))
        return stop(RecordName, fault->Cause);
    return std::nullopt;
}

std::optional<UnfinishedSave> finishCommitted(Disk& disk, const Folder& working, const UserId& user,
                                              const CommitRecord& record, SettleFor purpose) {
    std::vector<Found> found;
    found.reserve(record.Entries.size());
    std::optional<UnfinishedSave> lost;
    bool anyRenamed = false;
    for (const CommitEntry& entry : record.Entries) {
        Found& file = found.emplace_back();
        bool moved = false;
        if (std::optional<FaultCause> cause =
                placeOfEntry(disk, working, user, entry, file.Where, moved))
            return UnfinishedSave{entry.Name, *cause};
        if (moved) {
            file.State = Outcome::Vanished;
            if (!lost)
                lost = UnfinishedSave{entry.Name, kindOnly(FaultCauseKind::Moved), true};
            continue;
        }
        // Renamed only when the target now is the very file the save made.
        if (file.Where.Exists && file.Where.Old.Id == entry.TemporaryId) {
            file.State = Outcome::Renamed;
            anyRenamed = true;
            continue;
        }
        const DiskResult<NodeInfo> temporary = disk.lookAt(file.Where.Folder, entry.Temporary);
        if (!temporary.ok() && !temporary.missing())
            return UnfinishedSave{entry.Name, temporary.Fault->Cause};
        if (temporary.ok() && temporary.Got.Kind == NodeKind::File && temporary.Got.Owner == user &&
            temporary.Got.Id == entry.TemporaryId)
            continue; // waiting for its rename
        // Gone (a virus scanner took it, a user removed it), or replaced by something that is
        // not what the save made: it is never moved into the set.
        file.State = Outcome::Vanished;
        if (!lost)
            lost = UnfinishedSave{entry.Name, kindOnly(FaultCauseKind::FileMissing), true};
    }

    // A set that can never be finished: while none of its targets was replaced, the old set
    // stands whole, and the rest of the new one goes. Once one was, only a reading must stop: a
    // save writes a whole new set over it.
    if (lost && anyRenamed && purpose == SettleFor::Reading)
        return lost;
    if (lost) {
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (found[i].State != Outcome::Waiting)
                continue;
            if (std::optional<DiskFault> fault =
                    removeNamedTemporary(disk, found[i].Where, record.Entries[i], user))
                return UnfinishedSave{record.Entries[i].Name, fault->Cause};
        }
    }

    for (std::size_t i = 0; !lost && i < found.size(); ++i) {
        if (found[i].State != Outcome::Waiting)
            continue;
        const CommitEntry& entry = record.Entries[i];
        const Place& place = found[i].Where;
        if (std::optional<DiskFault> fault =
                replaceProved(disk, place.Folder, entry.Temporary, entry.Target, entry.TemporaryId))
            return UnfinishedSave{entry.Name, replaceCause(disk, place, *fault, user)};
    }
    // The renames, or the removals of a set given up, are made to outlast a power cut before the
    // record that names them goes.
    const auto placeOf = [](const Found& file) -> const Place& { return file.Where; };
    if (auto failed = syncFolders(disk, setFolders(working, found, placeOf)))
        return UnfinishedSave{failed->first ? record.Entries[*failed->first].Name : RecordName,
                              failed->second};
    // As after a save, the record's removal needs no sync: should it come back, it is dealt
    // with again, and finds every file renamed.
    if (std::optional<DiskFault> fault = removeIfThere(disk, working.handle(), RecordName))
        return recordFault(fault->Cause);
    return std::nullopt;
}

} // namespace

FolderOpening openFolder(Disk& disk, const std::filesystem::path& path) {
    const DiskResult<OpenFolder> opened = disk.openFolder(path);
    if (!opened.ok())
        return {Folder(), opened.Fault->Cause};
    Held handle(disk, opened.Got.Handle);
    const DiskResult<NodeInfo> info = disk.lookAtOpen(opened.Got.Handle);
    if (!info.ok())
        return {Folder(), info.Fault->Cause};
    handle.release();
    return {Folder(disk, opened.Got, info.Got), std::nullopt};
}

FolderOpening openFolder(const std::filesystem::path& path) {
    return openFolder(platformDisk(), path);
}

LockTaking lockFolder(const Folder& folder, std::chrono::milliseconds wait) {
    Disk& disk = folder.disk();
    const auto deadline = disk.now() + wait;
    for (;;) {
        const LockTry taking = disk.tryLock(folder.handle());
        if (taking.Fault)
            return {FolderLock(), taking.Fault->Cause, true};
        if (!taking.Taken)
            return {FolderLock(disk, taking.Lock), std::nullopt};
        if (disk.now() >= deadline)
            return {FolderLock(), kindOnly(FaultCauseKind::FolderBusy)};
        disk.pause(std::chrono::milliseconds{5});
    }
}

void removeLeftoverTemporaries(const Folder& folder, const FolderLock& /*lock*/) {
    if (!folder.readable())
        return;
    Disk& disk = folder.disk();
    const WriterId self = disk.self();
    const std::uint64_t here = machineTag(self.Machine);
    const DiskResult<std::vector<std::string>> names = disk.list(folder.handle());
    if (!names.ok())
        return;
    for (const std::string& name : names.Got) {
        const std::optional<TemporaryNaming> naming = readTemporaryName(name);
        // One beside a link's target may be another folder's set's, found only through its
        // record; and only a writer of this machine can be proved gone. This folder's own record
        // is dealt with before this runs: one of its set's files that is left has lost it.
        if (!naming || naming->Kind == TemporaryKind::BesideALink || naming->MachineTag != here)
            continue;
        const WriterId writer{self.User, self.Machine, naming->Process, naming->Started};
        if (writer == self)
            continue;
        const DiskResult<NodeInfo> looked = disk.lookAt(folder.handle(), name);
        if (!looked.ok() || looked.Got.Kind != NodeKind::File || looked.Got.Owner != self.User ||
            disk.stateOf(writer) != WriterState::Gone)
            continue;
        (void)disk.remove(folder.handle(), name);
    }
}

std::optional<SaveFault> saveFiles(const Folder& folder, const FolderLock& lock,
                                   std::span<const FileToSave> files,
                                   const UnchangedFile* unchanged) {
    (void)lock;
    if (files.empty())
        return std::nullopt;
    Disk& disk = folder.disk();
    const WriterId self = disk.self();
    const bool privileged = disk.privileged();

    // Declared first, so that on a failure before the commit point the temporary files go
    // before the record that lists them: a writer killed in between leaves a record that names
    // files already gone, never a file no record names.
    RecordWriter record(disk, folder.handle());
    std::deque<Pending> pendings; // never moved: each holds its temporary file

    // Every target is found and checked before a byte is written: what can fail later fails
    // here.
    for (std::size_t i = 0; i < files.size(); ++i) {
        Pending& pending = pendings.emplace_back(disk, record.LeftoverNamed);
        std::optional<FaultCause> cause =
            findPlace(disk, folder, self.User, files[i].Name, pending.Where);
        if (!cause)
            cause = checkReplaceable(disk, pending.Where, self.User, privileged);
        if (cause)
            return SaveFault{i, *cause};
    }

    // A single file in the readable working folder itself needs no record: its one rename puts
    // it in place whole or not at all, and the temporary file a killed writer leaves is found by
    // its name, which tells whose it is.
    const bool recorded = files.size() > 1 || pendings[0].Where.ViaLink || !folder.readable();
    const auto kindOf = [&](const Pending& pending) {
        return !recorded                                    ? TemporaryKind::Alone
               : pending.Where.FolderInfo.Id == folder.id() ? TemporaryKind::InSet
                                                            : TemporaryKind::BesideALink;
    };
    CommitRecord entries{self, folder.id(), {}};
    for (std::size_t i = 0; i < files.size(); ++i) {
        Pending& pending = pendings[i];
        pending.Temporary = temporaryName(pending.Where.Name, kindOf(pending), self, nextCounter());
        entries.Entries.push_back({std::string(files[i].Name), pending.Where.FolderInfo.Id,
                                   pending.Temporary, NodeId{}, pending.Where.Name});
    }

    // The record lists every temporary file before it exists, so that whoever comes after a
    // killed writer finds them. One beside a link's target in another folder is made only once
    // the record is on the disk: a power cut must not leave a file there that nothing names.
    if (recorded) {
        std::optional<FaultCause> cause = record.create(entries);
        const bool elsewhere = std::any_of(pendings.begin(), pendings.end(), [&](const Pending& p) {
            return kindOf(p) == TemporaryKind::BesideALink;
        });
        if (!cause && elsewhere) {
            cause = record.sync();
            if (!cause && folder.readable())
                cause = causeOf(disk.syncFolder(folder.handle()));
        }
        if (cause)
            return SaveFault{0, *cause, RecordName};
    }

    // Every file of the set is written and on its way to the disk before any target is touched;
    // each file's bytes are made only when the files before it are.
    for (std::size_t i = 0; i < files.size(); ++i) {
        Pending& pending = pendings[i];
        std::optional<FaultCause> cause = makeTemporary(disk, pending, files[i]);
        // The name is taken (by what a process with this id once left): the record names the
        // next one before it is made.
        for (int attempt = 0;
             cause && cause->Kind == FaultCauseKind::AlreadyExists && attempt < 100; ++attempt) {
            pending.Temporary =
                temporaryName(pending.Where.Name, kindOf(pending), self, nextCounter());
            entries.Entries[i].Temporary = pending.Temporary;
            cause = recorded ? record.write(entries, false) : std::nullopt;
            if (!cause)
                cause = makeTemporary(disk, pending, files[i]);
        }
        if (cause)
            return SaveFault{i, *cause};
        entries.Entries[i].TemporaryId = pending.TemporaryId;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::optional<DiskFault> fault = disk.syncFile(pendings[i].File.get());
        if (std::optional<DiskFault> closing = pendings[i].File.close(); !fault)
            fault = closing;
        if (fault)
            return SaveFault{i, fault->Cause};
    }

    // What the set depends on is checked last before the commit point, under the lock.
    if (unchanged != nullptr && !stillUnchanged(folder, *unchanged))
        return SaveFault{0, kindOnly(FaultCauseKind::Other), {}, SaveStage::Changed};

    // The commit point: the record with every temporary file's identity and its closing line,
    // synced, and the folders that hold it and the temporary files synced, so that the record
    // and every file it names outlast a power cut together. A file saved alone commits with its
    // rename.
    const std::vector<SetFolder> folders = setFolders(
        folder, pendings, [](const Pending& pending) -> const Place& { return pending.Where; });
    // A folder that fails to sync is told by a file of the set that lies in it, or by the record.
    const auto folderFault = [&](const auto& failed, SaveStage stage) {
        return failed.first ? SaveFault{*failed.first, failed.second, {}, stage}
                            : SaveFault{0, failed.second, RecordName, stage};
    };
    if (recorded) {
        std::optional<FaultCause> committing = record.write(entries, true);
        if (!committing)
            committing = record.sync();
        if (!committing)
            committing = record.close();
        if (committing)
            return SaveFault{0, *committing, RecordName};
        if (auto failed = syncFolders(disk, folders))
            return folderFault(*failed, SaveStage::BeforeCommit);
        record.keep();
        for (Pending& pending : pendings)
            pending.Committed = true;
    }

    // While a handle holds an old file, the rename only changes the folder, and the old file's
    // blocks are freed after the last rename, not between two.
    std::vector<DiskHandle> replaced;
    for (const Pending& pending : pendings) {
        if (!pending.Where.Exists)
            continue;
        if (const DiskHandle old = disk.hold(pending.Where.Folder, pending.Where.Name);
            old != NoDiskHandle)
            replaced.push_back(old);
    }
    // A file saved alone that cannot take its place leaves the old one as it was, and its
    // temporary file goes.
    const SaveStage replacing = recorded ? SaveStage::Replacing : SaveStage::BeforeCommit;
    for (std::size_t i = 0; i < files.size(); ++i) {
        Pending& pending = pendings[i];
        if (std::optional<DiskFault> fault =
                replaceProved(disk, pending.Where.Folder, pending.Temporary, pending.Where.Name,
                              pending.TemporaryId)) {
            disk.closeLater(std::move(replaced));
            return SaveFault{
                i, replaceCause(disk, pending.Where, *fault, self.User), {}, replacing};
        }
        pending.Temporary.clear();
    }

    // Once renamed every new file stands complete under its name; syncing each folder makes the
    // renames outlast a power cut. Only then does the record go. Its removal needs no sync of its
    // own: a record that comes back after a power cut names files that are all renamed, and the
    // next action only removes it. A folder that will not sync keeps the record: the next action
    // finds every file in place and removes it.
    if (auto failed = syncFolders(disk, folders)) {
        disk.closeLater(std::move(replaced));
        return folderFault(*failed, SaveStage::Confirming);
    }
    if (recorded) {
        // Held while its name goes, its block is freed with the old files', where nobody waits.
        if (const DiskHandle held = disk.hold(folder.handle(), RecordName); held != NoDiskHandle)
            replaced.push_back(held);
        (void)disk.remove(folder.handle(), RecordName);
    }
    disk.closeLater(std::move(replaced));
    return std::nullopt;
}

std::optional<UnfinishedSave> finishEarlierSave(const Folder& folder, const FolderLock& lock,
                                                SettleFor purpose) {
    Disk& disk = folder.disk();
    const DiskResult<NodeInfo> looked = disk.lookAt(folder.handle(), RecordName);
    if (looked.missing())
        return std::nullopt;
    if (!looked.ok())
        return recordFault(looked.Fault->Cause);
    const WriterId self = disk.self();
    // Another user's record is never acted on, whatever it is; one whose owner the system does
    // not let this user see is no one's to act on either.
    if (looked.Got.Owner.empty())
        return recordFault(kindOnly(FaultCauseKind::NoAccess));
    if (looked.Got.Owner != self.User) {
        UnfinishedSave foreign{RecordName, kindOnly(FaultCauseKind::ForeignRecord)};
        foreign.Owner = disk.userName(looked.Got.Owner);
        foreign.StickyFolder = isSticky(folder.info());
        return foreign;
    }
    if (looked.Got.Kind == NodeKind::Folder)
        return recordFault(kindOnly(FaultCauseKind::FolderInTheWay));
    if (looked.Got.Kind == NodeKind::Link)
        return recordFault(kindOnly(FaultCauseKind::IsLink));
    if (looked.Got.Kind != NodeKind::File)
        return recordFault(kindOnly(FaultCauseKind::NotARegularFile));

    // A record names a handful of files; anything longer is damaged past its useful part.
    constexpr std::size_t MostBytes = 1 << 16;
    const DiskResult<Disk::Reading> read =
        disk.readFile(folder.handle(), RecordName, MostBytes, {});
    if (!read.ok())
        return recordFault(read.Fault->Cause);
    const CommitRecordReading reading = readCommitRecord(read.Got.Cut ? "" : read.Got.Bytes);
    const CommitRecord& record = reading.Record;
    const bool ofThisFolder =
        reading.HasWriter && record.Writer.User == self.User && record.WorkingFolder == folder.id();

    const bool mine = ofThisFolder && record.Writer == self;
    const WriterState state =
        ofThisFolder && !mine ? disk.stateOf(record.Writer) : WriterState::Unknown;
    // A record that is not of this folder (copied here, or planted), or too damaged to name its
    // writer, is never obeyed: it goes by itself, under the lock. It is never a committed set's,
    // so a reading goes on. Without the lock nothing tells whether a writer is still writing it,
    // and a save says so.
    if (!ofThisFolder) {
        if (!lock.held() && purpose == SettleFor::Reading)
            return std::nullopt;
        if (!lock.held())
            return recordFault(kindOnly(FaultCauseKind::UnprovedRecord));
        if (std::optional<DiskFault> fault = disk.remove(folder.handle(), RecordName);
            fault && !fault->Missing)
            return recordFault(fault->Cause);
        return std::nullopt;
    }
    if (reading.Committed) {
        // A committed set is finished by whoever comes first, unless its writer may be at its
        // renames right now: it holds the lock while it is.
        if (!mine && state == WriterState::Running && !lock.held())
            return recordFault(kindOnly(FaultCauseKind::FolderBusy));
        return finishCommitted(disk, folder, self.User, record, purpose);
    }
    // A save that never reached its commit point left the old set whole. Its record goes only
    // when its writer is proved gone (or is this process), or under the lock when its writer
    // cannot be at work here: two saves never act on each other's record.
    const bool mayDiscard =
        mine || state == WriterState::Gone || (lock.held() && state == WriterState::Unknown);
    if (!mayDiscard) {
        if (purpose == SettleFor::Reading)
            return std::nullopt;
        return recordFault(kindOnly(FaultCauseKind::FolderBusy));
    }
    return discardUncommitted(disk, folder, self.User, record, purpose);
}

FileReading readRegularFile(const Folder& folder, std::string_view name, std::size_t bound,
                            std::string room) {
    FileReading reading;
    Disk& disk = folder.disk();
    Place place;
    std::optional<FaultCause> cause = findPlace(disk, folder, disk.self().User, name, place);
    if (!cause && !place.Exists)
        cause = kindOnly(FaultCauseKind::FileMissing);
    if (!cause && place.Old.Kind == NodeKind::Folder)
        cause = kindOnly(FaultCauseKind::FolderInTheWay);
    if (!cause && place.Old.Kind != NodeKind::File)
        cause = kindOnly(FaultCauseKind::NotARegularFile);
    if (cause) {
        reading.Bytes = std::move(room);
        return failedReading(std::move(reading), *cause);
    }
    DiskResult<Disk::Reading> read =
        disk.readFile(place.Folder, place.Name, bound, std::move(room));
    reading.Bytes = std::move(read.Got.Bytes);
    if (!read.ok())
        return failedReading(std::move(reading), read.Fault->Cause);
    reading.Cut = read.Got.Cut;
    reading.Stamp = stampFrom(read.Got.Info);
    return reading;
}

std::optional<FileStamp> stampOf(const Folder& folder, std::string_view name) {
    Disk& disk = folder.disk();
    Place place;
    if (findPlace(disk, folder, disk.self().User, name, place) || !place.Exists)
        return std::nullopt;
    return stampFrom(place.Old);
}

} // namespace quorbel
