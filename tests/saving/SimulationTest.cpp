// The save, its recovery and the reading of a set, run on the simulated disk: first what the disk
// itself promises (the rules a real disk keeps, so that what the save survives here it survives
// there), then every fault, kill, power cut and second actor at every call of a save, and pairs
// of them at random.
#include "SimulatedDisk.h"

#include "saving/CommitRecord.h"
#include "saving/FileSet.h"
#include "saving/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace quorbel::test {
namespace {

const UserId U = "1000";
} // namespace

void PrintTo(const SimulatedWorld::View& view, std::ostream* out) {
    *out << "{kind " << static_cast<int>(view.Kind) << ", node " << view.Id << ", owner "
         << view.Owner << ", mode " << std::oct << view.Mode << std::dec << ", "
         << view.Content.size() << " bytes}";
}

namespace {
const UserId Other = "1001";
const UserId Root{RootUser};

// ---- The disk itself

struct DiskFixture : ::testing::Test {
    SimulatedWorld world;
    void SetUp() override {
        world.makeFolder("/home", Root, 0755);
        world.makeFolder("/home/u", U, 0755);
        world.makeFolder("/tmp", Root, 01777);
    }
    DiskHandle folder(SimulatedDisk& disk, const char* path) {
        const DiskResult<OpenFolder> opened = disk.openFolder(path);
        EXPECT_TRUE(opened.ok()) << path;
        return opened.Got.Handle;
    }
    DiskHandle made(SimulatedDisk& disk, DiskHandle in, const char* name, std::string_view bytes,
                    std::optional<std::uint32_t> mode = 0644) {
        const DiskResult<DiskHandle> file = disk.createFile(in, name, NewFile{mode, false});
        EXPECT_TRUE(file.ok()) << name;
        EXPECT_FALSE(disk.writeAt(file.Got, 0, bytes));
        return file.Got;
    }
};

// Which of a new file's steps outlast a power cut: its bytes only once synced, its name only
// once its folder was.
TEST_F(DiskFixture, APowerCutKeepsOnlyWhatWasSynced) {
    struct Case {
        bool SyncFile;
        bool SyncFolder;
        std::optional<std::string> After;
    } cases[] = {
        {false, false, std::nullopt},
        {true, false, std::nullopt},
        {false, true, std::string()},
        {true, true, std::string("rader")},
    };
    for (const Case& c : cases) {
        SimulatedWorld fresh;
        fresh.makeFolder("/w", U, 0755);
        SimulatedDisk disk(fresh, U);
        const DiskHandle w = disk.openFolder("/w").Got.Handle;
        const DiskHandle file = disk.createFile(w, "f", NewFile{0644, false}).Got;
        ASSERT_FALSE(disk.writeAt(file, 0, "rader"));
        if (c.SyncFile) {
            ASSERT_FALSE(disk.syncFile(file));
        }
        if (c.SyncFolder) {
            ASSERT_FALSE(disk.syncFolder(w));
        }
        EXPECT_EQ(fresh.bytesOf("/w/f"), std::optional<std::string>("rader"));
        fresh.cutPower();
        EXPECT_EQ(fresh.bytesOf("/w/f"), c.After)
            << "file synced " << c.SyncFile << ", folder synced " << c.SyncFolder;
    }
}

TEST_F(DiskFixture, ARenameOrRemovalLastsOnlyOnceItsFolderIsSynced) {
    world.makeFile("/home/u/old", U, 0644, "gammal");
    world.makeFile("/home/u/new", U, 0644, "ny");
    SimulatedDisk disk(world, U);
    const DiskHandle u = folder(disk, "/home/u");
    ASSERT_FALSE(disk.replace(u, "new", "old"));
    EXPECT_EQ(world.bytesOf("/home/u/old"), std::optional<std::string>("ny"));
    world.cutPower();
    EXPECT_EQ(world.bytesOf("/home/u/old"), std::optional<std::string>("gammal"));
    EXPECT_EQ(world.bytesOf("/home/u/new"), std::optional<std::string>("ny"));

    SimulatedDisk after(world, U);
    const DiskHandle again = folder(after, "/home/u");
    ASSERT_FALSE(after.replace(again, "new", "old"));
    ASSERT_FALSE(after.remove(again, "old"));
    ASSERT_FALSE(after.syncFolder(again));
    world.cutPower();
    EXPECT_EQ(world.namesIn("/home/u"), std::vector<std::string>{});
}

TEST_F(DiskFixture, AKilledProcessLeavesEverythingButLosesItsLocksAndIsGone) {
    SimulatedDisk killed(world, U);
    const DiskHandle u = folder(killed, "/home/u");
    made(killed, u, "halv", "skrivet");
    const LockTry lock = killed.tryLock(u);
    ASSERT_NE(lock.Lock, NoDiskHandle);
    const WriterId writer = killed.self();

    SimulatedDisk other(world, U);
    const DiskHandle seen = folder(other, "/home/u");
    EXPECT_TRUE(other.tryLock(seen).Taken);
    EXPECT_EQ(other.stateOf(writer), WriterState::Running);

    killed.schedule({killed.calls(), InjectionKind::Kill});
    EXPECT_THROW((void)killed.list(u), ProcessKilled);
    EXPECT_TRUE(killed.killed());
    // Whatever a dead process's destructors would still do has no effect.
    EXPECT_TRUE(killed.remove(u, "halv"));
    EXPECT_EQ(world.bytesOf("/home/u/halv"), std::optional<std::string>("skrivet"));
    EXPECT_EQ(other.stateOf(writer), WriterState::Gone);
    const LockTry taken = other.tryLock(seen);
    EXPECT_FALSE(taken.Taken);
    EXPECT_NE(taken.Lock, NoDiskHandle);
}

TEST_F(DiskFixture, APowerCutThrownAtItsCallRevertsTheWorldAndEndsEveryProcess) {
    SimulatedDisk disk(world, U);
    const DiskHandle u = folder(disk, "/home/u");
    const DiskHandle file = made(disk, u, "ny", "rader");
    ASSERT_FALSE(disk.syncFile(file));
    const WriterId before = disk.self();
    disk.schedule({disk.calls(), InjectionKind::PowerCut});
    EXPECT_THROW((void)disk.syncFolder(u), ProcessKilled);
    EXPECT_TRUE(disk.powerWasCut());
    EXPECT_EQ(world.bytesOf("/home/u/ny"), std::nullopt);
    SimulatedDisk after(world, U);
    EXPECT_NE(after.self().Machine, before.Machine);
    EXPECT_EQ(after.stateOf(before), WriterState::Gone);
    WriterId elsewhere = before;
    elsewhere.Machine = "another-machine/boot";
    EXPECT_EQ(after.stateOf(elsewhere), WriterState::Unknown);
}

// The sticky rule and write access to the folder, over who acts.
TEST_F(DiskFixture, OnlyTheOwnerTheFoldersOwnerOrRootRemovesInAStickyFolder) {
    world.makeFolder("/shared", U, 01777);
    struct Case {
        const char* Folder;
        UserId Acting;
        UserId FileOwner;
        bool Allowed;
    } cases[] = {
        {"/tmp", Other, U, false},
        {"/tmp", U, U, true},
        {"/tmp", Root, U, true},
        {"/shared", U, Other, true},
        {"/shared", "1002", Other, false},
        {"/home/u", Other, U, false}, // no write access to the folder at all
    };
    for (const Case& c : cases) {
        const std::string path = std::string(c.Folder) + "/f";
        world.makeFile(path, c.FileOwner, 0666, "x");
        SimulatedDisk disk(world, c.Acting);
        const DiskHandle in = folder(disk, c.Folder);
        const std::optional<DiskFault> removing = disk.remove(in, "f");
        EXPECT_EQ(!removing, c.Allowed) << c.Folder << " as " << c.Acting;
        if (removing) {
            EXPECT_EQ(removing->Cause.Kind, FaultCauseKind::NoAccess);
            EXPECT_FALSE(removing->Missing);
            world.removeName(path);
        }
    }
}

TEST_F(DiskFixture, ANewFileIsMadeExclusivelyWithItsModeOrTheSystemsOwn) {
    world.node("/home/u").DefaultAccessList = "group:pool:rw";
    SimulatedDisk disk(world, U, 027);
    const DiskHandle u = folder(disk, "/home/u");
    made(disk, u, "given", "", 0600);
    made(disk, u, "plain", "", std::nullopt);
    EXPECT_EQ(world.node("/home/u/given").Mode, 0600u);
    EXPECT_EQ(world.node("/home/u/given").AccessList, "");
    EXPECT_EQ(world.node("/home/u/plain").Mode, 0640u);
    EXPECT_EQ(world.node("/home/u/plain").AccessList, "group:pool:rw");
    const DiskResult<DiskHandle> again = disk.createFile(u, "given", NewFile{0600, false});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.Fault->Cause.Kind, FaultCauseKind::AlreadyExists);
    world.makeLink("/home/u/dangling", U, "/nowhere");
    EXPECT_FALSE(disk.createFile(u, "dangling", NewFile{0600, false}).ok());
}

TEST_F(DiskFixture, CopyingAttributesGivesTheModeAndTheAccessListAndTheOwnerOnlyAsRoot) {
    world.makeFolder("/home/shared", Root, 0777);
    world.makeFile("/home/shared/old", Other, 0640, "");
    world.node("/home/shared/old").AccessList = "user:1002:r";
    for (const UserId& acting : {U, Root}) {
        SimulatedDisk disk(world, acting);
        const DiskHandle in = folder(disk, "/home/shared");
        const std::string name = "new" + acting;
        const DiskHandle file = made(disk, in, name.c_str(), "", 0600);
        ASSERT_FALSE(disk.copyAttributes(in, "old", file));
        const SimulatedWorld::Node& copy = world.node("/home/shared/" + name);
        EXPECT_EQ(copy.Mode, 0640u);
        EXPECT_EQ(copy.AccessList, "user:1002:r");
        EXPECT_EQ(copy.Owner, acting == Root ? Other : acting);
    }
}

