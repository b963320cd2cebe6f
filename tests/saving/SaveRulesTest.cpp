// The rules a save keeps in folders that several users share, on the real kernel and as real
// users: each case forks a process that takes a user's ids (ids that need not name any account)
// and saves or reads through the program's own calls there, while the test, as root, set the
// folders up and looks at every file afterwards.
// - A link is followed only where no other user could have planted it: outside a folder that is
//   sticky and writable by everyone, or when it is the follower's own or the folder owner's.
//   The program holds every link on the way to this, links to folders too, whatever the
//   machine's protected_symlinks setting (off on many machines): root is no exception.
// - In a sticky folder only the file's owner, the folder's owner or root replaces a file.
// - Only a user who may write a folder can hold its lock: one who may only read it cannot make
//   the others' saves wait, whatever it opens and locks there.
// - Another user's temporary files and commit record are never removed, and the record is
//   named with its user, so that the user knows whom to ask.
// A refused save changes no file anywhere. The cases need root to make the users' files; they
// skip elsewhere.
#include "LeftRecords.h"
#include "TestFolder.h"
#include "files/RowsFile.h"
#include "files/RunFiles.h"
#include "generation/RunDriver.h"
#include "model/WindowTables.h"
#include "saving/CommitRecord.h"
#include "saving/FileSet.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using test::TestFolder;

// Users that exist only as numbers: the program must judge owners by their ids alone.
constexpr uid_t Root = 0;
constexpr uid_t FolderOwner = 4242;
constexpr uid_t OtherUser = 4343;
constexpr uid_t ThirdUser = 4444;
// The group the users of a 1775 or 1770 folder share; every acting process has it.
constexpr gid_t SharedGroup = 4545;

const std::string LinkNotFollowed =
    "filen är en länk som en annan användare äger i en delad mapp, och den följs inte";
const std::string OthersFile = "filen tillhör en annan användare i en delad mapp";

const Date Today{2026, 12, 22};

// ---- Processes of other users

struct ChildEnd {
    std::string Output;
    bool Exited = false; // with 0
};

struct Child {
    pid_t Pid = -1;
    int Output = -1;
};

// Takes the user's ids for good: no supplementary groups, the shared group, the user's uid.
// Root keeps its capabilities, as a save started by root has them.
bool becomeUser(uid_t user) {
    return ::setgroups(0, nullptr) == 0 &&
           ::setresgid(SharedGroup, SharedGroup, SharedGroup) == 0 &&
           ::setresuid(user, user, user) == 0;
}

void writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Starts act in a process of the user's; what it returns comes back through a pipe, which the
// child closes before it waits to be killed when it is to stay (holding what it opened).
Child startAs(uid_t user, const std::function<std::string()>& act, bool stay = false) {
    Child child;
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return child;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        ::umask(022);
        if (!becomeUser(user)) {
            writeAll(pipe[1], "the user's ids could not be taken: " + std::to_string(errno));
            ::_exit(3);
        }
        std::string output;
        try {
            output = act();
        } catch (const std::exception& error) {
            output = std::string("exception: ") + error.what();
        }
        writeAll(pipe[1], output);
        ::close(pipe[1]);
        if (stay) {
            for (;;)
                ::pause();
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    if (pid < 0) {
        ::close(pipe[0]);
        return child;
    }
    child.Pid = pid;
    child.Output = pipe[0];
    return child;
}

std::string readAll(int descriptor) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

ChildEnd finish(Child child) {
    ChildEnd end;
    if (child.Pid < 0)
        return end;
    end.Output = readAll(child.Output);
    ::close(child.Output);
    int status = 0;
    while (::waitpid(child.Pid, &status, 0) < 0 && errno == EINTR) {
    }
    end.Exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return end;
}

// What act returns, done as the user.
std::string as(uid_t user, const std::function<std::string()>& act) {
    const ChildEnd end = finish(startAs(user, act));
    EXPECT_TRUE(end.Exited) << "the process of user " << user << " failed: " << end.Output;
    return end.Output;
}

// Why these tests cannot run here, or nothing.
std::string whyNotHere() {
    if (::geteuid() != 0)
        return "the cases need root, to make the files of several users";
    const ChildEnd end = finish(startAs(OtherUser, [] { return std::string("ok"); }));
    if (!end.Exited || end.Output != "ok")
        return "a process cannot take another user's ids here: " + end.Output;
    return {};
}

#define SKIP_UNLESS_ROOT()                                                                         \
    do {                                                                                           \
        const std::string why = whyNotHere();                                                      \
        if (!why.empty())                                                                          \
            GTEST_SKIP() << why;                                                                   \
    } while (false)

// ---- Every file under a folder, as the kernel has it

struct Entry {
    fs::file_type Type = fs::file_type::none;
    mode_t Mode = 0;
    uid_t Owner = 0;
    gid_t Group = 0;
    std::string Bytes; // of a file; a link's text
    friend bool operator==(const Entry&, const Entry&) = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& entry) {
    return out << "{type " << static_cast<int>(entry.Type) << ", mode 0" << std::oct << entry.Mode
               << std::dec << ", owner " << entry.Owner << ':' << entry.Group << ", \""
               << entry.Bytes << "\"}";
}

// Every entry under root by its path from root, links not followed; the folders' lock files
// left out.
std::map<std::string, Entry> snapshot(const fs::path& root) {
    std::map<std::string, Entry> entries;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (item.path().filename() == LockFileName)
            continue;
        struct stat info {};
        if (::lstat(item.path().c_str(), &info) != 0)
            continue;
        Entry entry;
        entry.Type = item.symlink_status().type();
        entry.Mode = info.st_mode & 07777;
        entry.Owner = info.st_uid;
        entry.Group = info.st_gid;
        if (entry.Type == fs::file_type::symlink)
            entry.Bytes = fs::read_symlink(item.path()).string();
        else if (entry.Type == fs::file_type::regular)
            entry.Bytes = test::readBytes(item.path());
        entries[item.path().lexically_relative(root).string()] = entry;
    }
    return entries;
}

