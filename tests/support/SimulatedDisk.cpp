/*
 * Keeps a whole file system in memory and gives code under test a disk interface to it that can
 * fail, die or lose power at a chosen call. SimulatedWorld holds the nodes, locks, running
 * processes and clock, and remembers for each node both its present content and its synced
 * content, to which cutPower goes back. Each SimulatedDisk is one process of one user on that
 * shared world and reaches nodes through numbered handles. Its disk calls go through step first,
 * which moves the clock, records the call and carries out scheduled injections, and only then
 * check permissions and change the world. A new file therefore lasts only after two syncs,
 * syncFile for its bytes and syncFolder for its name.
 */
#include "SimulatedDisk.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quorbel::test {

namespace {

using Node = SimulatedWorld::Node;

// The missing flag tells a name that leads to nothing from one that leads to the wrong kind of
// thing: openFolderAt answers NotFound to both, but sets the flag only in the first case.
DiskFault fault(FaultCauseKind kind, bool missing = false) {
    return DiskFault{FaultCause{kind, 0}, missing};
}

// Empty parts are dropped, so "/a//b/" gives a and b, and "/" or an empty path gives no parts,
// which the callers take as the root. "." and ".." are kept as ordinary parts; only openFolder
// gives them a meaning.
std::vector<std::string> pathParts(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The bound includes path.size() so that a path ending in a slash gets one last, empty round;
    // find then returns npos and the loop breaks.
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

bool isRoot(const UserId& user) { return user == RootUser; }

// Whether user has the permission bit (4 read, 2 write, 1 search or run) on node.
bool mayAs(const UserId& user, const SimulatedWorld::Node& node, std::uint32_t bit) {
    // Root reads and writes whatever the mode says, but runs a file only if at least one of its
    // three run bits is set. Searching a folder is open to root in any case.
    if (isRoot(user))
        return bit != 1 || node.Kind == NodeKind::Folder || (node.Mode & 0111) != 0;
    // There is no group class: the mode's group bits count for nobody here. The owner is judged by
    // the owner bits alone, so with mode 0077 the owner is refused what everyone else may do. With
    // 0640 the owner gets 6, read and write, and others get 0.
    const std::uint32_t bits = node.Owner == user ? (node.Mode >> 6) & 7 : node.Mode & 7;
    return (bits & bit) != 0;
}

} // namespace

// ---- The world

SimulatedWorld::SimulatedWorld() {
    Node root;
    root.Kind = NodeKind::Folder;
    root.Id = 1;
    root.Owner = std::string(RootUser);
    root.Mode = 0755;
    // The root is its own parent, so ".." at the top stays at the top instead of leading out of
    // the tree.
    root.Parent = 1;
    nodes_.emplace(1, std::move(root));
}

// The node gets a number but no name and no Parent; the caller must enter it in a folder, and for
// a folder set Parent too, before paths and ".." work on it.
SimulatedWorld::Number SimulatedWorld::newNode(NodeKind kind, const UserId& owner,
                                               std::uint32_t mode) {
    const Number id = next_++;
    Node& made = nodes_[id];
    made.Kind = kind;
    made.Id = id;
    made.Owner = owner;
    made.Mode = mode;
    touch(made);
    return id;
}

// Splits a path into the folder that must already be there and the last name, which need not be.
// For "/a/b/c" it walks a and b, returns b's number and sets name to c. Links on the way are not
// followed but count as no folder. It throws rather than returning a fault, because a wrong path
// here is a mistake in the test's own setup.
SimulatedWorld::Number SimulatedWorld::place(std::string_view path, std::string& name) const {
    std::vector<std::string> parts = pathParts(path);
    if (parts.empty())
        throw std::invalid_argument("no name in " + std::string(path));
    name = parts.back();
    parts.pop_back();
    Number folder = root();
    for (const std::string& part : parts) {
        const Node& here = nodes_.at(folder);
        const auto found = here.Entries.find(part);
        if (found == here.Entries.end() || nodes_.at(found->second).Kind != NodeKind::Folder)
            throw std::invalid_argument("no folder " + part + " on the way to " +
                                        std::string(path));
        folder = found->second;
    }
    return folder;
}

namespace {

// Writes the name to the present and the synced entries alike, so what a test sets up is on the
// disk from the start and outlives a power cut without any sync. A name already in use throws
// instead of being replaced.
SimulatedWorld::Number enter(SimulatedWorld& world, SimulatedWorld::Number folder,
                             const std::string& name, SimulatedWorld::Number id) {
    Node& here = world.at(folder);
    if (here.Entries.count(name) != 0)
        throw std::invalid_argument(name + " is there already");
    here.Entries[name] = id;
    here.SyncedEntries[name] = id;
    return id;
}

} // namespace

SimulatedWorld::Number SimulatedWorld::makeFolder(std::string_view path, const UserId& owner,
                                                  std::uint32_t mode) {
    std::string name;
    const Number folder = place(path, name);
    const Number id = newNode(NodeKind::Folder, owner, mode);
    // Without this, ".." from the new folder would not lead back to the folder that holds it.
    nodes_.at(id).Parent = folder;
    return enter(*this, folder, name, id);
}

SimulatedWorld::Number SimulatedWorld::makeFile(std::string_view path, const UserId& owner,
                                                std::uint32_t mode, std::string_view bytes) {
    std::string name;
    const Number folder = place(path, name);
    const Number id = newNode(NodeKind::File, owner, mode);
    nodes_.at(id).Bytes = bytes;
    // Set up as already synced, so a later cutPower brings back these bytes and not an empty file.
    nodes_.at(id).SyncedBytes = bytes;
    return enter(*this, folder, name, id);
}

// The text is stored as it stands and nobody checks where it leads, so a test can make dangling
// links and loops.
SimulatedWorld::Number SimulatedWorld::makeLink(std::string_view path, const UserId& owner,
                                                std::string_view text) {
    std::string name;
    const Number folder = place(path, name);
    // A link's own mode is wide open, as on Linux; what counts is the permission on the folders
    // and on what the link leads to.
    const Number id = newNode(NodeKind::Link, owner, 0777);
    nodes_.at(id).LinkText = text;
    return enter(*this, folder, name, id);
}

// Makes something that is neither file, folder nor link. readFile and tryLock answer
// NotARegularFile when they meet it.
SimulatedWorld::Number SimulatedWorld::makeOther(std::string_view path, const UserId& owner,
                                                 std::uint32_t mode) {
    std::string name;
    const Number folder = place(path, name);
    return enter(*this, folder, name, newNode(NodeKind::Other, owner, mode));
}

// Works outside the permission rules and takes the name out of the synced entries too, so a power
// cut does not bring it back. The node itself stays in nodes_, so a handle already open on it
// still works. A name that is not there is no error.
void SimulatedWorld::removeName(std::string_view path) {
    std::string name;
    Node& folder = nodes_.at(place(path, name));
    folder.Entries.erase(name);
    folder.SyncedEntries.erase(name);
    touch(folder);
}

SimulatedWorld::Node* SimulatedWorld::find(std::string_view path) {
    // as_const picks the const overload; without it this would call itself for ever. Casting the
    // const away again is sound because this world is not const.
    return const_cast<Node*>(std::as_const(*this).find(path));
}

// Walks names only: no permission is asked and no link is followed, so a path ending in a link
// gives the link node itself. A path with no parts gives the root, and a missing step gives null.
const SimulatedWorld::Node* SimulatedWorld::find(std::string_view path) const {
    std::vector<std::string> parts = pathParts(path);
    Number at = root();
    for (const std::string& part : parts) {
        const Node& here = nodes_.at(at);
        const auto found = here.Entries.find(part);
        if (here.Kind != NodeKind::Folder || found == here.Entries.end())
            return nullptr;
        at = found->second;
    }
    return &nodes_.at(at);
}

// For tests that know the thing is there: a wrong path throws instead of handing back a null to be
// checked.
SimulatedWorld::Node& SimulatedWorld::node(std::string_view path) {
    Node* found = find(path);
    if (found == nullptr)
        throw std::invalid_argument("nothing at " + std::string(path));
    return *found;
}

// Takes the present state as the lasting one, so a cutPower straight after this changes no bytes
// and no names.
void SimulatedWorld::syncEverything() {
    for (auto& [id, each] : nodes_) {
        each.SyncedBytes = each.Bytes;
        each.SyncedEntries = each.Entries;
    }
}

// Collects the node and everything below it, keyed by full path. Links are recorded with their
// text and not entered, so a link back to a folder above cannot make the walk endless.
void SimulatedWorld::walk(Number id, const std::string& path,
                          std::map<std::string, View>& into) const {
    const Node& here = nodes_.at(id);
    View view{here.Kind,
              here.Id,
              here.Owner,
              here.Mode,
              here.Kind == NodeKind::Link ? here.LinkText : here.Bytes,
              here.AccessList};
    into.emplace(path, std::move(view));
    if (here.Kind != NodeKind::Folder)
        return;
    // The root's path already ends in a slash, so it is left out before joining: a child of "/"
    // becomes "/a" and not "//a".
    for (const auto& [name, child] : here.Entries)
        walk(child, (path == "/" ? "" : path) + "/" + name, into);
}

// Returns an empty map when the path leads nowhere. The keys are rebuilt from the parts, so asking
// for "/a//b/" gives a first key of "/a/b".
std::map<std::string, SimulatedWorld::View> SimulatedWorld::snapshot(std::string_view path) const {
    std::map<std::string, View> views;
    Number at = root();
    std::string walked;
    for (const std::string& part : pathParts(path)) {
        const Node& here = nodes_.at(at);
        const auto found = here.Entries.find(part);
        if (here.Kind != NodeKind::Folder || found == here.Entries.end())
            return views;
        at = found->second;
        walked += "/" + part;
    }
    walk(at, walked.empty() ? "/" : walked, views);
    return views;
}

// The path must be spelled as snapshot spells its keys, since it is looked up again as given:
// "/a/b" is found and "/a/b/" is not. Folders, links and missing names all give nullopt, while an
// empty file gives an empty string.
std::optional<std::string> SimulatedWorld::bytesOf(std::string_view path) const {
    const std::map<std::string, View> views = snapshot(path);
    const auto found = views.find(std::string(path));
    if (found == views.end() || found->second.Kind != NodeKind::File)
        return std::nullopt;
    return found->second.Content;
}

// An empty answer can mean an empty folder, a missing one or something that is no folder. The path
// needs the same spelling as in bytesOf.
std::vector<std::string> SimulatedWorld::namesIn(std::string_view folder) const {
    std::vector<std::string> names;
    const std::map<std::string, View> views = snapshot(folder);
    const auto found = views.find(std::string(folder));
    if (found == views.end() || found->second.Kind != NodeKind::Folder)
        return names;
    for (const auto& [name, child] : nodes_.at(found->second.Id).Entries)
        names.push_back(name);
    return names;
}

// Puts every node back to what was synced. A file whose bytes were synced but whose folder was not
// keeps its bytes and loses its name; one renamed into place with only the folder synced keeps its
// name but falls back to its last synced bytes. Owner, mode and access list are not rolled back.
void SimulatedWorld::cutPower() {
    for (auto& [id, each] : nodes_) {
        each.Bytes = each.SyncedBytes;
        each.Entries = each.SyncedEntries;
    }
    // A folder moved by a rename that did not last is back under its old parent.
    for (auto& [id, each] : nodes_) {
        for (const auto& [name, child] : each.Entries) {
            if (nodes_.at(child).Kind == NodeKind::Folder && name != "." && name != "..")
                nodes_.at(child).Parent = id;
        }
    }
    // No process outlives the cut, so no lock does either. A lock file whose name was synced can
    // still lie there, but nobody holds it.
    Locks.clear();
    running_.clear();
    ++boot_;
}

SimulatedWorld::Process SimulatedWorld::startProcess() {
    Process process{nextPid_++, static_cast<std::uint64_t>(clock_), machine()};
    running_[process.Pid] = process.Started;
    // Moves the clock on so that two processes started one after the other never share a start
    // time, which running compares along with the pid.
    ++clock_;
    return process;
}

// Drops the process's locks as the system does when a process ends, but leaves the lock file's
// name in its folder, as a killed holder would. The next tryLock finds that file unheld and takes
// it.
void SimulatedWorld::endProcess(const Process& process) {
    // A process from before a power cut has nothing left to end: cutPower has already cleared the
    // locks and the running processes.
    if (process.Machine != machine())
        return;
    running_.erase(process.Pid);
    for (auto lock = Locks.begin(); lock != Locks.end();) {
        if (lock->second == process.Pid)
            lock = Locks.erase(lock);
        else
            ++lock;
    }
}

bool SimulatedWorld::running(std::uint64_t pid, std::uint64_t started,
                             std::string_view machine) const {
    // The pid alone is not enough, because a recorded pid could belong to a later process. The
    // start time must match as well, and the machine must be the present one.
    const auto found = running_.find(pid);
    return machine == this->machine() && found != running_.end() && found->second == started;
}

// ---- What each call can give

// "No such entry" is given only where the thing may truly be gone in between (a reading of a
// file, a rename of one, a folder on the way): a disk that said it of a name that is there would
// make any program remove or replace the wrong thing.

std::vector<DiskFault> faultsOfCall(std::string_view call) {
    using K = FaultCauseKind;
    // The table holds the faults a test may inject at each call, under the same names that the
    // calls pass to step. They are wider than what the simulated rules give by themselves: no rule
    // here ever fills the disk, for example, so DiskFull comes only from an injection.
    const auto of = [](std::initializer_list<DiskFault> faults) {
        return std::vector<DiskFault>(faults);
    };
    const DiskFault io = fault(K::InputOutput);
    const DiskFault access = fault(K::NoAccess);
    const DiskFault handles = fault(K::TooManyOpenFiles);
    if (call == "openFolder")
        return of({access, io, handles, fault(K::NotFound, true), fault(K::NameTooLong),
                   fault(K::TooManyLinks)});
    if (call == "openFolderAt")
        return of({access, io, handles, fault(K::NotFound, true), fault(K::TooManyLinks)});
    if (call == "openRoot")
        return of({access, io, handles});
    if (call == "lookAt")
        return of({access, io, fault(K::Other)});
    if (call == "lookAtOpen")
        return of({io, fault(K::Other)});
    if (call == "readLink")
        return of({access, io});
    if (call == "list")
        return of({access, io, handles});
    if (call == "mayReplace")
        return of({fault(K::Immutable), fault(K::AppendOnly), fault(K::WriteProtected),
                   fault(K::Busy), io});
    if (call == "createFile")
        return of({access, io, handles, fault(K::DiskFull), fault(K::ReadOnlyDrive),
                   fault(K::AlreadyExists)});
    if (call == "copyAttributes")
        return of({fault(K::AccessListNotKept), access, io});
    if (call == "writeAt")
        return of({fault(K::DiskFull), io, fault(K::FileTooLarge)});
    if (call == "syncFile" || call == "closeFile")
        return of({io, fault(K::DiskFull)});
    if (call == "syncFolder")
        return of({io});
    if (call == "readFile")
        return of({access, io, handles, fault(K::FileMissing, true), fault(K::NotARegularFile)});
    if (call == "replace")
        return of({access, io, fault(K::Busy), fault(K::DiskFull), fault(K::FileMissing, true),
                   fault(K::ReadOnlyDrive)});
    if (call == "remove")
        return of({access, io, fault(K::Busy)});
    if (call == "tryLock")
        return of({io, handles, fault(K::NotARegularFile)});
    if (call == "hold")
        return of({handles});
    // Calls with no entry, such as self, now, unlock and close, have no way to report a fault:
    // they throw away what step returns, so injecting one there would show nothing.
    return {};
}

// ---- A process's disk

SimulatedDisk::SimulatedDisk(SimulatedWorld& world, UserId user, std::uint32_t umask)
    : world_(world), user_(std::move(user)), umask_(umask), process_(world.startProcess()) {}

// A disk that was killed has already ended its process or cut the power in die, so only a living
// one does it here.
SimulatedDisk::~SimulatedDisk() {
    if (!dead_)
        world_.endProcess(process_);
}

// Marks the disk dead before anything else and forgets its handles, so nothing it had open can be
// used again. A power cut hits the whole world and with it the other processes' locks; a plain
// kill ends only this process and leaves its unsynced writes readable to others.
void SimulatedDisk::die(bool powerCut) {
    dead_ = true;
    cut_ = powerCut;
    handles_.clear();
    if (powerCut)
        world_.cutPower();
    else
        world_.endProcess(process_);
}

// Kills from outside a call, so nothing is thrown. The calls that can report a fault answer
// InputOutput from then on, and a second kill does nothing.
void SimulatedDisk::kill() {
    if (!dead_)
        die(false);
}

// The gate in front of every disk call: it returns the fault the call must give, or nothing if the
// call should go on. Injections act before the call's own work, so a Kill at "replace" leaves the
// old name in place.
std::optional<DiskFault> SimulatedDisk::step(const char* call, std::string_view detail,
                                             bool mayThrow) {
    // One microsecond for each call, as now reads the clock in nanoseconds. Time passes even for a
    // dead process, so a loop waiting for a deadline still comes to its end.
    world_.advance(1000);
    if (dead_)
        return fault(FaultCauseKind::InputOutput);
    // Calls are numbered from before this one is added, and calls made after death get no number
    // and no trace, so the numbers an At refers to match positions in the trace.
    const std::uint64_t number = calls_++;
    trace_.emplace_back(call);
    details_.emplace_back(detail);
    std::optional<DiskFault> given;
    for (Injection& injection : schedule_) {
        // An injection with a When fires once, at the first call it accepts; one without fires at
        // the call whose number equals At.
        if (injection.When) {
            if (injection.Done || !injection.When(call, detail))
                continue;
            injection.Done = true;
        } else if (injection.At != number) {
            continue;
        }
        switch (injection.Kind) {
        case InjectionKind::Fail:
            // The loop goes on after a Fail, so an Act due at the same call still runs, and of two
            // Fails the later in the schedule wins.
            given = injection.Fault;
            break;
        case InjectionKind::Act:
            // The Actor stands for another program changing the world just before this call. It
            // runs before the call looks anything up, so the call sees what it did.
            if (injection.Actor)
                injection.Actor();
            break;
        case InjectionKind::Kill:
        case InjectionKind::PowerCut: {
            const bool powerCut = injection.Kind == InjectionKind::PowerCut;
            die(powerCut);
            // Throwing unwinds the code under test at once, as a real death would stop it. Calls
            // that may run during unwinding pass mayThrow as false and get a fault instead, since
            // a second exception there would end the test program.
            if (mayThrow)
                throw ProcessKilled{powerCut};
            return fault(FaultCauseKind::InputOutput);
        }
        }
    }
    return given;
}

bool SimulatedDisk::may(const Node& node, std::uint32_t bit) const {
    return mayAs(user_, node, bit);
}

bool mayLock(const SimulatedWorld& world, const SimulatedWorld::Node& folder, const UserId& user) {
    // No lock is tried where locks do not work, where a flag on the folder would keep the lock
    // file's name from being removed again, or where the user may not search the folder.
    if (!folder.Lockable || folder.Immutable || folder.AppendOnly || !mayAs(user, folder, 1))
        return false;
    const auto found = folder.Entries.find(std::string(LockFileName));
    if (found == folder.Entries.end())
        return mayAs(user, folder, 2);
    const SimulatedWorld::Node& existing = world.at(found->second);
    // Something that is not a file counts as lockable here so that tryLock goes on and names the
    // exact fault, instead of quietly doing without a lock.
    return existing.Kind != NodeKind::File || mayAs(user, existing, 2);
}

// Gives null for an unknown or closed number and for one of another kind, so a file handle passed
// where a folder is wanted becomes a fault. The pointer leads into handles_ and must not be used
// once that handle is erased.
const SimulatedDisk::Handle* SimulatedDisk::handle(DiskHandle number, HandleKind kind) const {
    const auto found = handles_.find(number);
    if (found == handles_.end() || found->second.Kind != kind)
        return nullptr;
    return &found->second;
}

// Only for the trace. It must cope with any number, because step is called before the handle is
// checked.
std::string SimulatedDisk::label(DiskHandle number) const {
    const auto found = handles_.find(number);
    return found == handles_.end() ? std::string("?") : found->second.Label;
}

DiskHandle SimulatedDisk::open(Handle opened) {
    // Numbers only go up and are not given out again, so a handle used after closing finds nothing
    // instead of someone else's file.
    const DiskHandle number = nextHandle_++;
    handles_.emplace(number, opened);
    return number;
}

NodeInfo SimulatedDisk::infoOf(const Node& node) const {
    NodeInfo info;
    info.Kind = node.Kind;
    // The first part is the same for every node, as if all lay on one drive, so two infos mean the
    // same thing exactly when their node numbers agree.
    info.Id = NodeId{1, node.Id};
    info.Owner = node.Owner;
    info.Mode = node.Mode & 07777;
    info.Size = node.Kind == NodeKind::File   ? node.Bytes.size()
                : node.Kind == NodeKind::Link ? node.LinkText.size()
                                              : 0;
    info.Changed = node.Changed;
    return info;
}

// The system's rules for making, replacing or removing a name in a folder: write access to the
// folder, no flag against it, and in a sticky folder only the owner of the thing, the folder's
// owner or root.
std::optional<DiskFault> SimulatedDisk::mayChangeName(const Node& folder, const Node* node) const {
    if (!may(folder, 2) || !may(folder, 1))
        return fault(FaultCauseKind::NoAccess);
    if (folder.Immutable)
        return fault(FaultCauseKind::NoAccess);
    // With no node the question is about a new name. An append-only folder takes new names but
    // lets none go, so its flag is looked at only after this.
    if (node == nullptr)
        return std::nullopt;
    if (folder.AppendOnly || node->Immutable || node->AppendOnly)
        return fault(FaultCauseKind::NoAccess);
    // In a folder with mode 01777 owned by root, a user may remove their own file but not another
    // user's, although the write bit is open to both.
    if ((folder.Mode & StickyBit) != 0 && !isRoot(user_) && node->Owner != user_ &&
        folder.Owner != user_)
        return fault(FaultCauseKind::NoAccess);
    return std::nullopt;
}

// A fault injected here is dropped, as there is no way to return one, but an injected kill still
// throws.
WriterId SimulatedDisk::self() {
    (void)step("self", {});
    return WriterId{user_, process_.Machine, process_.Pid, process_.Started};
}

bool SimulatedDisk::privileged() {
    (void)step("privileged", {});
    return isRoot(user_);
}

WriterState SimulatedDisk::stateOf(const WriterId& writer) {
    (void)step("stateOf", writer.User + ":" + std::to_string(writer.Process));
    // On the present machine and boot the answer is certain, one way or the other.
    if (writer.Machine == world_.machine())
        return world_.running(writer.Process, writer.Started, writer.Machine) ? WriterState::Running
                                                                              : WriterState::Gone;
    // Tests whether the name begins with the prefix. A machine that is not one of this world's
    // boots cannot be looked into, so its writers stay Unknown rather than being taken for gone.
    if (writer.Machine.rfind("sim/boot", 0) == 0)
        return WriterState::Gone; // this machine, since booted again
    return WriterState::Unknown;
}

std::string SimulatedDisk::userName(const UserId& user) {
    (void)step("userName", user);
    const auto found = world_.UserNames.find(user);
    // A user without an entry in UserNames is shown by the id itself.
    return found == world_.UserNames.end() ? user : found->second;
}

// A folder without read permission still opens, with Readable false: names in it can be used, but
// list and syncFolder refuse the handle.
DiskResult<OpenFolder> SimulatedDisk::openFolderNode(Number id, std::string label) {
    const Node& folder = world_.at(id);
    OpenFolder opened;
    opened.Readable = may(folder, 4);
    opened.Handle = open(Handle{HandleKind::Folder, id, opened.Readable, false, label});
    return {opened, std::nullopt};
}

// Resolves the path as the system would, following links, including one at the end. Each folder
// passed through must be searchable, even for "." and "..".
DiskResult<OpenFolder> SimulatedDisk::openFolder(const std::filesystem::path& path) {
    if (std::optional<DiskFault> given = step("openFolder", path.generic_string()))
        return {{}, given};
    const std::string text = path.generic_string();
    // Only absolute paths are understood, as a simulated process has no working folder.
    if (text.empty() || text.front() != '/')
        return {{}, fault(FaultCauseKind::NotFound, true)};
    std::vector<std::string> parts = pathParts(text);
    std::reverse(parts.begin(), parts.end()); // taken from the back
    Number at = world_.root();
    int links = 0;
    while (!parts.empty()) {
        const std::string part = std::move(parts.back());
        parts.pop_back();
        const Node& here = world_.at(at);
        if (!may(here, 1))
            return {{}, fault(FaultCauseKind::NoAccess)};
        if (part == ".")
            continue;
        if (part == "..") {
            at = here.Parent;
            continue;
        }
        const auto found = here.Entries.find(part);
        if (found == here.Entries.end())
            return {{}, fault(FaultCauseKind::NotFound, true)};
        const Node& next = world_.at(found->second);
        if (next.Kind == NodeKind::Link) {
            // Forty links are followed and the forty-first fails, which ends a loop of links that
            // would otherwise go round for ever.
            if (++links > 40)
                return {{}, fault(FaultCauseKind::TooManyLinks)};
            std::vector<std::string> further = pathParts(next.LinkText);
            // An absolute link starts again from the root. A relative one goes on from the folder
            // that holds the link, which at still names.
            if (!next.LinkText.empty() && next.LinkText.front() == '/')
                at = world_.root();
            // The link's parts are pushed last first so that they come off before the rest of the
            // path: with c still to go and a link to "x/y", the order taken is x, y, c.
            for (auto each = further.rbegin(); each != further.rend(); ++each)
                parts.push_back(*each);
            continue;
        }
        // Something does bear the name, so the fault does not say missing: a caller must not think
        // the name is free.
        if (next.Kind != NodeKind::Folder)
            return {{}, fault(FaultCauseKind::NotFound)};
        at = next.Id;
    }
    return openFolderNode(at, text);
}

// Takes a single step from an open folder, so a renamed path above it does not matter. name is one
// name and is not split at slashes.
DiskResult<OpenFolder> SimulatedDisk::openFolderAt(DiskHandle folder, std::string_view name) {
    if (std::optional<DiskFault> given = step("openFolderAt", name))
        return {{}, given};
    const Handle* from = handle(folder, HandleKind::Folder);
    if (from == nullptr)
        return {{}, fault(FaultCauseKind::Other)};
    const Node& here = world_.at(from->Node);
    if (!may(here, 1))
        return {{}, fault(FaultCauseKind::NoAccess)};
    if (name == ".")
        return openFolderNode(here.Id, from->Label);
    if (name == "..")
        return openFolderNode(here.Parent, from->Label + "/..");
    const auto found = here.Entries.find(std::string(name));
    if (found == here.Entries.end())
        return {{}, fault(FaultCauseKind::NotFound, true)};
    const Node& next = world_.at(found->second);
    if (next.Kind == NodeKind::Link)
        return {{}, fault(FaultCauseKind::TooManyLinks)}; // O_NOFOLLOW: ELOOP
    if (next.Kind != NodeKind::Folder)
        return {{}, fault(FaultCauseKind::NotFound)}; // ENOTDIR
    return openFolderNode(next.Id, from->Label + "/" + std::string(name));
}

DiskResult<OpenFolder> SimulatedDisk::openRoot() {
    if (std::optional<DiskFault> given = step("openRoot", {}))
        return {{}, given};
    return openFolderNode(world_.root(), "/");
}

// An injected kill here does not throw, so this can run in a destructor. Lock handles are left
// alone: they must go through unlock, or the world would keep the lock with no handle left to free
// it.
void SimulatedDisk::close(DiskHandle number) {
    (void)step("close", label(number), false);
    if (dead_)
        return;
    const auto found = handles_.find(number);
    if (found != handles_.end() && found->second.Kind != HandleKind::Lock)
        handles_.erase(found);
}

// Describes the thing under the name itself, a link included, and needs only search permission on
// the folder, not read permission on the thing.
DiskResult<NodeInfo> SimulatedDisk::lookAt(DiskHandle folder, std::string_view name) {
    if (std::optional<DiskFault> given = step("lookAt", name))
        return {{}, given};
    const Handle* from = handle(folder, HandleKind::Folder);
    if (from == nullptr)
        return {{}, fault(FaultCauseKind::Other)};
    const Node& here = world_.at(from->Node);
    if (!may(here, 1))
        return {{}, fault(FaultCauseKind::NoAccess)};
    if (name == ".")
        return {infoOf(here), std::nullopt};
    if (name == "..")
        return {infoOf(world_.at(here.Parent)), std::nullopt};
    const auto found = here.Entries.find(std::string(name));
    if (found == here.Entries.end())
        return {{}, fault(FaultCauseKind::FileMissing, true)};
    return {infoOf(world_.at(found->second)), std::nullopt};
}

// Takes a handle of any kind and asks about the node, not the name, so it still answers for a file
// that has since been renamed or removed.
DiskResult<NodeInfo> SimulatedDisk::lookAtOpen(DiskHandle number) {
    if (std::optional<DiskFault> given = step("lookAtOpen", label(number)))
        return {{}, given};
    const auto found = handles_.find(number);
    if (found == handles_.end())
        return {{}, fault(FaultCauseKind::Other)};
    return {infoOf(world_.at(found->second.Node)), std::nullopt};
}

DiskResult<std::string> SimulatedDisk::readLink(DiskHandle folder, std::string_view name) {
    if (std::optional<DiskFault> given = step("readLink", name))
        return {{}, given};
    const Handle* from = handle(folder, HandleKind::Folder);
    if (from == nullptr)
        return {{}, fault(FaultCauseKind::Other)};
    const Node& here = world_.at(from->Node);
    if (!may(here, 1))
        return {{}, fault(FaultCauseKind::NoAccess)};
    const auto found = here.Entries.find(std::string(name));
    if (found == here.Entries.end())
        return {{}, fault(FaultCauseKind::FileMissing, true)};
    const Node& link = world_.at(found->second);
    if (link.Kind != NodeKind::Link)
        return {{}, fault(FaultCauseKind::InvalidName)}; // EINVAL
    return {link.LinkText, std::nullopt};
}

DiskResult<std::vector<std::string>> SimulatedDisk::list(DiskHandle folder) {
    if (std::optional<DiskFault> given = step("list", label(folder)))
        return {{}, given};
    const Handle* from = handle(folder, HandleKind::Folder);
    if (from == nullptr)
        return {{}, fault(FaultCauseKind::Other)};
    const Node& here = world_.at(from->Node);
    // The folder must have been readable when it was opened and must still be readable now.
    if (!from->Readable || !may(here, 4))
        return {{}, fault(FaultCauseKind::NoAccess)};
    std::vector<std::string> names;
    for (const auto& [name, id] : here.Entries)
        names.push_back(name);
    return {std::move(names), std::nullopt};
}

// Asks in advance what the rename alone would not tell. Renaming needs write access to the folder
// only, so without the WriteProtected answer here a read-only file could be replaced without a
// word.
std::optional<DiskFault> SimulatedDisk::mayReplace(DiskHandle folder, std::string_view name,
                                                   bool exists) {
    if (std::optional<DiskFault> given = step("mayReplace", name))
        return given;
    const Handle* from = handle(folder, HandleKind::Folder);
    if (from == nullptr)
        return fault(FaultCauseKind::Other);
    const Node& here = world_.at(from->Node);
    if (here.Immutable)
        return fault(FaultCauseKind::Immutable);
    if (here.AppendOnly && exists)
        return fault(FaultCauseKind::AppendOnly);
    // With no old file, the flags and mode of one cannot stand in the way; the folder's Immutable
    // flag has already been checked, as it bars new names too.
    if (!exists)
        return std::nullopt;
    const auto found = here.Entries.find(std::string(name));
    // The old file has gone since the caller looked, so there is nothing left to protect.
    if (found == here.Entries.end())
        return std::nullopt;
    const Node& old = world_.at(found->second);
    if (old.Immutable)
        return fault(FaultCauseKind::Immutable);
    if (old.AppendOnly)
        return fault(FaultCauseKind::AppendOnly);
    if (old.Kind == NodeKind::File && !may(old, 2))
        return fault(FaultCauseKind::WriteProtected);
    return std::nullopt;
}

// Makes only new files: a name already taken is refused whatever it leads to, even a dangling
// link. The name goes into the present entries alone, so a power cut takes it away unless
// syncFolder has run.
DiskResult<DiskHandle> SimulatedDisk::createFile(DiskHandle folder, std::string_view name,
                                                 const NewFile& how) {
    if (std::optional<DiskFault> given = step("createFile", name))
        return {NoDiskHandle, given};
    const Handle* from = handle(folder, HandleKind::Folder);
    if (from == nullptr)
        return {NoDiskHandle, fault(FaultCauseKind::Other)};
    const Number folderId = from->Node;
    Node& here = world_.at(folderId);
    if (!may(here, 1))
        return {NoDiskHandle, fault(FaultCauseKind::NoAccess)};
    if (here.Entries.count(std::string(name)) != 0)
        return {NoDiskHandle, fault(FaultCauseKind::AlreadyExists)};
    if (std::optional<DiskFault> refused = mayChangeName(here, nullptr))
        return {NoDiskHandle, refused};
    // A mode that is given is used exactly, without the umask. Otherwise 0666 less the umask
    // applies: with umask 0022 the file gets 0644.
    const Number id =
        world_.newNode(NodeKind::File, user_, how.Mode ? (*how.Mode & 07777) : (0666 & ~umask_));
    Node& made = world_.at(id);
    // The folder's default access list is passed on only when the caller left the mode open, so it
    // cannot widen a mode that was asked for.
    if (!how.Mode)
        made.AccessList = world_.at(folderId).DefaultAccessList;
    Node& into = world_.at(folderId);
    into.Entries[std::string(name)] = id;
    world_.touch(into);
    // The handle may write whatever the file's mode says, as with a file the system has just
    // created, so a file made with mode 0400 can still be filled through it.
    return {open(Handle{HandleKind::File, id, false, true, std::string(name)}), std::nullopt};
}

std::optional<DiskFault> SimulatedDisk::copyAttributes(DiskHandle folder, std::string_view oldName,
                                                       DiskHandle file) {
    if (std::optional<DiskFault> given = step("copyAttributes", oldName))
        return given;
    const Handle* from = handle(folder, HandleKind::Folder);
    const Handle* to = handle(file, HandleKind::File);
    if (from == nullptr || to == nullptr)
        return fault(FaultCauseKind::Other);
    const Node& here = world_.at(from->Node);
    const auto found = here.Entries.find(std::string(oldName));
    if (found == here.Entries.end())
        return fault(FaultCauseKind::FileMissing, true);
    const Node& old = world_.at(found->second);
    Node& made = world_.at(to->Node);
    // Only root may give a file away. For anyone else the new file stays their own, even where the
    // old one belonged to another.
    if (isRoot(user_))
        made.Owner = old.Owner;
    made.Mode = old.Mode & 07777;
    made.AccessList = old.AccessList;
    world_.touch(made);
    return std::nullopt;
}

std::optional<DiskFault> SimulatedDisk::writeAt(DiskHandle file, std::uint64_t offset,
                                                std::string_view bytes) {
    if (std::optional<DiskFault> given = step("writeAt", label(file)))
        return given;
    const Handle* to = handle(file, HandleKind::File);
    if (to == nullptr || !to->Writable)
        return fault(FaultCauseKind::Other);
    Node& made = world_.at(to->Node);
    if (made.Immutable || made.AppendOnly)
        return fault(FaultCauseKind::NoAccess);
    // Writing past the end fills the gap with zero bytes: two bytes at offset 5 of a 3-byte file
    // make it 7 long, with zeros at 3 and 4. Without this, replace would throw for an offset
    // beyond the end. Bytes after the written part are kept.
    if (made.Bytes.size() < offset + bytes.size())
        made.Bytes.resize(offset + bytes.size(), '\0');
    made.Bytes.replace(offset, bytes.size(), bytes);
    world_.touch(made);
    return std::nullopt;
}

// Only a hint: it takes time and shows in the trace, but makes nothing lasting. That needs
// syncFile.
void SimulatedDisk::startWriteBack(DiskHandle file) { (void)step("startWriteBack", label(file)); }

std::optional<DiskFault> SimulatedDisk::syncFile(DiskHandle file) {
    if (std::optional<DiskFault> given = step("syncFile", label(file)))
        return given;
    const Handle* to = handle(file, HandleKind::File);
    if (to == nullptr)
        return fault(FaultCauseKind::Other);
    Node& made = world_.at(to->Node);
    // Makes the bytes last, but not the name that leads to them; syncFolder does that.
    made.SyncedBytes = made.Bytes;
    return std::nullopt;
}

// A fault here can mean the bytes did not reach the disk, yet the handle is gone all the same, so
// the caller must not close it again.
std::optional<DiskFault> SimulatedDisk::closeFile(DiskHandle file) {
    std::optional<DiskFault> given = step("closeFile", label(file), false);
    if (dead_)
        return given;
    // The handle goes whatever the answer, as close(2) lets go of its descriptor.
    handles_.erase(file);
    return given;
}

std::optional<DiskFault> SimulatedDisk::syncFolder(DiskHandle folder) {
    if (std::optional<DiskFault> given = step("syncFolder", label(folder)))
        return given;
    const Handle* from = handle(folder, HandleKind::Folder);
    if (from == nullptr || !from->Readable)
        return fault(FaultCauseKind::Other); // EBADF: a folder opened only to name things in
    Node& here = world_.at(from->Node);
    // Makes every creation, rename and removal in this one folder last. The bytes of the files in
    // it and the entries of folders below are untouched.
    here.SyncedEntries = here.Entries;
    return std::nullopt;
}

DiskResult<Disk::Reading> SimulatedDisk::readFile(DiskHandle folder, std::string_view name,
                                                  std::size_t bound, std::string room) {
    DiskResult<Reading> result;
    result.Got.Bytes = std::move(room);
    // The caller's string is taken over for its storage and emptied at once, so a failed read
    // never hands back bytes from an earlier one.
    result.Got.Bytes.clear();
    if (std::optional<DiskFault> given = step("readFile", name)) {
        result.Fault = given;
        return result;
    }
    const Handle* from = handle(folder, HandleKind::Folder);
    if (from == nullptr) {
        result.Fault = fault(FaultCauseKind::Other);
        return result;
    }
    const Node& here = world_.at(from->Node);
    const auto found = here.Entries.find(std::string(name));
    // Permission is judged before the name, so a user who may not search the folder does not learn
    // whether the name is there.
    if (!may(here, 1))
        result.Fault = fault(FaultCauseKind::NoAccess);
    else if (found == here.Entries.end())
        result.Fault = fault(FaultCauseKind::FileMissing, true);
    if (result.Fault)
        return result;
    const Node& file = world_.at(found->second);
    if (file.Kind == NodeKind::Folder)
        result.Fault = fault(FaultCauseKind::FolderInTheWay);
    else if (file.Kind == NodeKind::Link)
        result.Fault = fault(FaultCauseKind::TooManyLinks); // O_NOFOLLOW: ELOOP
    else if (file.Kind != NodeKind::File)
        result.Fault = fault(FaultCauseKind::NotARegularFile);
    else if (!may(file, 4))
        result.Fault = fault(FaultCauseKind::NoAccess);
    if (result.Fault)
        return result;
    // With a bound of 4, a file holding "abcdef" gives "abcd" and Cut true; with a bound of 6 it
    // gives everything and Cut false. Info still tells the full size in both cases.
    result.Got.Bytes.assign(file.Bytes, 0, std::min(bound, file.Bytes.size()));
    result.Got.Cut = file.Bytes.size() > bound;
    result.Got.Info = infoOf(file);
    return result;
}

// Renames within one folder, so no Parent needs changing. Every check comes before the first
// change, so a refusal leaves both names as they were.
std::optional<DiskFault> SimulatedDisk::replace(DiskHandle folder, std::string_view from,
                                                std::string_view to) {
    if (std::optional<DiskFault> given =
            step("replace", std::string(from) + " -> " + std::string(to)))
        return given;
    const Handle* in = handle(folder, HandleKind::Folder);
    if (in == nullptr)
        return fault(FaultCauseKind::Other);
    Node& here = world_.at(in->Node);
    const auto source = here.Entries.find(std::string(from));
    if (!may(here, 1))
        return fault(FaultCauseKind::NoAccess);
    if (source == here.Entries.end())
        return fault(FaultCauseKind::FileMissing, true);
    const Number moving = source->second;
    if (std::optional<DiskFault> refused = mayChangeName(here, &world_.at(moving)))
        return refused;
    const auto target = here.Entries.find(std::string(to));
    if (target != here.Entries.end()) {
        if (target->second == moving)
            return std::nullopt; // the same file under both names: rename(2) does nothing
        const Node& old = world_.at(target->second);
        if (old.Kind == NodeKind::Folder && world_.at(moving).Kind != NodeKind::Folder)
            return fault(FaultCauseKind::FolderInTheWay);
        if (old.Kind == NodeKind::Folder && !old.Entries.empty())
            return fault(FaultCauseKind::Other); // ENOTEMPTY
        if (old.Kind != NodeKind::Folder && world_.at(moving).Kind == NodeKind::Folder)
            return fault(FaultCauseKind::NotFound); // ENOTDIR
        // Taking over a name also removes the thing that had it, so the old node has to pass the
        // rules as well, such as the sticky one.
        if (std::optional<DiskFault> refused = mayChangeName(here, &old))
            return refused;
    }
    // Both entries change within one call, so no other process sees the target name missing. The
    // replaced node stays in nodes_ and can still be reached through handles open on it. Until
    // syncFolder runs, a power cut brings the old names back.
    here.Entries.erase(std::string(from));
    here.Entries[std::string(to)] = moving;
    world_.touch(here);
    world_.touch(world_.at(moving));
    return std::nullopt;
}

// An injected kill gives a fault here instead of throwing, so this can be used to clean up while
// another exception is on its way.
std::optional<DiskFault> SimulatedDisk::remove(DiskHandle folder, std::string_view name) {
    if (std::optional<DiskFault> given = step("remove", name, false))
        return given;
    // An Actor may have killed this very process, and step then returns no fault of its own.
    if (dead_)
        return fault(FaultCauseKind::InputOutput);
    const Handle* in = handle(folder, HandleKind::Folder);
    if (in == nullptr)
        return fault(FaultCauseKind::Other);
    Node& here = world_.at(in->Node);
    const auto found = here.Entries.find(std::string(name));
    if (!may(here, 1))
        return fault(FaultCauseKind::NoAccess);
    if (found == here.Entries.end())
        return fault(FaultCauseKind::FileMissing, true);
    const Node& gone = world_.at(found->second);
    if (gone.Kind == NodeKind::Folder)
        return fault(FaultCauseKind::FolderInTheWay); // EISDIR: unlinkat without AT_REMOVEDIR
    if (std::optional<DiskFault> refused = mayChangeName(here, &gone))
        return refused;
    here.Entries.erase(found);
    world_.touch(here);
    return std::nullopt;
}

// Busy and InUse are the causes that may go away by waiting; the rest, DiskFull among them, count
// as lasting.
bool SimulatedDisk::passing(const DiskFault& given) {
    (void)step("passing", {});
    return given.Cause.Kind == FaultCauseKind::Busy || given.Cause.Kind == FaultCauseKind::InUse;
}

// Keeps hold of the thing, not its name: after a replace the handle still leads to the old node.
// It is a help and not a must, so any trouble gives NoDiskHandle without a cause. The handle
// serves lookAtOpen but neither reads nor writes.
DiskHandle SimulatedDisk::hold(DiskHandle folder, std::string_view name) {
    if (step("hold", name))
        return NoDiskHandle;
    const Handle* in = handle(folder, HandleKind::Folder);
    if (in == nullptr)
        return NoDiskHandle;
    const Node& here = world_.at(in->Node);
    const auto found = here.Entries.find(std::string(name));
    if (!may(here, 1) || found == here.Entries.end())
        return NoDiskHandle;
    return open(Handle{HandleKind::Held, found->second, false, false, std::string(name)});
}

// Here the handles go at once. Unlike close it does not look at their kind, so a lock handle must
// be given to unlock instead.
void SimulatedDisk::closeLater(std::vector<DiskHandle> handles) {
    (void)step("closeLater", {});
    if (dead_)
        return;
    for (const DiskHandle each : handles)
        handles_.erase(each);
}

// The lock lives in a lock file, as the platforms keep it: only a user who may write the folder
// can make it, or open it for writing where another made it.
LockTry SimulatedDisk::tryLock(DiskHandle folder) {
    LockTry taking;
    if (std::optional<DiskFault> given = step("tryLock", label(folder))) {
        taking.Fault = given;
        return taking;
    }
    const Handle* in = handle(folder, HandleKind::Folder);
    if (in == nullptr) {
        taking.Fault = fault(FaultCauseKind::Other);
        return taking;
    }
    const Number folderId = in->Node;
    Node& here = world_.at(folderId);
    // A folder on a file system without locks, one whose flags would keep the lock file from
    // going again, or one where this user may neither make the lock file nor open the one there
    // for writing (EACCES) has no lock, and the save goes on.
    if (!mayLock(world_, here, user_))
        return taking;
    const std::string name(LockFileName);
    auto found = here.Entries.find(name);
    Number lockFile = 0;
    if (found == here.Entries.end()) {
        // Whoever may write the folder must be able to open the lock file, so its mode follows the
        // folder's: 0755 gives 0600, 0775 gives 0660 and 0777 gives 0666.
        std::uint32_t mode = 0600;
        if ((here.Mode & 0020) != 0)
            mode |= 0060;
        if ((here.Mode & 0002) != 0)
            mode |= 0006;
        lockFile = world_.newNode(NodeKind::File, user_, mode);
        Node& into = world_.at(folderId);
        into.Entries[name] = lockFile;
        world_.touch(into);
    } else {
        const Node& existing = world_.at(found->second);
        if (existing.Kind == NodeKind::Folder) {
            taking.Fault = fault(FaultCauseKind::FolderInTheWay);
            return taking;
        }
        if (existing.Kind == NodeKind::Link) {
            taking.Fault = fault(FaultCauseKind::LinkNotFollowed);
            return taking;
        }
        if (existing.Kind != NodeKind::File) {
            taking.Fault = fault(FaultCauseKind::NotARegularFile);
            return taking;
        }
        lockFile = existing.Id;
    }
    const auto holder = world_.Locks.find(lockFile);
    // Only another process's hold counts as taken. A file with no entry in Locks was left by a
    // holder that died, and it is taken over.
    if (holder != world_.Locks.end() && holder->second != process_.Pid) {
        taking.Taken = true;
        return taking;
    }
    world_.Locks[lockFile] = process_.Pid;
    taking.Lock = open(Handle{HandleKind::Lock, lockFile, false, true, name});
    // Remembered by node number, so unlock finds the folder even after the caller has closed the
    // folder's handle.
    lockFolders_[taking.Lock] = folderId;
    return taking;
}

void SimulatedDisk::unlock(DiskHandle lock) {
    (void)step("unlock", {}, false);
    if (dead_)
        return;
    const Handle* held = handle(lock, HandleKind::Lock);
    if (held == nullptr)
        return;
    const Number lockFile = held->Node;
    // The holder removes the name while it still holds the lock, if the name is still its file.
    const auto folder = lockFolders_.find(lock);
    if (folder != lockFolders_.end()) {
        Node& here = world_.at(folder->second);
        const auto found = here.Entries.find(std::string(LockFileName));
        // If the name has gone or now leads to another file, it is not this holder's to remove.
        if (found != here.Entries.end() && found->second == lockFile &&
            !mayChangeName(here, &world_.at(lockFile))) {
            here.Entries.erase(found);
            world_.touch(here);
        }
        // The name goes before the lock is let go. The other way round, another process could lock
        // this file and then lose its name, and a third would make a new lock file and hold a lock
        // beside it.
        lockFolders_.erase(folder);
    }
    const auto holder = world_.Locks.find(lockFile);
    if (holder != world_.Locks.end() && holder->second == process_.Pid)
        world_.Locks.erase(holder);
    handles_.erase(lock);
}

std::chrono::steady_clock::time_point SimulatedDisk::now() {
    (void)step("now", {});
    // Simulated time moves only with calls, pauses and process starts, so tests of deadlines give
    // the same result on each run and need no real waiting.
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(world_.clock()));
}

void SimulatedDisk::pause(std::chrono::milliseconds length) {
    (void)step("pause", {});
    // Adds to what step has already added: a pause of 5 ms moves the clock by 5,001,000
    // nanoseconds in all.
    world_.advance(std::chrono::nanoseconds(length).count());
}

} // namespace quorbel::test