TEST_F(DiskFixture, OnlyAUserWhoMayWriteTheFolderTakesItsLock) {
    world.makeFolder("/home/u/nolocks", U, 0755);
    world.node("/home/u/nolocks").Lockable = false;
    world.makeFolder("/home/u/planted", U, 0777);
    world.makeFolder(std::string("/home/u/planted/") + std::string(LockFileName), Other, 0755);
    struct Case {
        const char* Folder;
        UserId Acting;
        bool Held;
        bool Fault;
    } cases[] = {
        {"/home/u", U, true, false},
        {"/home/u", Other, false, false}, // may read the folder, not write it
        {"/home/u/nolocks", U, false, false},
        {"/home/u/planted", U, false, true},
    };
    for (const Case& c : cases) {
        SimulatedDisk disk(world, c.Acting);
        const DiskHandle in = folder(disk, c.Folder);
        const LockTry taking = disk.tryLock(in);
        EXPECT_EQ(taking.Lock != NoDiskHandle, c.Held) << c.Folder << " as " << c.Acting;
        EXPECT_EQ(taking.Fault.has_value(), c.Fault) << c.Folder << " as " << c.Acting;
        EXPECT_FALSE(taking.Taken);
        if (taking.Lock != NoDiskHandle)
            disk.unlock(taking.Lock);
    }
    EXPECT_EQ(world.find(std::string("/home/u/") + std::string(LockFileName)), nullptr)
        << "the holder removes its lock file when it lets go";
}

TEST_F(DiskFixture, MissingIsTheAnswerOnlyForNoSuchEntry) {
    world.makeFolder("/home/u/closed", U, 0700);
    world.makeFile("/home/u/closed/f", U, 0600, "");
    SimulatedDisk stranger(world, Other);
    const DiskHandle closed = folder(stranger, "/home/u/closed");
    const DiskResult<NodeInfo> refused = stranger.lookAt(closed, "f");
    ASSERT_FALSE(refused.ok());
    EXPECT_FALSE(refused.missing());
    EXPECT_EQ(refused.Fault->Cause.Kind, FaultCauseKind::NoAccess);
    SimulatedDisk owner(world, U);
    EXPECT_TRUE(owner.lookAt(folder(owner, "/home/u/closed"), "absent").missing());
    EXPECT_FALSE(owner.list(folder(owner, "/home/u")).missing());
}

TEST_F(DiskFixture, AFolderThatMayBeWrittenButNotReadOpensUnreadable) {
    world.makeFolder("/home/u/drop", U, 0333);
    SimulatedDisk disk(world, U);
    const DiskResult<OpenFolder> opened = disk.openFolder("/home/u/drop");
    ASSERT_TRUE(opened.ok());
    EXPECT_FALSE(opened.Got.Readable);
    EXPECT_FALSE(disk.list(opened.Got.Handle).ok());
    EXPECT_TRUE(disk.createFile(opened.Got.Handle, "f", NewFile{0600, false}).ok());
}

TEST_F(DiskFixture, OpeningAPathFollowsItsLinksAndOpeningANameDoesNot) {
    world.makeFolder("/home/u/real", U, 0755);
    world.makeLink("/home/u/via", U, "real");
    world.makeLink("/home/u/abs", U, "/home/u/via");
    SimulatedDisk disk(world, U);
    for (const char* path : {"/home/u/via", "/home/u/abs", "/home/u/real/../real"}) {
        const DiskResult<OpenFolder> opened = disk.openFolder(path);
        ASSERT_TRUE(opened.ok()) << path;
        EXPECT_EQ(disk.lookAtOpen(opened.Got.Handle).Got.Id.Node, world.node("/home/u/real").Id);
    }
    const DiskHandle u = folder(disk, "/home/u");
    EXPECT_FALSE(disk.openFolderAt(u, "via").ok());
    EXPECT_TRUE(disk.openFolderAt(u, "real").ok());
    EXPECT_TRUE(disk.openFolder("/home/u/none").missing());
}

TEST_F(DiskFixture, TheScheduleFailsCallsAndLetsOthersActBeforeThem) {
    world.makeFile("/home/u/f", U, 0644, "x");
    SimulatedDisk disk(world, U);
    const DiskHandle u = folder(disk, "/home/u");
    const std::uint64_t next = disk.calls();
    disk.schedule({next, InjectionKind::Fail, DiskFault{{FaultCauseKind::InputOutput, 0}, false}});
    disk.schedule({next + 1, InjectionKind::Act, {}, [&] { world.removeName("/home/u/f"); }});
    const DiskResult<NodeInfo> failed = disk.lookAt(u, "f");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.Fault->Cause.Kind, FaultCauseKind::InputOutput);
    EXPECT_TRUE(disk.lookAt(u, "f").missing());
    EXPECT_EQ(disk.trace().back(), "lookAt");
    for (const char* call : {"createFile", "replace", "writeAt", "syncFolder", "readFile"})
        EXPECT_FALSE(faultsOfCall(call).empty()) << call;
}

TEST_F(DiskFixture, PausingTakesNoRealTime) {
    SimulatedDisk disk(world, U);
    const auto real = std::chrono::steady_clock::now();
    const auto start = disk.now();
    disk.pause(std::chrono::seconds(30));
    EXPECT_GE(disk.now() - start, std::chrono::seconds(30));
    EXPECT_LT(std::chrono::steady_clock::now() - real, std::chrono::seconds(5));
}

// ---- The save on the simulated disk

const std::vector<std::string> SetNames{"Quorbel_ratta.txt", "Quorbel_01-02-2027.txt",
                                        "Quorbel_rapport_01-02-2027.txt"};
const std::string GradingName = "Quorbel_rattning.txt"; // a grading's result, saved alone
const std::string RecordName{CommitRecordName};
const std::string LockName{LockFileName};

// What a run writes, each file telling its set in its first line.
std::string setBytes(int set, std::string_view name) {
    return "set " + std::to_string(set) + "\r\n" + std::string(name) + "\r\n1 1 X 2\r\n";
}

// The set a file's bytes are of; none for bytes that are no whole file of a set.
std::optional<int> setOf(const std::optional<std::string>& bytes) {
    if (!bytes || bytes->rfind("set ", 0) != 0)
        return std::nullopt;
    const int set = std::atoi(bytes->c_str() + 4);
    for (const std::string& name : SetNames) {
        if (*bytes == setBytes(set, name))
            return set;
    }
    return std::nullopt;
}

enum class Layout {
    Plain,   // the set in the user's own folder
    Linked,  // the rows file a link into another folder, and another folder's file a link here
    Shared,  // the set in a sticky folder everyone may write, as /tmp
    NoLocks, // the set on a file system without locks: saves prove from the record alone
};

const char* layoutName(Layout layout) {
    switch (layout) {
    case Layout::Plain:
        return "plain folder";
    case Layout::Linked:
        return "rows file linked into /home/u/store";
    case Layout::Shared:
        return "shared sticky folder";
    case Layout::NoLocks:
        return "folder that cannot be locked";
    }
    return "?";
}

// What acts between two calls of the save.
enum class ActorKind {
    OtherSave,      // another window of the user saves a whole set in the same folder
    LinkedSave,     // a save in the folder the rows file's link leads into
    LinkingSave,    // a save in a folder whose file is a link into the working folder
    Scanner,        // a virus scanner takes every temporary file of the save it sees
    PlantTemporary, // another user plants files named as the program's temporaries
    PlantRecord,    // another user's file with the record's name
    PlantLock,      // another user's lock file
    PlantLink,      // another user's link with the record's name
    PlantFolder,    // another user's folder with the lock's or the record's name
};

const char* actorName(ActorKind kind) {
    switch (kind) {
    case ActorKind::OtherSave:
        return "another window's save in the same folder";
    case ActorKind::LinkedSave:
        return "a save in the folder the rows link leads into";
    case ActorKind::LinkingSave:
        return "a save in a folder whose file links here";
    case ActorKind::Scanner:
        return "a virus scanner removing temporaries";
    case ActorKind::PlantTemporary:
        return "another user's planted temporaries";
    case ActorKind::PlantRecord:
        return "another user's planted record";
    case ActorKind::PlantLock:
        return "another user's planted lock file";
    case ActorKind::PlantLink:
        return "another user's link at the record's or the lock's name";
    case ActorKind::PlantFolder:
        return "another user's folder at the lock's or record's name";
    }
    return "?";
}

std::vector<ActorKind> actorsFor(Layout layout) {
    std::vector<ActorKind> actors{ActorKind::OtherSave, ActorKind::Scanner};
    if (layout == Layout::Linked) {
        actors.push_back(ActorKind::LinkedSave);
        actors.push_back(ActorKind::LinkingSave);
    }
    if (layout == Layout::Shared) {
        for (ActorKind kind : {ActorKind::PlantTemporary, ActorKind::PlantRecord,
                               ActorKind::PlantLock, ActorKind::PlantLink, ActorKind::PlantFolder})
            actors.push_back(kind);
    }
    return actors;
}

// One injection, as a plan names it before the world exists.
struct Step {
    std::uint64_t At = 0;
    InjectionKind Kind = InjectionKind::Fail;
    DiskFault Fault{};
    ActorKind Actor = ActorKind::OtherSave;
};

std::string describe(const Step& step, const std::vector<std::string>& trace,
                     const std::vector<std::string>& details) {
    std::ostringstream text;
    text << "call " << step.At;
    if (step.At < trace.size())
        text << " (" << trace[step.At] << " " << details[step.At] << ")";
    switch (step.Kind) {
    case InjectionKind::Fail:
        text << ": fails with " << causeText(step.Fault.Cause)
             << (step.Fault.Missing ? " [missing]" : "");
        break;
    case InjectionKind::Kill:
        text << ": process killed";
        break;
    case InjectionKind::PowerCut:
        text << ": power cut";
        break;
    case InjectionKind::Act:
        text << ": before it, " << actorName(step.Actor);
        break;
    }
    return text.str();
}