// Checks that the folders under root hold exactly what they held before, but for changed,
// each of which must be a regular file with those bytes.
void expectOnly(const std::map<std::string, Entry>& before, const fs::path& root,
                const std::map<std::string, std::string>& changed) {
    std::map<std::string, Entry> after = snapshot(root);
    for (const auto& [path, bytes] : changed) {
        const auto found = after.find(path);
        if (found == after.end()) {
            ADD_FAILURE() << path << " is not there";
            continue;
        }
        EXPECT_EQ(found->second.Type, fs::file_type::regular) << path;
        EXPECT_EQ(found->second.Bytes, bytes) << path;
        after.erase(found);
    }
    std::map<std::string, Entry> kept = before;
    for (const auto& [path, bytes] : changed)
        kept.erase(path);
    for (const auto& [path, entry] : after) {
        const auto found = kept.find(path);
        if (found == kept.end())
            ADD_FAILURE() << path << " was not there before: " << entry;
        else
            EXPECT_EQ(entry, found->second) << path << " changed";
    }
    for (const auto& [path, entry] : kept) {
        if (!after.contains(path))
            ADD_FAILURE() << path << " is gone: it was " << entry;
    }
}

// ---- Building the folders

void makeFolder(const fs::path& path, uid_t owner, gid_t group, mode_t mode) {
    ASSERT_TRUE(fs::create_directory(path)) << path;
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void makeFile(const fs::path& path, const std::string& bytes, uid_t owner, mode_t mode) {
    test::writeBytes(path, bytes);
    ASSERT_EQ(::chown(path.c_str(), owner, SharedGroup), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void makeLink(const fs::path& path, const std::string& text, uid_t owner) {
    fs::create_symlink(text, path);
    ASSERT_EQ(::lchown(path.c_str(), owner, SharedGroup), 0) << path;
}

// The folder every case starts from: root's, readable and passable by all.
struct Base {
    TestFolder folder;
    Base() { ::chmod(folder.path().c_str(), 0755); }
    const fs::path& path() const { return folder.path(); }
};

// ---- The tables

enum class Actor { Root, FolderOwner, Other };
enum class Shared { Sticky1777, Sticky1775, Sticky1770, Plain0777 };
enum class Owner { Actor, FolderOwner, Third };

uid_t uidOf(Actor actor) {
    switch (actor) {
    case Actor::Root:
        return Root;
    case Actor::FolderOwner:
        return FolderOwner;
    case Actor::Other:
        return OtherUser;
    }
    return OtherUser;
}

uid_t uidOf(Owner owner, Actor actor) {
    switch (owner) {
    case Owner::Actor:
        return uidOf(actor);
    case Owner::FolderOwner:
        return FolderOwner;
    case Owner::Third:
        return ThirdUser;
    }
    return ThirdUser;
}

mode_t modeOf(Shared shared) {
    switch (shared) {
    case Shared::Sticky1777:
        return 01777;
    case Shared::Sticky1775:
        return 01775;
    case Shared::Sticky1770:
        return 01770;
    case Shared::Plain0777:
        return 0777;
    }
    return 0777;
}

std::string nameOf(Actor actor) {
    switch (actor) {
    case Actor::Root:
        return "Root";
    case Actor::FolderOwner:
        return "FolderOwner";
    case Actor::Other:
        return "OtherUser";
    }
    return {};
}

std::string nameOf(Shared shared) {
    switch (shared) {
    case Shared::Sticky1777:
        return "In1777";
    case Shared::Sticky1775:
        return "In1775";
    case Shared::Sticky1770:
        return "In1770";
    case Shared::Plain0777:
        return "In0777";
    }
    return {};
}

std::string nameOf(Owner owner) {
    switch (owner) {
    case Owner::Actor:
        return "OwnedByActor";
    case Owner::FolderOwner:
        return "OwnedByFolderOwner";
    case Owner::Third:
        return "OwnedByThirdUser";
    }
    return {};
}

// The kernel's protected_symlinks rule, as the users of a shared folder rely on it.
bool followed(Shared shared, Owner owner, Actor actor) {
    const uid_t linkOwner = uidOf(owner, actor);
    return shared != Shared::Sticky1777 || linkOwner == uidOf(actor) || linkOwner == FolderOwner;
}

// The kernel's sticky rule.
bool replaceable(Shared shared, Owner owner, Actor actor) {
    const bool sticky = shared != Shared::Plain0777;
    return !sticky || actor == Actor::Root || actor == Actor::FolderOwner ||
           uidOf(owner, actor) == uidOf(actor);
}

const std::string RowsName = "Quorbel_ratta.txt";
const std::string NewName = "Quorbel_ny.txt";
const std::string OldBytes = "gamla rader\n";
const std::string NewRows = "nya rader\n";
const std::string NewFileBytes = "en ny fil\n";

// The save of a set of two: the file a case is about, and a new one beside it.
std::string saveSetIn(const fs::path& folder) {
    const std::array<FileToSave, 2> files{FileToSave{RowsName, NewRows},
                                          FileToSave{NewName, NewFileBytes}};
    const std::optional<FileFault> fault = saveFileSet(folder, files);
    return fault ? fault->Message : std::string();
}

void expectRefused(const std::string& message, const std::string& cause) {
    EXPECT_NE(message.find("Kunde inte skriva filen " + RowsName), std::string::npos) << message;
    EXPECT_NE(message.find(cause), std::string::npos) << message;
}

// ---- Links

// Where the link that a case judges lies: it is the rows file itself in the shared folder, or
// a folder link there that the user's own rows link, in a folder of the user's, goes through.
enum class Way { RowsLink, FolderLinkOnTheWay };

using LinkCase = std::tuple<Way, Actor, Shared, Owner>;

class LinkRule : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkRule, IsFollowedOnlyWhereNoOtherUserCouldHavePlantedIt) {
    SKIP_UNLESS_ROOT();
    const auto [way, actor, shared, owner] = GetParam();
    Base base;
    const fs::path sharedFolder = base.path() / "delad";
    const fs::path targets = base.path() / "mål";
    const fs::path own = base.path() / "egen";
    makeFolder(sharedFolder, FolderOwner, SharedGroup, modeOf(shared));
    makeFolder(targets, Root, Root, 0777);
    makeFolder(own, Root, Root, 0777);
    makeFile(targets / RowsName, OldBytes, uidOf(actor), 0644);
    fs::path working;
    if (way == Way::RowsLink) {
        makeLink(sharedFolder / RowsName, "../mål/" + RowsName, uidOf(owner, actor));
        working = sharedFolder;
    } else {
        makeLink(sharedFolder / "länk", "../mål", uidOf(owner, actor));
        makeLink(own / RowsName, "../delad/länk/" + RowsName, uidOf(actor));
        working = own;
    }
    if (HasFatalFailure())
        return;
    const auto before = snapshot(base.path());

    const std::string message = as(uidOf(actor), [&] { return saveSetIn(working); });

    const std::string newPath = (working / NewName).lexically_relative(base.path()).string();
    if (followed(shared, owner, actor)) {
        EXPECT_EQ(message, "");
        expectOnly(before, base.path(), {{"mål/" + RowsName, NewRows}, {newPath, NewFileBytes}});
    } else {
        expectRefused(message, LinkNotFollowed);
        expectOnly(before, base.path(), {});
    }
}

std::string linkCaseName(const testing::TestParamInfo<LinkCase>& info) {
    const auto [way, actor, shared, owner] = info.param;
    return std::string(way == Way::RowsLink ? "RowsLink" : "FolderLink") + "_" + nameOf(actor) +
           "_" + nameOf(shared) + "_" + nameOf(owner);
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, LinkRule,
    testing::Combine(testing::Values(Way::RowsLink, Way::FolderLinkOnTheWay),
                     testing::Values(Actor::Root, Actor::FolderOwner, Actor::Other),
                     testing::Values(Shared::Sticky1777, Shared::Sticky1775, Shared::Sticky1770,
                                     Shared::Plain0777),
                     testing::Values(Owner::Actor, Owner::FolderOwner, Owner::Third)),
    linkCaseName);

// ---- Files in a sticky folder

using StickyCase = std::tuple<Actor, Shared, Owner>;

class StickyRule : public testing::TestWithParam<StickyCase> {};

TEST_P(StickyRule, LetsOnlyTheOwnerTheFolderOwnerOrRootReplaceAFile) {
    SKIP_UNLESS_ROOT();
    const auto [actor, shared, owner] = GetParam();
    Base base;
    const fs::path sharedFolder = base.path() / "delad";
    makeFolder(sharedFolder, FolderOwner, SharedGroup, modeOf(shared));
    // Writable by all, so that only the folder's rule stands in the way.
    makeFile(sharedFolder / RowsName, OldBytes, uidOf(owner, actor), 0666);
    if (HasFatalFailure())
        return;
    const auto before = snapshot(base.path());

    const std::string message = as(uidOf(actor), [&] { return saveSetIn(sharedFolder); });

    if (replaceable(shared, owner, actor)) {
        EXPECT_EQ(message, "");
        expectOnly(before, base.path(),
                   {{"delad/" + RowsName, NewRows}, {"delad/" + NewName, NewFileBytes}});
    } else {
        expectRefused(message, OthersFile);
        expectOnly(before, base.path(), {});
    }
}

std::string stickyCaseName(const testing::TestParamInfo<StickyCase>& info) {
    const auto [actor, shared, owner] = info.param;
    return nameOf(actor) + "_" + nameOf(shared) + "_" + nameOf(owner);
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, StickyRule,
    testing::Combine(testing::Values(Actor::Root, Actor::FolderOwner, Actor::Other),
                     testing::Values(Shared::Sticky1777, Shared::Sticky1775, Shared::Sticky1770,
                                     Shared::Plain0777),
                     testing::Values(Owner::Actor, Owner::FolderOwner, Owner::Third)),
    stickyCaseName);

// ---- The lock

// What a user who may only read the folder can do to hold up a save there: every lock on every
// descriptor it can open of the folder and of each file in it, kept until it is killed. The
// answer lists what it got hold of.
std::string holdWhatCanBeHeld(const fs::path& folder) {
    std::string held;
    auto tryLocks = [&](const std::string& what, int flags) {
        const std::string path = what.empty() ? folder.string() : (folder / what).string();
        const int file = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0)
            return;
        const std::string name = (what.empty() ? "." : what) + " ";
        held += name + "opened(" + std::to_string(flags & O_ACCMODE) + ");";
        if (::flock(file, LOCK_EX | LOCK_NB) == 0)
            held += name + "flock;";
        const bool writable = (flags & O_ACCMODE) != O_RDONLY;
        struct flock whole {};
        whole.l_type = writable ? F_WRLCK : F_RDLCK;
        whole.l_whence = SEEK_SET;
        const int second = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (second >= 0 && ::fcntl(second, F_OFD_SETLK, &whole) == 0)
            held += name + "ofd;";
        if (::fcntl(file, F_SETLK, &whole) == 0)
            held += name + "posix;";
        // Every descriptor stays open, and with it every lock, until the process is killed.
    };
    tryLocks("", O_RDONLY | O_DIRECTORY);
    std::vector<std::string> names;
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* item = ::readdir(listing)) {
            const std::string name = item->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(listing);
    }
    if (std::find(names.begin(), names.end(), LockFileName) == names.end())
        names.emplace_back(LockFileName); // to be made, if it can be
    for (const std::string& name : names) {
        for (const int flags : {O_RDONLY, O_RDWR, O_WRONLY})
            tryLocks(name, flags);
    }
    const std::string lockPath = (folder / LockFileName).string();
    const int made = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (made >= 0 && ::flock(made, LOCK_EX | LOCK_NB) == 0)
        held += "made the lock file;";
    return held.empty() ? "nothing" : held;
}

