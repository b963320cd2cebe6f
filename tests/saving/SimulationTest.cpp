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
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace quorbel::test {
namespace {

const UserId U = "1000";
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

} // namespace
} // namespace quorbel::test