class Scenario {
public:
    explicit Scenario(Layout layout, UserId user = U) : layout_(layout), user_(std::move(user)) {
        world.makeFolder("/home", Root, 0755);
        world.makeFolder("/home/u", U, 0755);
        world.makeFolder("/home/o", Other, 0700);
        world.makeFile("/home/o/hemligt.txt", Other, 0600, "andras rader");
        if (layout == Layout::Shared) {
            world.makeFolder("/srv", Root, 0755);
            world.makeFolder("/srv/delad", Root, 01777);
            work = "/srv/delad";
            world.makeFile(work + "/andras.txt", Other, 0644, "en annans fil");
        } else {
            world.makeFolder("/home/u/work", U, 0755);
            work = "/home/u/work";
            world.node(work).Lockable = layout != Layout::NoLocks;
        }
        world.makeFile(work + "/anteckningar.txt", user_, 0644, "egna anteckningar");
        // Near the temporaries' pattern, but no name the program gives: never touched.
        world.makeFile(work + "/.Quorbel_ratta.txt.s1.gammal.tmp", user_, 0644, "kvar");
        programFolders = {work};
        if (layout == Layout::Linked) {
            world.makeFolder("/home/u/store", U, 0755);
            world.makeLink(work + "/Quorbel_ratta.txt", U, "../store/Quorbel_ratta.txt");
            world.makeFolder("/home/u/c", U, 0755);
            world.makeLink("/home/u/c/Quorbel_c.txt", U, "../work/c_rader.txt");
            programFolders.push_back("/home/u/store");
            programFolders.push_back("/home/u/c");
        }
        world.syncEverything();
        // The old set as a run writes it.
        {
            SimulatedDisk first(world, user_);
            if (std::optional<FileFault> fault = save(first, 1))
                throw std::runtime_error("the first set could not be saved: " + fault->Message);
        }
        if (layout == Layout::Linked) {
            SimulatedDisk other(world, U);
            if (saveLinking(other, 1))
                throw std::runtime_error("the linking folder's set could not be saved");
        }
        for (const auto& [path, view] : world.snapshot()) {
            if (!isSetFile(path) && !isProgramFile(path))
                baseline.emplace(path, view);
        }
    }

    SimulatedWorld world;
    std::string work;
    std::vector<std::string> programFolders;
    std::map<std::string, SimulatedWorld::View> baseline;
    std::map<std::string, SimulatedWorld::View> planted; // another user's, never to change
    bool actorSaved = false; // another window of the user saved a set here meanwhile

    Layout layout() const { return layout_; }

    // Where each file of the set lies, links followed.
    std::string pathOf(const std::string& name) const {
        if (layout_ == Layout::Linked && name == SetNames[0])
            return "/home/u/store/" + name;
        return work + "/" + name;
    }

    bool isSetFile(const std::string& path) const {
        for (const std::string& name : SetNames) {
            if (path == pathOf(name))
                return true;
        }
        if (path == work + "/" + GradingName)
            return true;
        return layout_ == Layout::Linked &&
               (path == work + "/c_rader.txt" || path == "/home/u/c/Quorbel_c2.txt" ||
                path == "/home/u/store/Quorbel_resultat.txt");
    }

    bool inProgramFolder(const std::string& path) const {
        const std::size_t slash = path.rfind('/');
        return std::find(programFolders.begin(), programFolders.end(), path.substr(0, slash)) !=
               programFolders.end();
    }

    static std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

    // A name the program gives its own files: the record, the lock, a temporary file.
    bool isProgramFile(const std::string& path) const {
        if (!inProgramFolder(path))
            return false;
        const std::string name = nameOf(path);
        return name == RecordName || name == LockName || readTemporaryName(name).has_value();
    }

    std::optional<FileFault> save(SimulatedDisk& disk, int set) {
        std::vector<std::string> bytes;
        for (const std::string& name : SetNames)
            bytes.push_back(setBytes(set, name));
        std::vector<FileToSave> files;
        for (std::size_t i = 0; i < SetNames.size(); ++i)
            files.push_back(FileToSave{SetNames[i], bytes[i]});
        return saveFileSet(disk, work, files);
    }

    std::optional<FileFault> saveLinking(SimulatedDisk& disk, int set) {
        const std::string rows = "c " + std::to_string(set);
        const std::string other = "c2 " + std::to_string(set);
        const FileToSave files[] = {{"Quorbel_c.txt", rows}, {"Quorbel_c2.txt", other}};
        return saveFileSet(disk, "/home/u/c", files);
    }

    struct SetReading {
        bool Refused = true;
        std::string Why;
        std::vector<std::optional<int>> Sets;
        std::vector<std::optional<int>> OnDisk; // the set on the disk when the reading ended
        bool Locked = false;                    // the reading held the folder's lock
    };

    // The folder settled for reading, as "Rätta" and "Verifiera…" settle it, then every file of
    // the set read: under the lock, the three must be of one set and the set on the disk. The
    // program itself reads only the rows file, and without a lock (a file system without locks,
    // another user's lock file in a shared folder) nothing keeps a save from replacing the set
    // between two readings of different files, so there each file read must only be whole.
    SetReading read(SimulatedDisk& disk) {
        SetReading reading;
        const SettledFolder settled = settleFolder(disk, work, SettleFor::Reading);
        if (settled.Failure) {
            reading.Why = causeText(*settled.Failure);
            return reading;
        }
        if (settled.Unfinished) {
            reading.Why = unfinishedSaveMessage(*settled.Unfinished);
            return reading;
        }
        for (const std::string& name : SetNames) {
            const FileReading file = readRegularFile(settled.Opened, name, 1 << 16);
            if (file.Failure) {
                reading.Why = name + ": " + causeText(*file.Failure);
                reading.Sets.clear();
                return reading;
            }
            reading.Sets.push_back(setOf(file.Bytes));
        }
        reading.OnDisk = setsOnDisk();
        reading.Locked = settled.Lock.held();
        reading.Refused = false;
        return reading;
    }

    std::vector<std::optional<int>> setsOnDisk() const {
        std::vector<std::optional<int>> sets;
        for (const std::string& name : SetNames)
            sets.push_back(setOf(world.bytesOf(pathOf(name))));
        return sets;
    }

    // The program's own files of this user, left in the folders the working folder's actions
    // deal with: its own, and the one its rows file's link leads into. (A record that a power cut
    // brought back in another working folder goes with that folder's next action.)
    std::vector<std::string> leftBehind() const {
        std::vector<std::string> left;
        for (const auto& [path, view] : world.snapshot()) {
            if (path.starts_with("/home/u/c/"))
                continue;
            if (isProgramFile(path) && nameOf(path) != LockName && view.Owner == user_ &&
                planted.count(path) == 0)
                left.push_back(path);
        }
        return left;
    }

    // Whether another user's thing at the program's names may keep every save out.
    bool foreignBlock() const {
        const auto views = world.snapshot(work);
        const auto record = views.find(work + "/" + RecordName);
        const auto lock = views.find(work + "/" + LockName);
        return (record != views.end() && record->second.Owner != user_) ||
               (lock != views.end() && lock->second.Kind != NodeKind::File);
    }

    // Where nothing can be locked, a record of the user's own cut off before its writer's lines
    // tells nobody whether a writer is still at it: a save then says so and asks the user to
    // remove it, and a reading goes on over the old set, which such a record always leaves whole.
    bool unprovedRecord() const {
        const SimulatedWorld::Node* record = world.find(work + "/" + RecordName);
        return record != nullptr && !lockable() && record->Kind == NodeKind::File &&
               record->Owner == user_ && !readCommitRecord(record->Bytes).HasWriter;
    }

    // Whether this user can take the working folder's lock, by the disk's own rule: another
    // user may have planted a lock file this one cannot open.
    bool lockable() const {
        const SimulatedWorld::Node* folder = world.find(work);
        return folder != nullptr && mayLock(world, *folder, user_);
    }

    // Nothing outside the set and nothing of another user's changed: every name there before is
    // as it was, and every new name is the program's own or one another actor planted.
    std::vector<std::string> untouched() const {
        std::vector<std::string> faults;
        const auto now = world.snapshot();
        for (const auto& [path, view] : baseline) {
            const auto found = now.find(path);
            if (found == now.end())
                faults.push_back(path + " is gone");
            else if (!(found->second == view))
                faults.push_back(path + " changed");
        }
        for (const auto& [path, view] : planted) {
            const auto found = now.find(path);
            if (found == now.end())
                faults.push_back("another user's " + path + " is gone");
            else if (!(found->second == view))
                faults.push_back("another user's " + path + " changed");
        }
        for (const auto& [path, view] : now) {
            if (baseline.count(path) == 0 && planted.count(path) == 0 && !isSetFile(path) &&
                !isProgramFile(path) && !path.starts_with("/home/o/planted"))
                faults.push_back(path + " was made");
            if (isSetFile(path) && view.Kind != NodeKind::File)
                faults.push_back(path + " is no file");
        }
        return faults;
    }

    // What another actor does at a call of the save.
    std::function<void()> actor(ActorKind kind) {
        switch (kind) {
        case ActorKind::OtherSave:
            return [this] {
                SimulatedDisk other(world, user_);
                if (!save(other, 9))
                    actorSaved = true;
            };
        case ActorKind::LinkedSave:
            return [this] {
                SimulatedDisk other(world, U);
                const std::string result = "resultat";
                const FileToSave file[] = {{"Quorbel_resultat.txt", result}};
                (void)saveFileSet(other, "/home/u/store", file);
            };
        case ActorKind::LinkingSave:
            return [this] {
                SimulatedDisk other(world, U);
                (void)saveLinking(other, 5);
            };
        case ActorKind::Scanner:
            return [this] {
                for (const std::string& folder : programFolders) {
                    for (const std::string& name : world.namesIn(folder)) {
                        const std::string path = folder + "/" + name;
                        if (readTemporaryName(name) && planted.count(path) == 0)
                            world.removeName(path);
                    }
                }
            };
        case ActorKind::PlantTemporary:
            return [this] {
                const WriterId dead{Other, world.machine(), 7, 7};
                for (const std::string& name :
                     {temporaryName(SetNames[0], TemporaryKind::InSet, dead, 1),
                      temporaryName(SetNames[1], TemporaryKind::Alone, dead, 2),
                      temporaryName(SetNames[2], TemporaryKind::Alone,
                                    WriterId{user_, world.machine(), 8, 8}, 3)})
                    plant(name, [&](const std::string& path) {
                        world.makeFile(path, Other, 0644, "andras");
                    });
            };
        case ActorKind::PlantRecord:
            return [this] {
                plant(RecordName, [&](const std::string& path) {
                    world.makeFile(path, Other, 0644, "Quorbel-sparning\n");
                });
            };
        case ActorKind::PlantLock:
            return [this] {
                plant(LockName,
                      [&](const std::string& path) { world.makeFile(path, Other, 0600, ""); });
            };
        case ActorKind::PlantLink:
            return [this] {
                for (const std::string& name : {RecordName, LockName})
                    plant(name, [&](const std::string& path) {
                        world.makeLink(path, Other, "/home/o/hemligt.txt");
                    });
            };
        case ActorKind::PlantFolder:
            return [this] {
                if (!plant(LockName,
                           [&](const std::string& path) { world.makeFolder(path, Other, 0755); }))
                    plant(RecordName,
                          [&](const std::string& path) { world.makeFolder(path, Other, 0755); });
            };
        }
        return {};
    }

private:
    // Another user's thing with a name in the working folder, where the name is free.
    template <typename Make> bool plant(const std::string& name, Make make) {
        const std::string path = work + "/" + name;
        if (world.find(path) != nullptr)
            return false;
        make(path);
        planted.emplace(path, world.snapshot(path).at(path));
        return true;
    }