// How the folder's lock file stands when the reader comes.
enum class LockFile { None, AsSaved, ReadableByAll, WritableByAll, ReadersOwn };

class LockOfAFolder : public testing::TestWithParam<LockFile> {};

TEST_P(LockOfAFolder, CannotBeHeldByAUserWhoMayOnlyReadIt) {
    SKIP_UNLESS_ROOT();
    Base base;
    const fs::path folder = base.path() / "skrivarens";
    makeFolder(folder, FolderOwner, SharedGroup, 0755);
    makeFile(folder / RowsName, OldBytes, FolderOwner, 0644);
    const fs::path lockFile = folder / std::string(LockFileName);
    switch (GetParam()) {
    case LockFile::None:
        break;
    case LockFile::AsSaved:
        EXPECT_EQ(as(FolderOwner, [&] { return saveSetIn(folder); }), "");
        break;
    // Left so by a holder of an earlier version, or by hand.
    case LockFile::ReadableByAll:
        makeFile(lockFile, "", FolderOwner, 0644);
        break;
    case LockFile::WritableByAll:
        makeFile(lockFile, "", FolderOwner, 0666);
        break;
    case LockFile::ReadersOwn:
        // Left from a time the folder let the reader write in it.
        makeFile(lockFile, "", OtherUser, 0644);
        break;
    }
    if (HasFatalFailure())
        return;

    const Child reader = startAs(
        OtherUser, [&] { return holdWhatCanBeHeld(folder); }, true);
    ASSERT_GT(reader.Pid, 0);
    // The reader closes its end once it holds all it could get.
    const std::string held = readAll(reader.Output);
    ::close(reader.Output);
    std::cout << "the reader holds: " << held << '\n';

    const std::string answer = as(FolderOwner, [&] {
        const auto start = std::chrono::steady_clock::now();
        const std::string message = saveSetIn(folder);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        return std::to_string(took.count()) + " " + message;
    });
    ::kill(reader.Pid, SIGKILL);
    int status = 0;
    while (::waitpid(reader.Pid, &status, 0) < 0 && errno == EINTR) {
    }

    const std::size_t space = answer.find(' ');
    ASSERT_NE(space, std::string::npos) << answer;
    const long took = std::stol(answer.substr(0, space));
    EXPECT_EQ(answer.substr(space + 1), "") << "the reader holds: " << held;
    EXPECT_LT(took, 200) << "the save waited " << took << " ms; the reader holds: " << held;
    EXPECT_EQ(test::readBytes(folder / RowsName), NewRows);
    EXPECT_EQ(test::readBytes(folder / NewName), NewFileBytes);
}

