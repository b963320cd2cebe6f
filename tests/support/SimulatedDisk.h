// A disk held in memory, on which the program's one save runs unchanged: any call can fail with
// what the real call could give, the process can be killed or the power cut before any call,
// and another process or user can act between any two. Several processes (one SimulatedDisk
// each) share one world, so that two windows, a virus scanner and another user can all meet in
// one folder, and nothing waits on a real clock.
//
// What outlasts a power cut is what a real disk keeps: a file's bytes once the file was synced,
// a name made, replaced or removed in a folder once that folder was synced. Everything else goes
// back to what was last synced.
#pragma once

#include "saving/Disk.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel::test {

// Thrown out of the save where the schedule kills its process or cuts the power. A call made
// while a destructor cleans up (close, closeFile, remove, unlock) cannot throw: there the
// process dies all the same, and every later call of it does nothing, so a dead process never
// tidies up after itself. SimulatedDisk::killed() tells either way.
struct ProcessKilled {
    bool PowerCut = false;
};

inline constexpr std::string_view RootUser = "0";

class SimulatedWorld {
public:
    using Number = std::uint64_t;

    struct Node {
        NodeKind Kind = NodeKind::Other;
        Number Id = 0;
        UserId Owner;
        std::uint32_t Mode = 0;
        std::int64_t Changed = 0;
        std::string Bytes;                           // a file's bytes now
        std::string SyncedBytes;                     // what a power cut leaves of them
        std::map<std::string, Number> Entries;       // a folder's names now
        std::map<std::string, Number> SyncedEntries; // what a power cut leaves of them
        Number Parent = 0;                           // a folder's, for ".."
        std::string LinkText;
        std::string AccessList;        // a file's access list, carried whole or not at all
        std::string DefaultAccessList; // a folder's, given to new files made without a mode
        bool Immutable = false;
        bool AppendOnly = false;
        bool Lockable = true; // a folder on a file system that has locks
    };

    // What one name is, as a test compares the world before and after.
    struct View {
        NodeKind Kind = NodeKind::Other;
        Number Id = 0;
        UserId Owner;
        std::uint32_t Mode = 0;
        std::string Content; // a file's bytes, a link's text
        std::string AccessList;
        friend bool operator==(const View&, const View&) = default;
    };

    SimulatedWorld();

    // ---- Making the world, durable at once (as if made long ago). Paths are absolute, and
    // only their last part may be a link.
    Number makeFolder(std::string_view path, const UserId& owner, std::uint32_t mode);
    Number makeFile(std::string_view path, const UserId& owner, std::uint32_t mode,
                    std::string_view bytes);
    Number makeLink(std::string_view path, const UserId& owner, std::string_view text);
    Number makeOther(std::string_view path, const UserId& owner, std::uint32_t mode);
    void removeName(std::string_view path); // at once and durably: a user's or a scanner's rm
    Node& node(std::string_view path);      // the thing with the name itself, never followed
    Node* find(std::string_view path);
    const Node* find(std::string_view path) const;
    void syncEverything();

    // ---- Looking at it
    // Every name under path, the path's own included, links not followed.
    std::map<std::string, View> snapshot(std::string_view path = "/") const;
    std::optional<std::string> bytesOf(std::string_view path) const;
    std::vector<std::string> namesIn(std::string_view folder) const;

    // ---- What happens to it
    // Every file and folder goes back to what was last synced; every process is gone, and the
    // machine has booted again.
    void cutPower();
    std::string machine() const { return "sim/boot" + std::to_string(boot_); }
    std::int64_t clock() const { return clock_; }
    void advance(std::int64_t nanoseconds) { clock_ += nanoseconds; }

    // ---- Used by SimulatedDisk
    struct Process {
        std::uint64_t Pid = 0;
        std::uint64_t Started = 0;
        std::string Machine;
    };
    Process startProcess();
    void endProcess(const Process& process);
    bool running(std::uint64_t pid, std::uint64_t started, std::string_view machine) const;
    std::uint64_t boots() const { return boot_; }
    Node& at(Number id) { return nodes_.at(id); }
    const Node& at(Number id) const { return nodes_.at(id); }
    Number root() const { return 1; }
    Number newNode(NodeKind kind, const UserId& owner, std::uint32_t mode);
    void touch(Node& node) { node.Changed = ++clock_; }
    // The lock files' holders: lock file node -> pid.
    std::map<Number, std::uint64_t> Locks;
    // The users' login names, where they have one.
    std::map<UserId, std::string> UserNames;

private:
    Number place(std::string_view path, std::string& name) const; // the folder and last name
    void walk(Number id, const std::string& path, std::map<std::string, View>& into) const;

    std::map<Number, Node> nodes_;
    Number next_ = 2;
    std::uint64_t boot_ = 1;
    std::uint64_t nextPid_ = 100;
    std::int64_t clock_ = 1'000'000'000;
    std::map<std::uint64_t, std::uint64_t> running_; // pid -> start, of this boot
};

// What the schedule does at one of a process's calls.
enum class InjectionKind {
    Fail,     // the call fails with Cause
    Kill,     // the process is killed before the call
    PowerCut, // the power goes before the call
    Act,      // another actor acts before the call, which then goes on
};

struct Injection {
    std::uint64_t At = 0; // the call's number, counted from 0 over every Disk call
    InjectionKind Kind = InjectionKind::Fail;
    DiskFault Fault{};
    std::function<void()> Actor{};
    // Where set, the first call it holds for instead of At: a call's name and what it names
    // (a file's name, "from -> to" for a replace, a folder's path).
    std::function<bool(std::string_view call, std::string_view detail)> When{};
    bool Done = false;
};