    Layout layout_;
    UserId user_;
};

// A fresh copy of the world as its first set left it: made once per layout, since every run
// starts from the same one.
Scenario prototypeOf(Layout layout) {
    static std::map<Layout, Scenario> made;
    auto found = made.find(layout);
    if (found == made.end())
        found = made.emplace(layout, Scenario(layout)).first;
    return found->second;
}

Injection injectionOf(Scenario& scenario, const Step& step) {
    Injection injection{step.At, step.Kind, step.Fault, {}};
    if (step.Kind == InjectionKind::Act)
        injection.Actor = scenario.actor(step.Actor);
    return injection;
}

// One run: the save of set 2 with its injections, the next action (a save of set 3 or a
// reading) with its own, then a plain save of set 4 and a reading, checked all the way.
struct Plan {
    Layout Where = Layout::Plain;
    std::vector<Step> InSave;
    bool NextIsSave = true;
    std::vector<Step> InNext;
};

struct Outcome {
    std::vector<std::string> Violations;
    std::vector<std::string> SaveTrace, SaveDetails, NextTrace, NextDetails, LastTrace, LastDetails;
};

std::string setsText(const std::vector<std::optional<int>>& sets) {
    std::string text;
    for (const std::optional<int>& set : sets)
        text += (text.empty() ? "" : ",") + (set ? std::to_string(*set) : std::string("?"));
    return text;
}

bool oneSet(const std::vector<std::optional<int>>& sets) {
    return !sets.empty() && sets.front() &&
           std::all_of(sets.begin(), sets.end(), [&](const auto& set) { return set == sets[0]; });
}

Outcome run(const Plan& plan) {
    Outcome outcome;
    Scenario scenario = prototypeOf(plan.Where);
    const auto violate = [&](const std::string& when, const std::string& what) {
        outcome.Violations.push_back(when + ": " + what);
    };
    const auto checkUntouched = [&](const std::string& when) {
        for (const std::string& fault : scenario.untouched())
            violate(when, fault);
    };
    const auto checkReading = [&](const std::string& when, const Scenario::SetReading& reading) {
        const bool whole = std::all_of(reading.Sets.begin(), reading.Sets.end(),
                                       [](const auto& set) { return set.has_value(); });
        if (!reading.Refused && !whole)
            violate(when, "a reading returned a torn file " + setsText(reading.Sets));
        if (!reading.Locked)
            return;
        if (!reading.Refused && !oneSet(reading.Sets))
            violate(when, "a reading returned a mixed set " + setsText(reading.Sets));
        if (!reading.Refused && reading.Sets != reading.OnDisk)
            violate(when, "a reading returned " + setsText(reading.Sets) +
                              " where the disk holds " + setsText(reading.OnDisk));
    };

    // The save of set 2, with its injections.
    std::optional<FileFault> saved;
    bool died = false;
    {
        SimulatedDisk disk(scenario.world, U);
        for (const Step& step : plan.InSave)
            disk.schedule(injectionOf(scenario, step));
        try {
            saved = scenario.save(disk, 2);
        } catch (const ProcessKilled&) {
        }
        died = disk.killed();
        outcome.SaveTrace = disk.trace();
        outcome.SaveDetails = disk.details();
    }
    checkUntouched("after the save of set 2");
    if (!died) {
        const auto sets = scenario.setsOnDisk();
        if (!saved && !(oneSet(sets) && (sets[0] == 2 || scenario.actorSaved)))
            violate("after the save of set 2",
                    "it reported success, the disk holds " + setsText(sets));
        if (saved && saved->Kind == FileFaultKind::WriteFailed && !oneSet(sets))
            violate("after the save of set 2",
                    "it failed before its commit point (" + saved->Message +
                        "), the disk holds a mixed set " + setsText(sets));
    }

    // A save refused before its commit point writes nothing of its own: what the disk held stays,
    // or becomes the whole set an earlier save committed, which the refused one finished first.
    const auto checkRefused = [&](const std::string& when, const std::optional<FileFault>& fault,
                                  const std::vector<std::optional<int>>& before) {
        const auto after = scenario.setsOnDisk();
        if (fault && fault->Kind == FileFaultKind::WriteFailed && after != before && !oneSet(after))
            violate(when, "it failed before its commit point (" + fault->Message +
                              "), and the disk went from " + setsText(before) + " to " +
                              setsText(after));
    };
    // Nothing is left behind once an action that met no fault of its own has succeeded.
    const bool nextClean = plan.InNext.empty();

    // The next action.
    bool nextDied = false;
    {
        SimulatedDisk disk(scenario.world, U);
        const auto before = scenario.setsOnDisk();
        for (const Step& step : plan.InNext)
            disk.schedule(injectionOf(scenario, step));
        try {
            if (plan.NextIsSave) {
                const std::optional<FileFault> fault = scenario.save(disk, 3);
                if (!disk.killed() && !fault) {
                    const auto sets = scenario.setsOnDisk();
                    if (!oneSet(sets) || (sets[0] != 3 && !scenario.actorSaved))
                        violate("after the next save",
                                "it reported success, the disk holds " + setsText(sets));
                    for (const std::string& left :
                         nextClean ? scenario.leftBehind() : std::vector<std::string>{})
                        violate("after the next save", "left behind: " + left);
                }
                if (!disk.killed())
                    checkRefused("the next save", fault, before);
            } else {
                const Scenario::SetReading reading = scenario.read(disk);
                if (!disk.killed()) {
                    checkReading("the next reading", reading);
                    if (!reading.Refused && nextClean) {
                        // An unproved record stays for the user to remove, as a save tells.
                        const bool unproved = scenario.unprovedRecord();
                        for (const std::string& left : scenario.leftBehind()) {
                            if (!(unproved && Scenario::nameOf(left) == RecordName))
                                violate("after the next reading", "left behind: " + left);
                        }
                    }
                }
            }
        } catch (const ProcessKilled&) {
        }
        nextDied = disk.killed();
        outcome.NextTrace = disk.trace();
        outcome.NextDetails = disk.details();
    }
    (void)nextDied;
    checkUntouched("after the next action");

    // The user is never stuck: a plain save writes a whole new set, and a reading finds it.
    {
        SimulatedDisk disk(scenario.world, U);
        const auto before = scenario.setsOnDisk();
        const bool unproved = scenario.unprovedRecord();
        const std::optional<FileFault> fault = scenario.save(disk, 4);
        outcome.LastTrace = disk.trace();
        outcome.LastDetails = disk.details();
        const bool toldUnproved =
            unproved && fault &&
            fault->Message.find("ofullständig sparningsfil") != std::string::npos;
        if (fault && !scenario.foreignBlock() && !toldUnproved)
            violate("the last save", "refused: " + fault->Message);
        if (!fault && scenario.setsOnDisk() != std::vector<std::optional<int>>(3, 4))
            violate("the last save",
                    "reported success, the disk holds " + setsText(scenario.setsOnDisk()));
        if (!fault) {
            for (const std::string& left : scenario.leftBehind())
                violate("after the last save", "left behind: " + left);
        }
        checkRefused("the last save", fault, before);
    }
    {
        SimulatedDisk disk(scenario.world, U);
        const Scenario::SetReading reading = scenario.read(disk);
        checkReading("the last reading", reading);
        if (reading.Refused && !scenario.foreignBlock())
            violate("the last reading", "refused: " + reading.Why);
    }
    checkUntouched("at the end");
    return outcome;
}

std::string describe(const Plan& plan, const Outcome& outcome) {
    std::ostringstream text;
    text << layoutName(plan.Where) << "; in the save of set 2:";
    for (const Step& step : plan.InSave)
        text << " " << describe(step, outcome.SaveTrace, outcome.SaveDetails) << ";";
    text << " then " << (plan.NextIsSave ? "a save of set 3" : "a reading");
    for (const Step& step : plan.InNext)
        text << ", " << describe(step, outcome.NextTrace, outcome.NextDetails);
    for (const std::string& violation : outcome.Violations)
        text << "\n    " << violation;
    // Every call of the three actions, for whoever replays a seed to see how it went.
    if (std::getenv("QUORBEL_SIMULATION_VERBOSE") != nullptr) {
        const auto calls = [&](const char* what, const std::vector<std::string>& trace,
                               const std::vector<std::string>& details) {
            text << "\n  " << what << ":";
            for (std::size_t i = 0; i < trace.size(); ++i)
                text << "\n    " << i << " " << trace[i] << " " << details[i];
        };
        calls("the save of set 2", outcome.SaveTrace, outcome.SaveDetails);
        calls("the next action", outcome.NextTrace, outcome.NextDetails);
        calls("the last save", outcome.LastTrace, outcome.LastDetails);
    }
    return text.str();
}

// Runs plans one after the other, and reports the first forty that break an invariant.
struct Tally {
    std::size_t Runs = 0;
    std::size_t Failed = 0;

    void add(const Plan& plan) {
        const Outcome outcome = run(plan);
        ++Runs;
        if (!outcome.Violations.empty() && Failed++ < 40)
            ADD_FAILURE() << describe(plan, outcome);
    }
    void expectNoneFailed(std::string_view what) const {
        EXPECT_EQ(Failed, 0u) << "of " << Runs << " runs";
        std::cout << Runs << " " << what << " runs\n";
    }
};

// What can happen at one call: each fault it can give, a kill, a power cut, each actor.
std::vector<Step> stepsAt(std::uint64_t at, const std::string& call, Layout layout) {
    std::vector<Step> steps;
    for (const DiskFault& given : faultsOfCall(call))
        steps.push_back({at, InjectionKind::Fail, given});
    steps.push_back({at, InjectionKind::Kill});
    steps.push_back({at, InjectionKind::PowerCut});
    for (ActorKind actor : actorsFor(layout))
        steps.push_back({at, InjectionKind::Act, {}, actor});
    return steps;
}

std::vector<std::string> cleanTrace(Layout layout, bool save) {
    Plan plan{layout, {}, save, {}};
    const Outcome outcome = run(plan);
    EXPECT_TRUE(outcome.Violations.empty()) << describe(plan, outcome);
    return outcome.SaveTrace;
}

constexpr Layout Layouts[] = {Layout::Plain, Layout::Linked, Layout::Shared, Layout::NoLocks};