INSTANTIATE_TEST_SUITE_P(Kernel, LockOfAFolder,
                         testing::Values(LockFile::None, LockFile::AsSaved, LockFile::ReadableByAll,
                                         LockFile::WritableByAll, LockFile::ReadersOwn),
                         [](const testing::TestParamInfo<LockFile>& info) {
                             switch (info.param) {
                             case LockFile::None:
                                 return std::string("NoLockFileYet");
                             case LockFile::AsSaved:
                                 return std::string("LockFileAsASaveLeftIt");
                             case LockFile::ReadableByAll:
                                 return std::string("LockFileReadableByAll");
                             case LockFile::WritableByAll:
                                 return std::string("LockFileWritableByAll");
                             case LockFile::ReadersOwn:
                                 return std::string("LockFileOfTheReader");
                             }
                             return std::string();
                         });

// ---- What another user left in a shared folder

// A run saved and its rows read again, as the window's "Starta uträkning" and "Rätta" do: the
// messages of both, one a line.
std::string runThenRead(const fs::path& folder) {
    auto tables = std::make_unique<WindowTables>();
    RunSettings settings;
    settings.RowCount = 20;
    const RunResult run = startRun(settings, *tables, 7);
    const std::optional<FileFault> saved = writeRunFiles(folder, Today, *tables, run);
    const RowsReading reading = readRowsFile(folder, tables->LoadedRows);
    return (saved ? saved->Message : std::string()) + "\n" +
           (reading.Fault ? reading.Fault->Message : std::string());
}