// The faults a call of that name can give, as the real calls give them.
std::vector<DiskFault> faultsOfCall(std::string_view call);

// Whether user could take the lock of folder now, as a disk's tryLock decides it: the folder's
// file system has locks, its flags would let the lock file go again, the user may search it,
// and may make the lock file there or open the one there (another user's, perhaps) for
// writing. Anything else at the lock's name is a fault, not a folder without a lock.
bool mayLock(const SimulatedWorld& world, const SimulatedWorld::Node& folder, const UserId& user);

class SimulatedDisk final : public Disk {
public:
    SimulatedDisk(SimulatedWorld& world, UserId user, std::uint32_t umask = 022);
    ~SimulatedDisk() override;

    void schedule(Injection injection) { schedule_.push_back(std::move(injection)); }
    std::uint64_t calls() const { return calls_; }
    // The name of every call so far, in order.
    const std::vector<std::string>& trace() const { return trace_; }
    // What each of those calls named.
    const std::vector<std::string>& details() const { return details_; }
    bool killed() const { return dead_; }
    bool powerWasCut() const { return cut_; }
    // Ends the process as a kill does, from outside.
    void kill();

    WriterId self() override;
    bool privileged() override;
    WriterState stateOf(const WriterId& writer) override;
    std::string userName(const UserId& user) override;
    DiskResult<OpenFolder> openFolder(const std::filesystem::path& path) override;
    DiskResult<OpenFolder> openFolderAt(DiskHandle folder, std::string_view name) override;
    DiskResult<OpenFolder> openRoot() override;
    void close(DiskHandle handle) override;
    DiskResult<NodeInfo> lookAt(DiskHandle folder, std::string_view name) override;
    DiskResult<NodeInfo> lookAtOpen(DiskHandle handle) override;
    DiskResult<std::string> readLink(DiskHandle folder, std::string_view name) override;
    DiskResult<std::vector<std::string>> list(DiskHandle folder) override;
    std::optional<DiskFault> mayReplace(DiskHandle folder, std::string_view name,
                                        bool exists) override;
    DiskResult<DiskHandle> createFile(DiskHandle folder, std::string_view name,
                                      const NewFile& how) override;
    std::optional<DiskFault> copyAttributes(DiskHandle folder, std::string_view oldName,
                                            DiskHandle file) override;
    std::optional<DiskFault> writeAt(DiskHandle file, std::uint64_t offset,
                                     std::string_view bytes) override;
    void startWriteBack(DiskHandle file) override;
    std::optional<DiskFault> syncFile(DiskHandle file) override;
    std::optional<DiskFault> closeFile(DiskHandle file) override;
    std::optional<DiskFault> syncFolder(DiskHandle folder) override;
    DiskResult<Reading> readFile(DiskHandle folder, std::string_view name, std::size_t bound,
                                 std::string room) override;
    std::optional<DiskFault> replace(DiskHandle folder, std::string_view from,
                                     std::string_view to) override;
    std::optional<DiskFault> remove(DiskHandle folder, std::string_view name) override;
    bool passing(const DiskFault& fault) override;
    DiskHandle hold(DiskHandle folder, std::string_view name) override;
    void closeLater(std::vector<DiskHandle> handles) override;
    LockTry tryLock(DiskHandle folder) override;
    void unlock(DiskHandle lock) override;
    std::chrono::steady_clock::time_point now() override;
    void pause(std::chrono::milliseconds length) override;

private:
    enum class HandleKind { Folder, File, Lock, Held };
    struct Handle {
        HandleKind Kind;
        SimulatedWorld::Number Node;
        bool Readable = false; // a folder opened for reading
        bool Writable = false; // a file made by this process
        std::string Label;     // what it was opened as, for the trace
    };
    using Number = SimulatedWorld::Number;

    // Counts the call and does what the schedule says there: the fault to give, if any.
    // mayThrow is false for the calls a destructor makes.
    std::optional<DiskFault> step(const char* call, std::string_view detail, bool mayThrow = true);
    std::string label(DiskHandle number) const;
    void die(bool powerCut);
    bool may(const SimulatedWorld::Node& node, std::uint32_t bit) const;
    const Handle* handle(DiskHandle number, HandleKind kind) const;
    DiskHandle open(Handle handle);
    NodeInfo infoOf(const SimulatedWorld::Node& node) const;
    std::optional<DiskFault> mayChangeName(const SimulatedWorld::Node& folder,
                                           const SimulatedWorld::Node* node) const;
    DiskResult<OpenFolder> openFolderNode(Number id, std::string label);

    SimulatedWorld& world_;
    UserId user_;
    std::uint32_t umask_;
    SimulatedWorld::Process process_;
    std::vector<Injection> schedule_;
    std::uint64_t calls_ = 0;
    std::vector<std::string> trace_;
    std::vector<std::string> details_;
    std::map<DiskHandle, Handle> handles_;
    std::map<DiskHandle, Number> lockFolders_; // each lock's folder
    DiskHandle nextHandle_ = 3;
    bool dead_ = false;
    bool cut_ = false;
};

// The lock file the writers' lock lives in, as every platform's disk names it.
inline constexpr std::string_view LockFileName = ".Quorbel_l\xc3\xa5s";

} // namespace quorbel::test