// Every call of a save, every fault it can give, a kill or a power cut there, or another actor
// just before it; then the next save or reading, and the invariants.
TEST(Simulation, EverySingleStepOfASave) {
    Tally tally;
    for (const Layout layout : Layouts) {
        const std::vector<std::string> trace = cleanTrace(layout, true);
        ASSERT_GT(trace.size(), 20u);
        for (std::uint64_t at = 0; at < trace.size(); ++at) {
            for (const Step& step : stepsAt(at, trace[at], layout)) {
                for (const bool nextIsSave : {true, false})
                    tally.add({layout, {step}, nextIsSave, {}});
            }
        }
    }
    tally.expectNoneFailed("single-step");
}

// The same for the recovery: the save of set 2 killed at each call, and the next action then
// failing, killed or met by another actor at each of its own calls.
TEST(Simulation, EverySingleStepOfTheRecoveryAfterAKill) {
    Tally tally;
    for (const Layout layout : Layouts) {
        const std::vector<std::string> trace = cleanTrace(layout, true);
        // Killed at each replace (the set committed and partly in place), and at the making of
        // the last temporary file (the record listing them all, uncommitted).
        const auto lastMade =
            std::find(trace.rbegin(), trace.rend(), std::string("createFile")).base() - 1;
        for (std::uint64_t at = 0; at < trace.size(); ++at) {
            if (trace[at] != "replace" &&
                at != static_cast<std::uint64_t>(lastMade - trace.begin()))
                continue;
            const Step kill{at, InjectionKind::Kill};
            for (const bool nextIsSave : {true, false}) {
                const Outcome clean = run({layout, {kill}, nextIsSave, {}});
                for (std::uint64_t next = 0; next < clean.NextTrace.size(); ++next) {
                    for (const Step& step : stepsAt(next, clean.NextTrace[next], layout))
                        tally.add({layout, {kill}, nextIsSave, {step}});
                }
            }
        }
    }
    tally.expectNoneFailed("recovery");
}

std::uint64_t environmentNumber(const char* name, std::uint64_t otherwise) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return otherwise;
    return std::strtoull(text, nullptr, 10);
}

// Emulated builds (wine, qemu) run many times slower: they get a smaller budget by default.
#if defined(_WIN32) || defined(__aarch64__) || defined(__arm__)
constexpr std::uint64_t DefaultBudgetSeconds = 3;
#else
constexpr std::uint64_t DefaultBudgetSeconds = 20;
#endif

Plan randomPlan(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    const auto below = [&](std::size_t n) {
        return static_cast<std::size_t>(random() % std::max<std::size_t>(n, 1));
    };
    Plan plan;
    plan.Where = Layouts[below(std::size(Layouts))];
    plan.NextIsSave = below(2) == 0;
    const Outcome clean = run({plan.Where, {}, plan.NextIsSave, {}});
    const auto pick = [&](const std::vector<std::string>& trace) {
        const std::uint64_t at = below(trace.size());
        const std::vector<Step> steps = stepsAt(at, trace[at], plan.Where);
        return steps[below(steps.size())];
    };
    const Step first = pick(clean.SaveTrace);
    plan.InSave.push_back(first);
    const bool crashed = first.Kind == InjectionKind::Kill || first.Kind == InjectionKind::PowerCut;
    if (!crashed && below(2) == 0) {
        // A second injection later in the same save; the trace from the first on is its own.
        const Outcome once = run(plan);
        if (once.SaveTrace.size() > first.At + 1) {
            Step second = pick(once.SaveTrace);
            if (second.At <= first.At)
                second.At = first.At + 1 + below(once.SaveTrace.size() - first.At - 1);
            const std::vector<Step> there =
                stepsAt(second.At, once.SaveTrace[second.At], plan.Where);
            second = there[below(there.size())];
            plan.InSave.push_back(second);
            return plan;
        }
    }
    const Outcome once = run(plan);
    if (!once.NextTrace.empty())
        plan.InNext.push_back(pick(once.NextTrace));
    return plan;
}

// A grading's result file is saved alone, its one rename its commit point: every fault, kill,
// power cut or actor at each of its calls leaves the old result or the new one whole, and the
// next save of a set leaves nothing of it behind.
TEST(Simulation, EverySingleStepOfAGradingsOneFile) {
    const auto grade = [](Scenario& scenario, SimulatedDisk& disk, int round) {
        const std::string bytes = "resultat " + std::to_string(round) + "\r\n";
        const FileToSave file[] = {{GradingName, bytes}};
        return saveFileSet(disk, scenario.work, file, "Rättningen är sparad");
    };
    const auto resultOf = [](const Scenario& scenario) {
        return scenario.world.bytesOf(scenario.work + "/" + GradingName);
    };
    std::size_t runs = 0;
    std::size_t failed = 0;
    for (const Layout layout : Layouts) {
        std::vector<std::string> trace;
        {
            Scenario scenario(layout);
            SimulatedDisk disk(scenario.world, U);
            ASSERT_FALSE(grade(scenario, disk, 1));
            SimulatedDisk again(scenario.world, U);
            ASSERT_FALSE(grade(scenario, again, 2));
            trace = again.trace();
        }
        for (std::uint64_t at = 0; at < trace.size(); ++at) {
            for (const Step& step : stepsAt(at, trace[at], layout)) {
                Scenario scenario(layout);
                {
                    SimulatedDisk first(scenario.world, U);
                    ASSERT_FALSE(grade(scenario, first, 1));
                }
                std::vector<std::string> violations;
                std::optional<FileFault> fault;
                bool died = false;
                {
                    SimulatedDisk disk(scenario.world, U);
                    disk.schedule(injectionOf(scenario, step));
                    try {
                        fault = grade(scenario, disk, 2);
                    } catch (const ProcessKilled&) {
                    }
                    died = disk.killed();
                }
                const auto result = resultOf(scenario);
                if (result != std::string("resultat 1\r\n") &&
                    result != std::string("resultat 2\r\n"))
                    violations.push_back("the result file holds " + result.value_or("nothing"));
                if (!died && !fault && result != std::string("resultat 2\r\n"))
                    violations.push_back("success reported, the old result stands");
                if (!died && fault && fault->Kind == FileFaultKind::WriteFailed &&
                    result != std::string("resultat 1\r\n"))
                    violations.push_back(
                        "a failure before the commit point, and the result is new");
                SimulatedDisk next(scenario.world, U);
                const std::optional<FileFault> saved = scenario.save(next, 3);
                if (saved && !scenario.foreignBlock())
                    violations.push_back("the next save refused: " + saved->Message);
                if (!saved) {
                    for (const std::string& left : scenario.leftBehind())
                        violations.push_back("left behind: " + left);
                }
                for (const std::string& touched : scenario.untouched())
                    violations.push_back(touched);
                ++runs;
                if (violations.empty())
                    continue;
                if (failed++ < 20) {
                    std::ostringstream text;
                    text << layoutName(layout) << "; a grading, "
                         << describe(step, trace, std::vector<std::string>(trace.size()));
                    for (const std::string& violation : violations)
                        text << "\n    " << violation;
                    ADD_FAILURE() << text.str();
                }
            }
        }
    }
    EXPECT_EQ(failed, 0u) << "of " << runs << " runs";
    std::cout << runs << " grading runs\n";
}

// Two injections per run at random calls, each run made from its own seed. The runs go through
// seeds in turn from a fixed first one, so that every run of the tests tries the same plans
// first and a failure here is one anyone can replay; the budget only decides how far they get.
//   QUORBEL_SIMULATION_SEED=<seed>  runs that one plan;
//   QUORBEL_SIMULATION_FROM=<seed>  starts the seeds there, or anywhere with "random";
//   QUORBEL_SIMULATION_SECONDS, QUORBEL_SIMULATION_RUNS  end the runs, whichever comes first.
TEST(Simulation, PairsOfStepsAtRandom) {
    constexpr std::uint64_t FirstSeed = 1;
    const std::uint64_t replay = environmentNumber("QUORBEL_SIMULATION_SEED", 0);
    const auto budget =
        std::chrono::seconds(environmentNumber("QUORBEL_SIMULATION_SECONDS", DefaultBudgetSeconds));
    const std::uint64_t most = replay != 0 ? 1 : environmentNumber("QUORBEL_SIMULATION_RUNS", 0);
    std::uint64_t base =
        replay != 0 ? replay : environmentNumber("QUORBEL_SIMULATION_FROM", FirstSeed);
    if (const char* from = std::getenv("QUORBEL_SIMULATION_FROM");
        replay == 0 && from != nullptr && std::string_view(from) == "random") {
        std::random_device device;
        base = ((static_cast<std::uint64_t>(device()) << 32) ^ device()) | 1;
    }
    std::cout << "pairs from seed " << base << "\n";
    const auto start = std::chrono::steady_clock::now();
    std::size_t runs = 0;
    std::size_t shown = 0;
    for (std::uint64_t seed = base;; ++seed) {
        const Plan plan = randomPlan(seed);
        const Outcome outcome = run(plan);
        ++runs;
        if (!outcome.Violations.empty() && shown++ < 10)
            ADD_FAILURE() << "QUORBEL_SIMULATION_SEED=" << seed << ": " << describe(plan, outcome);
        if (runs == most || std::chrono::steady_clock::now() - start > budget)
            break;
    }
    std::cout << runs << " random runs\n";
}

// ---- Each fault the save once had, shown on the simulated disk

// The nth call of that name (from 1), and what it names beginning with prefix.
std::function<bool(std::string_view, std::string_view)> nth(std::string call, int n,
                                                            std::string prefix = {}) {
    return [call = std::move(call), n, prefix = std::move(prefix),
            seen = 0](std::string_view made, std::string_view detail) mutable {
        return made == call && detail.starts_with(prefix) && ++seen == n;
    };
}

Injection at(std::function<bool(std::string_view, std::string_view)> when, InjectionKind kind,
             FaultCauseKind cause = FaultCauseKind::InputOutput, std::function<void()> actor = {}) {
    Injection injection{0, kind, DiskFault{{cause, 0}, false}, std::move(actor)};
    injection.When = std::move(when);
    return injection;
}

struct Acted {
    std::optional<FileFault> Fault;
    bool Killed = false;
    std::vector<std::string> Trace;
};

Acted saveWith(Scenario& scenario, int set, std::vector<Injection> injections,
               const UserId& user = U) {
    SimulatedDisk disk(scenario.world, user);
    for (Injection& injection : injections)
        disk.schedule(std::move(injection));
    Acted acted;
    try {
        acted.Fault = scenario.save(disk, set);
    } catch (const ProcessKilled&) {
    }
    acted.Killed = disk.killed();
    acted.Trace = disk.trace();
    return acted;
}