// The writer another user's process was: of this machine and boot, and gone.
WriterId otherUsersWriter() {
    WriterId writer = test::goneWriter();
    writer.User = std::to_string(OtherUser);
    return writer;
}

enum class Left { Temporaries, UnfinishedRecord, CommittedRecord };

using LeftCase = std::tuple<Actor, Left>;

class OtherUsersLeftovers : public testing::TestWithParam<LeftCase> {};

TEST_P(OtherUsersLeftovers, AreNeverRemovedAndTheRecordNamesItsUser) {
    SKIP_UNLESS_ROOT();
    const auto [actor, left] = GetParam();
    Base base;
    const fs::path folder = base.path() / "delad";
    makeFolder(folder, FolderOwner, SharedGroup, 01777);
    const WriterId writer = otherUsersWriter();
    // A file saved alone, and two of a set, as a dead writer of the other user leaves them.
    const std::string alone = temporaryName("Quorbel_ratta.txt", TemporaryKind::Alone, writer, 1);
    makeFile(folder / alone, "halv", OtherUser, 0644);
    const std::vector<test::LeftEntry> entries{
        {"Quorbel_ratta.txt", folder, "Quorbel_ratta.txt", 2},
        {"Quorbel_20261222.txt", folder, "Quorbel_20261222.txt", 3}};
    for (const test::LeftEntry& entry : entries)
        makeFile(folder / test::leftTemporary(entry, writer), "halv", OtherUser, 0644);
    if (left != Left::Temporaries) {
        const std::string record =
            test::leftRecord(folder, entries, left == Left::CommittedRecord, writer);
        makeFile(folder / std::string(CommitRecordName), record, OtherUser, 0644);
    }
    if (HasFatalFailure())
        return;
    const auto before = snapshot(base.path());

    const std::string messages = as(uidOf(actor), [&] { return runThenRead(folder); });

    const auto after = snapshot(base.path());
    for (const auto& [path, entry] : before) {
        const auto found = after.find(path);
        if (found == after.end())
            ADD_FAILURE() << path << " was removed";
        else
            EXPECT_EQ(found->second, entry) << path;
    }
    const std::size_t line = messages.find('\n');
    ASSERT_NE(line, std::string::npos) << messages;
    const std::string saved = messages.substr(0, line);
    const std::string read = messages.substr(line + 1);
    if (left == Left::Temporaries) {
        EXPECT_EQ(saved, "");
        EXPECT_EQ(read, "");
        return;
    }
    // Nothing of the new run was saved over the other user's set.
    EXPECT_EQ(after.size(), before.size());
    const std::string named = "tillhör en annan användare (" + std::to_string(OtherUser) +
                              "; filen " + std::string(CommitRecordName) + ")";
    EXPECT_NE(saved.find(named), std::string::npos) << saved;
    EXPECT_NE(read.find(named), std::string::npos) << read;
    EXPECT_NE(read.find("Bara den användaren eller mappens ägare kan ta bort den"),
              std::string::npos)
        << read;
}

std::string leftCaseName(const testing::TestParamInfo<LeftCase>& info) {
    const Actor actor = std::get<0>(info.param);
    const Left left = std::get<1>(info.param);
    return nameOf(actor) + "_" +
           (left == Left::Temporaries        ? "Temporaries"
            : left == Left::UnfinishedRecord ? "UnfinishedRecord"
                                             : "CommittedRecord");
}

INSTANTIATE_TEST_SUITE_P(Kernel, OtherUsersLeftovers,
                         testing::Combine(testing::Values(Actor::Root, Actor::FolderOwner),
                                          testing::Values(Left::Temporaries, Left::UnfinishedRecord,
                                                          Left::CommittedRecord)),
                         leftCaseName);

} // namespace
} // namespace quorbel