using Sets = std::vector<std::optional<int>>;
const Sets Set(int n) { return Sets(3, n); }

std::vector<std::string> temporariesIn(const SimulatedWorld& world, const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : world.namesIn(folder)) {
        if (readTemporaryName(name))
            found.push_back(name);
    }
    return found;
}

// A save or a grading in the folder a rows file's link leads into once took the live temporary
// file of the working folder's save there for a leftover, and the set came out mixed.
TEST(SimulatedFault, ALiveTemporaryBesideALinksTargetOutlastsASaveInThatFolder) {
    Scenario scenario(Layout::Linked);
    std::vector<std::string> before, after;
    const auto actor = [&] {
        before = temporariesIn(scenario.world, "/home/u/store");
        scenario.actor(ActorKind::LinkedSave)();
        SimulatedDisk grading(scenario.world, U);
        (void)settleFolder(grading, "/home/u/store", SettleFor::Saving);
        after = temporariesIn(scenario.world, "/home/u/store");
    };
    const Acted saved =
        saveWith(scenario, 2,
                 {at(nth("startWriteBack", 3), InjectionKind::Act, FaultCauseKind::Other, actor)});
    ASSERT_EQ(before.size(), 1u) << "the rows file's temporary lies beside its target";
    EXPECT_EQ(after, before);
    EXPECT_FALSE(saved.Fault) << saved.Fault->Message;
    EXPECT_EQ(scenario.setsOnDisk(), Set(2));
    EXPECT_EQ(scenario.world.bytesOf("/home/u/store/Quorbel_resultat.txt"),
              std::optional<std::string>("resultat"));
    EXPECT_TRUE(scenario.leftBehind().empty());
}

// A new file that vanished after the commit point (a virus scanner's quarantine) was taken for
// renamed, and the set left mixed for "Rätta" to grade.
TEST(SimulatedFault, AVanishedTemporaryAfterTheCommitPointIsNeverTakenForRenamed) {
    Scenario scenario(Layout::Plain);
    const Acted saved = saveWith(scenario, 2, {at(nth("replace", 2), InjectionKind::Kill)});
    ASSERT_TRUE(saved.Killed);
    scenario.actor(ActorKind::Scanner)();
    ASSERT_EQ(scenario.setsOnDisk(), (Sets{2, 1, 1}));
    SimulatedDisk reader(scenario.world, U);
    const Scenario::SetReading reading = scenario.read(reader);
    EXPECT_TRUE(reading.Refused);
    EXPECT_NE(reading.Why.find("Quorbel_01-02-2027.txt finns inte längre"), std::string::npos)
        << reading.Why;
    const Acted next = saveWith(scenario, 3, {});
    EXPECT_FALSE(next.Fault) << next.Fault->Message;
    EXPECT_EQ(scenario.setsOnDisk(), Set(3));
    EXPECT_TRUE(scenario.leftBehind().empty());
}

// Any failure looking at a temporary file once counted as "gone": only "no such file" may.
TEST(SimulatedFault, AFailureOtherThanMissingLookingAtATemporaryStopsTheRecovery) {
    for (const FaultCauseKind cause :
         {FaultCauseKind::InputOutput, FaultCauseKind::NoAccess, FaultCauseKind::Other}) {
        Scenario scenario(Layout::Plain);
        ASSERT_TRUE(saveWith(scenario, 2, {at(nth("replace", 1), InjectionKind::Kill)}).Killed);
        // The lock file a killed writer leaves may go; nothing else may change.
        const auto withoutLock = [&] {
            auto views = scenario.world.snapshot(scenario.work);
            views.erase(scenario.work + "/" + LockName);
            return views;
        };
        const auto left = withoutLock();
        SimulatedDisk reader(scenario.world, U);
        reader.schedule(at(nth("lookAt", 1, ".Quorbel_"), InjectionKind::Fail, cause));
        const Scenario::SetReading reading = scenario.read(reader);
        EXPECT_TRUE(reading.Refused);
        EXPECT_EQ(reading.Why.find("finns inte längre"), std::string::npos) << reading.Why;
        EXPECT_TRUE(withoutLock() == left) << "nothing is acted on";
        SimulatedDisk again(scenario.world, U);
        EXPECT_EQ(scenario.read(again).Sets, Set(2));
    }
}

// In a folder without locks two saves once acted on each other's uncommitted record: an untrue
// "mappen finns inte", and temporaries nothing removed.
TEST(SimulatedFault, AnUncommittedRecordOfALiveWriterIsLeftAloneWithoutTheLock) {
    Scenario scenario(Layout::NoLocks);
    std::optional<FileFault> other;
    std::vector<std::string> temporariesBefore, temporariesAfter;
    bool recordStayed = false;
    const auto actor = [&] {
        temporariesBefore = temporariesIn(scenario.world, scenario.work);
        SimulatedDisk disk(scenario.world, U);
        other = scenario.save(disk, 9);
        temporariesAfter = temporariesIn(scenario.world, scenario.work);
        recordStayed = scenario.world.find(scenario.work + "/" + RecordName) != nullptr;
    };
    const Acted saved = saveWith(
        scenario, 2, {at(nth("createFile", 3), InjectionKind::Act, FaultCauseKind::Other, actor)});
    ASSERT_TRUE(other.has_value()) << "the other save must not go on over a live record";
    EXPECT_NE(other->Message.find("ett annat Quorbel-fönster"), std::string::npos)
        << other->Message;
    EXPECT_EQ(temporariesAfter, temporariesBefore);
    EXPECT_TRUE(recordStayed);
    EXPECT_FALSE(saved.Fault) << saved.Fault->Message;
    EXPECT_EQ(scenario.setsOnDisk(), Set(2));
    EXPECT_TRUE(scenario.leftBehind().empty());
}

// The clean-up once removed every name of the temporaries' pattern, whoever owned it, in a
// shared folder too, and as root too.
TEST(SimulatedFault, AnotherUsersFilesOfTheTemporariesPatternAreNeverRemoved) {
    for (const UserId& acting : {U, Root}) {
        Scenario scenario(Layout::Shared, acting);
        scenario.actor(ActorKind::PlantTemporary)();
        ASSERT_EQ(scenario.planted.size(), 3u);
        const Acted saved = saveWith(scenario, 2, {}, acting);
        EXPECT_FALSE(saved.Fault) << saved.Fault->Message;
        EXPECT_TRUE(scenario.untouched().empty()) << "as " << acting;
        EXPECT_EQ(scenario.setsOnDisk(), Set(2));
    }
}

// The temporary of a private rows file was once made 0666 less the umask and narrowed only
// after: another user watching the folder could open it. Nor may a folder's default access list
// add to what the old file allowed.
TEST(SimulatedFault, ANewFileIsAtNoMomentMoreOpenThanTheFileItReplaces) {
    Scenario scenario(Layout::Plain);
    scenario.world.node(scenario.work).DefaultAccessList = "group:pool:rw";
    for (const std::string& name : SetNames)
        scenario.world.node(scenario.work + "/" + name).Mode = 0600;
    scenario.world.node(scenario.work + "/" + SetNames[1]).AccessList = "user:1002:r";
    std::vector<std::string> tooOpen;
    const auto watch = [&] {
        for (const std::string& name : temporariesIn(scenario.world, scenario.work)) {
            const SimulatedWorld::Node& file = scenario.world.node(scenario.work + "/" + name);
            if ((file.Mode & 077) != 0 || file.AccessList == "group:pool:rw")
                tooOpen.push_back(name);
        }
    };
    const std::vector<std::string> trace = saveWith(scenario, 9, {}).Trace;
    std::vector<Injection> everywhere;
    for (std::uint64_t call = 0; call < trace.size() + 20; ++call)
        everywhere.push_back({call, InjectionKind::Act, {}, watch});
    const Acted saved = saveWith(scenario, 2, std::move(everywhere));
    EXPECT_FALSE(saved.Fault);
    EXPECT_TRUE(tooOpen.empty()) << tooOpen.front();
    for (const std::string& name : SetNames) {
        const SimulatedWorld::Node& file = scenario.world.node(scenario.work + "/" + name);
        EXPECT_EQ(file.Mode, 0600u) << name;
        EXPECT_EQ(file.AccessList, name == SetNames[1] ? "user:1002:r" : "") << name;
    }
}

// A power cut before the commit point once left a temporary beside a link's target that nothing
// removed: the record listing it was not on the disk yet.
TEST(SimulatedFault, APowerCutBeforeTheCommitPointLeavesNothingBesideALinksTarget) {
    const std::vector<std::string> trace = [] {
        Scenario scenario(Layout::Linked);
        return saveWith(scenario, 2, {}).Trace;
    }();
    const auto commit = std::find(trace.begin(), trace.end(), "replace");
    ASSERT_NE(commit, trace.end());
    for (std::uint64_t call = 0; call < static_cast<std::uint64_t>(commit - trace.begin());
         ++call) {
        Scenario scenario(Layout::Linked);
        ASSERT_TRUE(saveWith(scenario, 2, {{call, InjectionKind::PowerCut}}).Killed);
        const Acted next = saveWith(scenario, 3, {});
        EXPECT_FALSE(next.Fault) << "cut at " << call << ": " << next.Fault->Message;
        EXPECT_TRUE(temporariesIn(scenario.world, "/home/u/store").empty())
            << "cut at " << call << " (" << trace[call] << ")";
    }
}

// The user's own record, copied into another folder, once renamed and removed files in the
// folder it was made in.
TEST(SimulatedFault, ARecordOfAnotherFolderIsNeverObeyed) {
    Scenario scenario(Layout::Plain);
    scenario.world.makeFolder("/home/u/x", U, 0755);
    std::string record;
    {
        SimulatedDisk disk(scenario.world, U);
        std::vector<std::string> bytes;
        for (const std::string& name : SetNames)
            bytes.push_back(setBytes(7, name));
        std::vector<FileToSave> files;
        for (std::size_t i = 0; i < SetNames.size(); ++i)
            files.push_back({SetNames[i], bytes[i]});
        ASSERT_FALSE(saveFileSet(disk, "/home/u/x", files));
        disk.schedule(at(nth("replace", 1), InjectionKind::Kill));
        for (std::string& each : bytes)
            each[4] = '8';
        EXPECT_THROW((void)saveFileSet(disk, "/home/u/x", files), ProcessKilled);
        record = *scenario.world.bytesOf("/home/u/x/" + RecordName);
    }
    const auto elsewhere = scenario.world.snapshot("/home/u/x");
    scenario.world.makeFile(scenario.work + "/" + RecordName, U, 0600, record);
    const Acted next = saveWith(scenario, 3, {});
    EXPECT_FALSE(next.Fault) << next.Fault->Message;
    EXPECT_EQ(scenario.world.snapshot("/home/u/x"), elsewhere);
    EXPECT_EQ(scenario.setsOnDisk(), Set(3));
}

// The user's own odd thing at the record's name, or a failure looking at it, was once told as
// another user's record.
TEST(SimulatedFault, OddThingsAtTheRecordsNameAreToldAsWhatTheyAre) {
    struct Case {
        const char* What;
        std::function<void(Scenario&)> Make;
        FaultCauseKind Told;
    } cases[] = {
        {"a folder", [](Scenario& s) { s.world.makeFolder(s.work + "/" + RecordName, U, 0755); },
         FaultCauseKind::FolderInTheWay},
        {"a pipe", [](Scenario& s) { s.world.makeOther(s.work + "/" + RecordName, U, 0644); },
         FaultCauseKind::NotARegularFile},
        {"a link",
         [](Scenario& s) { s.world.makeLink(s.work + "/" + RecordName, U, "anteckningar.txt"); },
         FaultCauseKind::IsLink},
        {"an input/output error", [](Scenario&) {}, FaultCauseKind::InputOutput},
    };
    for (const Case& c : cases) {
        Scenario scenario(Layout::Plain);
        c.Make(scenario);
        SimulatedDisk disk(scenario.world, U);
        if (c.Told == FaultCauseKind::InputOutput)
            disk.schedule(at(nth("lookAt", 1, RecordName), InjectionKind::Fail));
        const SettledFolder settled = settleFolder(disk, scenario.work, SettleFor::Reading);
        ASSERT_TRUE(settled.Unfinished.has_value()) << c.What;
        EXPECT_EQ(settled.Unfinished->Cause.Kind, c.Told) << c.What;
        EXPECT_EQ(unfinishedSaveMessage(*settled.Unfinished).find("annan användare"),
                  std::string::npos)
            << c.What;
    }
}

// Another user's record in a sticky folder once told the user to remove it, which the sticky
// bit forbids; it names the user by login name.
TEST(SimulatedFault, AnotherUsersRecordInAStickyFolderNamesWhoMayRemoveIt) {
    Scenario scenario(Layout::Shared);
    scenario.world.UserNames[Other] = "olle";
    scenario.actor(ActorKind::PlantRecord)();
    SimulatedDisk disk(scenario.world, U);
    const Scenario::SetReading reading = scenario.read(disk);
    EXPECT_TRUE(reading.Refused);
    EXPECT_NE(reading.Why.find("olle"), std::string::npos) << reading.Why;
    EXPECT_NE(reading.Why.find("Bara den användaren eller mappens ägare"), std::string::npos)
        << reading.Why;
    EXPECT_TRUE(scenario.untouched().empty());
}

// Anyone who could read the folder could once hold its lock, and keep every save out.
TEST(SimulatedFault, OnlyAUserWhoMayWriteTheFolderHoldsUpASave) {
    Scenario scenario(Layout::Plain);
    SimulatedDisk stranger(scenario.world, Other);
    const FolderOpening opened = openFolder(stranger, scenario.work);
    ASSERT_FALSE(opened.Failure);
    const LockTaking held = lockFolder(opened.Opened, std::chrono::milliseconds(0));
    EXPECT_FALSE(held.Lock.held());
    const Acted saved = saveWith(scenario, 2, {});
    EXPECT_FALSE(saved.Fault) << saved.Fault->Message;
    EXPECT_EQ(scenario.setsOnDisk(), Set(2));
}

// A folder link of another user in a sticky folder, on the way of root's own link, once made
// root's save replace a file in a folder only root may enter.
TEST(SimulatedFault, AnotherUsersFolderLinkInAStickyFolderIsNotFollowedEvenByRoot) {
    SimulatedWorld world;
    world.makeFolder("/root", Root, 0700);
    world.makeFolder("/root/hemligt", Root, 0700);
    world.makeFile("/root/hemligt/Quorbel_ratta.txt", Root, 0600, "roots egna");
    world.makeFolder("/root/work", Root, 0700);
    world.makeFolder("/srv", Root, 0755);
    world.makeFolder("/srv/delad", Root, 01777);
    world.makeLink("/srv/delad/olink", Other, "/root/hemligt");
    world.makeLink("/root/work/Quorbel_ratta.txt", Root, "/srv/delad/olink/Quorbel_ratta.txt");
    const auto before = world.snapshot();
    SimulatedDisk disk(world, Root);
    const std::string rows = "nya rader";
    const FileToSave files[] = {{"Quorbel_ratta.txt", rows}, {"Quorbel_01-02-2027.txt", rows}};
    const std::optional<FileFault> fault = saveFileSet(disk, "/root/work", files);
    ASSERT_TRUE(fault.has_value());
    EXPECT_NE(fault->Message.find("Quorbel_ratta.txt"), std::string::npos) << fault->Message;
    EXPECT_EQ(world.bytesOf("/root/hemligt/Quorbel_ratta.txt"),
              std::optional<std::string>("roots egna"));
    const auto after = world.snapshot();
    for (const auto& [path, view] : before)
        EXPECT_TRUE(after.count(path) != 0 && after.at(path) == view) << path;
}

// "Rätta" once graded rows read before the input box, though another window had replaced them
// meanwhile.
TEST(SimulatedFault, AResultIsSavedOnlyWhileTheRowsReadAreStillTheFolders) {
    Scenario scenario(Layout::Plain);
    FileStamp stamp;
    {
        SimulatedDisk disk(scenario.world, U);
        const SettledFolder settled = settleFolder(disk, scenario.work, SettleFor::Reading);
        ASSERT_FALSE(settled.Failure);
        const FileReading rows = readRegularFile(settled.Opened, SetNames[0], 1 << 16);
        ASSERT_FALSE(rows.Failure);
        stamp = rows.Stamp;
    }
    scenario.actor(ActorKind::OtherSave)();
    ASSERT_EQ(scenario.setsOnDisk(), Set(9));
    SimulatedDisk disk(scenario.world, U);
    const std::string result = "rättning av set 1";
    const FileToSave file[] = {{"Quorbel_rattning.txt", result}};
    const UnchangedFile unchanged{SetNames[0], stamp};
    const std::optional<FileFault> fault =
        saveFileSet(disk, scenario.work, file, "Rättningen är sparad", &unchanged);
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->Kind, FileFaultKind::ReadFileChanged);
    EXPECT_EQ(scenario.world.find(scenario.work + "/Quorbel_rattning.txt"), nullptr);
    EXPECT_TRUE(scenario.leftBehind().empty());
}

// A reading once settled the folder as a save does; it removes only what a record names.
TEST(SimulatedFault, AReadingLeavesWhatNoRecordNamesAndASaveRemovesIt) {
    Scenario scenario(Layout::Plain);
    {
        SimulatedDisk disk(scenario.world, U);
        disk.schedule(at(nth("syncFile", 1), InjectionKind::Kill));
        const std::string result = "resultat";
        const FileToSave file[] = {{"Quorbel_rattning.txt", result}};
        EXPECT_THROW((void)saveFileSet(disk, scenario.work, file), ProcessKilled);
    }
    const std::vector<std::string> left = temporariesIn(scenario.world, scenario.work);
    ASSERT_EQ(left.size(), 1u);
    SimulatedDisk reader(scenario.world, U);
    EXPECT_EQ(scenario.read(reader).Sets, Set(1));
    EXPECT_EQ(temporariesIn(scenario.world, scenario.work), left);
    EXPECT_FALSE(saveWith(scenario, 2, {}).Fault);
    EXPECT_TRUE(scenario.leftBehind().empty());
    EXPECT_TRUE(scenario.untouched().empty());
}

// After a failed folder sync the message once named a file of another folder.
TEST(SimulatedFault, AFailedFolderSyncNamesAFileOfThatFolder) {
    const std::vector<std::string> trace = [] {
        Scenario scenario(Layout::Linked);
        return saveWith(scenario, 2, {}).Trace;
    }();
    const auto firstReplace = std::find(trace.begin(), trace.end(), "replace");
    ASSERT_NE(firstReplace, trace.end());
    int checked = 0;
    for (std::uint64_t call = static_cast<std::uint64_t>(firstReplace - trace.begin());
         call < trace.size(); ++call) {
        if (trace[call] != "syncFolder")
            continue;
        Scenario scenario(Layout::Linked);
        std::string folder;
        SimulatedDisk disk(scenario.world, U);
        disk.schedule({call, InjectionKind::Fail, DiskFault{{FaultCauseKind::InputOutput, 0}}});
        const std::optional<FileFault> fault = scenario.save(disk, 2);
        folder = disk.details()[call];
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(fault->Kind, FileFaultKind::SaveUnconfirmed) << fault->Message;
        const bool store = folder.find("store") != std::string::npos;
        const std::string expected = store ? SetNames[0] : SetNames[1];
        EXPECT_NE(fault->Message.find("filen " + expected), std::string::npos)
            << "the sync of " << folder << " failed: " << fault->Message;
        ++checked;
    }
    EXPECT_EQ(checked, 2) << "the working folder and the rows file's own";
}

// A set reached through a long chain of links is finished after a kill like any other: what
// recovery needs is the folders' identities, never a path that could outgrow the system's limit.
TEST(SimulatedFault, ALongLinkChainIsFinishedAfterAKill) {
    Scenario scenario(Layout::Plain);
    scenario.world.makeFolder("/home/u/kedja", U, 0755);
    const std::string longName(200, 'l');
    std::string previous = "/home/u/kedja/Quorbel_ratta.txt";
    scenario.world.makeFile(previous, U, 0644, setBytes(1, SetNames[0]));
    for (int i = 0; i < 30; ++i) {
        const std::string link = "/home/u/kedja/" + longName + std::to_string(i);
        scenario.world.makeLink(link, U, previous);
        previous = link;
    }
    scenario.world.removeName(scenario.work + "/" + SetNames[0]);
    scenario.world.makeLink(scenario.work + "/" + SetNames[0], U, previous);
    ASSERT_TRUE(saveWith(scenario, 2, {at(nth("replace", 2), InjectionKind::Kill)}).Killed);
    SimulatedDisk reader(scenario.world, U);
    const Scenario::SetReading reading = scenario.read(reader);
    EXPECT_FALSE(reading.Refused) << reading.Why;
    EXPECT_EQ(reading.Sets, Set(2));
    EXPECT_EQ(scenario.world.bytesOf("/home/u/kedja/Quorbel_ratta.txt"),
              std::optional<std::string>(setBytes(2, SetNames[0])));
}

// A name that could lead out of the folder is no target.
TEST(SimulatedFault, ANameThatLeavesTheFolderIsRefusedAndNothingIsWritten) {
    for (const char* name : {"..", ".", "a/b", "/etc/passwd", ""}) {
        Scenario scenario(Layout::Plain);
        const auto before = scenario.world.snapshot();
        SimulatedDisk disk(scenario.world, U);
        const std::string bytes = "x";
        const FileToSave files[] = {{name, bytes}, {SetNames[1], bytes}};
        EXPECT_TRUE(saveFileSet(disk, scenario.work, files).has_value()) << name;
        EXPECT_EQ(scenario.world.snapshot(), before) << name;
    }
}

// A rename whose temporary file is gone fails at once: only a file held for a moment is worth
// the wait of ReplaceRetryTime.
TEST(SimulatedFault, ARenameOfAVanishedTemporaryIsNotWaitedOn) {
    Scenario scenario(Layout::Plain);
    const std::int64_t start = scenario.world.clock();
    SimulatedDisk disk(scenario.world, U);
    disk.schedule(at(nth("replace", 1), InjectionKind::Act, FaultCauseKind::Other,
                     [&] { scenario.actor(ActorKind::Scanner)(); }));
    const std::optional<FileFault> fault = scenario.save(disk, 2);
    ASSERT_TRUE(fault.has_value());
    EXPECT_LT(scenario.world.clock() - start, 500'000'000) << fault->Message;
}

// A committed set whose new files vanished is given up by the next action; the record must not
// go for good while what it names could still come back with a power cut.
TEST(SimulatedFault, AGivenUpSetLeavesNothingAPowerCutBringsBack) {
    Scenario scenario(Layout::Linked);
    const Acted saved = saveWith(scenario, 2,
                                 {at(nth("replace", 2), InjectionKind::Act, FaultCauseKind::Other,
                                     [&] { scenario.actor(ActorKind::Scanner)(); })});
    ASSERT_TRUE(saved.Fault.has_value());
    ASSERT_EQ(scenario.setsOnDisk(), (Sets{2, 1, 1}));
    const Acted cut = saveWith(scenario, 3, {at(nth("syncFolder", 2), InjectionKind::PowerCut)});
    ASSERT_TRUE(cut.Killed);
    const Acted last = saveWith(scenario, 4, {});
    EXPECT_FALSE(last.Fault) << last.Fault->Message;
    EXPECT_EQ(scenario.setsOnDisk(), Set(4));
    EXPECT_TRUE(scenario.leftBehind().empty()) << scenario.leftBehind().front();
}

// Where nothing can be locked, a record cut off before its writer's lines is all a killed save
// leaves. Nothing tells whether another window is still writing it: a save says so truly and
// asks the user to remove it (it once blamed "another window" for good), a reading goes on over
// the old set, and once the user has removed it a save works.
TEST(SimulatedFault, ARecordWithoutItsWritersLinesIsToldAsWhatItIs) {
    Scenario scenario(Layout::NoLocks);
    ASSERT_TRUE(
        saveWith(scenario, 2, {at(nth("writeAt", 1, RecordName), InjectionKind::Kill)}).Killed);
    ASSERT_EQ(scenario.world.bytesOf(scenario.work + "/" + RecordName), std::string());
    const Acted next = saveWith(scenario, 3, {});
    ASSERT_TRUE(next.Fault.has_value());
    EXPECT_NE(next.Fault->Message.find("ofullständig sparningsfil"), std::string::npos)
        << next.Fault->Message;
    EXPECT_EQ(next.Fault->Message.find("skriver i samma mapp just nu"), std::string::npos)
        << next.Fault->Message;
    EXPECT_EQ(scenario.setsOnDisk(), Set(1));
    SimulatedDisk reader(scenario.world, U);
    const Scenario::SetReading reading = scenario.read(reader);
    EXPECT_FALSE(reading.Refused) << reading.Why;
    EXPECT_EQ(reading.Sets, Set(1));
    scenario.world.removeName(scenario.work + "/" + RecordName);
    const Acted after = saveWith(scenario, 3, {});
    EXPECT_FALSE(after.Fault) << after.Fault->Message;
    EXPECT_EQ(scenario.setsOnDisk(), Set(3));
    EXPECT_TRUE(scenario.leftBehind().empty());
}

// Where the folder cannot be locked for the user (a file system without locks, or another
// user's lock file in a shared folder), nothing keeps another window's save from replacing the
// set between two readings of different files: each file read is whole, of one set, and the
// program reads only the rows file. Under the lock, the files read are of one set.
TEST(SimulatedFault, AReadingThatAnotherSaveOvertakesReadsEveryFileWhole) {
    for (const Layout layout : {Layout::NoLocks, Layout::Shared}) {
        Scenario scenario(layout);
        if (layout == Layout::Shared)
            scenario.actor(ActorKind::PlantLock)();
        SimulatedDisk reader(scenario.world, U);
        reader.schedule(at(nth("readFile", 2), InjectionKind::Act, FaultCauseKind::Other,
                           scenario.actor(ActorKind::OtherSave)));
        const Scenario::SetReading reading = scenario.read(reader);
        ASSERT_TRUE(scenario.actorSaved) << layoutName(layout);
        EXPECT_FALSE(reading.Locked) << layoutName(layout);
        ASSERT_FALSE(reading.Refused) << layoutName(layout) << ": " << reading.Why;
        for (const std::optional<int>& set : reading.Sets)
            EXPECT_TRUE(set) << layoutName(layout) << ": read " << setsText(reading.Sets);
    }
}

// A record of the user's own whose names would lead out of their folder (a separator, "..", a
// NUL byte, an absolute path) is never obeyed, committed or not.
TEST(SimulatedFault, ARecordWhoseNamesLeaveTheirFolderIsNeverObeyed) {
    const std::string nul("x\0y", 3);
    for (const std::string& bad :
         {std::string("../../o/hemligt.txt"), std::string("/home/o/hemligt.txt"), nul,
          std::string("a/b"), std::string("..")}) {
        for (const bool committed : {true, false}) {
            for (const bool asTemporary : {true, false}) {
                Scenario scenario(Layout::Plain);
                const SimulatedWorld::Number work = scenario.world.node(scenario.work).Id;
                CommitRecord record;
                record.Writer = WriterId{U, scenario.world.machine(), 7, 7};
                record.WorkingFolder = NodeId{1, work};
                CommitEntry entry{
                    SetNames[0], NodeId{1, work},
                    temporaryName(SetNames[0], TemporaryKind::InSet, record.Writer, 1),
                    NodeId{1, scenario.world.node("/home/o/hemligt.txt").Id}, SetNames[0]};
                (asTemporary ? entry.Temporary : entry.Target) = bad;
                record.Entries.push_back(entry);
                scenario.world.makeFile(scenario.work + "/" + RecordName, U, 0600,
                                        commitRecordText(record, committed));
                const Acted next = saveWith(scenario, 3, {});
                for (const std::string& fault : scenario.untouched())
                    ADD_FAILURE() << "a record naming " << (asTemporary ? "temporary " : "target ")
                                  << bad << (committed ? ", committed: " : ": ") << fault;
                if (!next.Fault)
                    EXPECT_EQ(scenario.setsOnDisk(), Set(3));
                else
                    EXPECT_EQ(scenario.setsOnDisk(), Set(1)) << next.Fault->Message;
            }
        }
    }
}

// A file made in pieces (the run report) is written piece after piece, each where the one
// before it ended; a piece the disk will not take fails the save before the commit point, and
// its maker is told to make no more.
TEST(SimulatedFault, AFileMadeInPiecesStopsAtThePieceTheDiskRefuses) {
    const std::vector<std::string> pieces{"Rad 1\r\n", "Rad 2\r\n", "Rad 3\r\n"};
    for (const int refused : {0, 1, 2, 3}) { // the piece the disk refuses; 0 for none
        SimulatedWorld world;
        world.makeFolder("/home", Root, 0755);
        world.makeFolder("/home/u", U, 0755);
        world.makeFile("/home/u/rader.txt", U, 0644, "gamla rader\r\n");
        world.makeFile("/home/u/rapport.txt", U, 0644, "gammal rapport\r\n");
        world.syncEverything();
        std::vector<bool> answers;
        const std::array<FileToSave, 2> files{
            FileToSave{.Name = "rader.txt", .Bytes = "nya rader\r\n"},
            FileToSave{.Name = "rapport.txt", .PutPieces = [&](const PutPiece& put) {
                           for (const std::string& piece : pieces) {
                               answers.push_back(put(piece));
                               if (!answers.back())
                                   return;
                           }
                       }}};
        SimulatedDisk disk(world, U);
        if (refused != 0)
            disk.schedule(at(nth("writeAt", refused, ".rapport.txt"), InjectionKind::Fail,
                             FaultCauseKind::DiskFull));
        const std::optional<FileFault> fault = saveFileSet(disk, "/home/u", files);
        std::vector<bool> expected(refused == 0 ? pieces.size() : refused, true);
        if (refused != 0)
            expected.back() = false;
        EXPECT_EQ(answers, expected) << "refused piece " << refused;
        if (refused == 0) {
            EXPECT_FALSE(fault) << fault->Message;
            EXPECT_EQ(world.bytesOf("/home/u/rapport.txt"),
                      std::optional<std::string>("Rad 1\r\nRad 2\r\nRad 3\r\n"));
            EXPECT_EQ(world.bytesOf("/home/u/rader.txt"),
                      std::optional<std::string>("nya rader\r\n"));
        } else {
            ASSERT_TRUE(fault) << "refused piece " << refused;
            EXPECT_EQ(fault->Message.rfind("Kunde inte skriva filen rapport.txt: ", 0), 0u)
                << fault->Message;
            EXPECT_EQ(world.bytesOf("/home/u/rapport.txt"),
                      std::optional<std::string>("gammal rapport\r\n"));
            EXPECT_EQ(world.bytesOf("/home/u/rader.txt"),
                      std::optional<std::string>("gamla rader\r\n"));
        }
        EXPECT_EQ(world.namesIn("/home/u"), (std::vector<std::string>{"rader.txt", "rapport.txt"}))
            << "refused piece " << refused;
    }
}
} // namespace
} // namespace quorbel::test
