// Real faults and odd files on a real file system, met by a run, a grading and the duplicate
// check: a full disk at each file, a read-only drive, a folder in the way, a pipe, a device,
// a file without rows or a huge file as the rows file, a linked, a private or a read-only
// file, a folder that can be written but not read. A run that fails leaves the old set byte
// for byte and no temporary file; one that succeeds writes every file whole and keeps what
// the user set.
#include "FileFlags.h"
#include "LeftRecords.h"
#include "RealFaults.h"
#include "ScratchMount.h"
#include "TestFolder.h"
#include "checking/DuplicateCheck.h"
#include "checking/Grading.h"
#include "files/RowsFile.h"
#include "files/RunFiles.h"
#include "generation/RunDriver.h"
#include "model/NumberText.h"
#include "saving/CommitRecord.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quorbel {
namespace {

namespace fs = std::filesystem;

const Date Today{2026, 12, 22};

using test::AllTargets;
using test::namesIn;
using test::readBytes;
using test::setFileFlags;
using test::Target;
using test::writeBytes;

std::string fileName(Target target) { return test::fileName(target, Today); }

// The uid and gid an ordinary user's actions run under when the tests run as root.
constexpr uid_t OrdinaryUser = 65534;
constexpr gid_t OrdinaryGroup = 65534;

enum class Setup {
    FullDisk,                 // the disk fills up at the failing file
    ReadOnlyDrive,            // the whole drive is remounted read-only
    FolderInTheWay,           // a folder has the failing file's name
    Pipe,                     // a FIFO is the rows file
    Device,                   // the rows file is a link to /dev/zero
    HugeTail,                 // a valid rows file followed by a 1 GB hole
    EmptyRowsFile,            // the rows file holds nothing at all
    ZeroCount,                // the rows file's count line is "0"
    WordCount,                // the rows file's count line is not a number
    Link,                     // the failing file's name is a symbolic link into another folder
    LinkToPipe,               // the failing file's name is a link to a FIFO in another folder
    PrivateFile,              // the failing file is mode 0600 and belongs to another user
    ReadOnlyFile,             // the failing file is mode 0444; acted on as its ordinary owner
    WriteOnlyFolder,          // the folder is mode 0333; acted on as its ordinary owner
    KilledInWriteOnlyFolder,  // the same, with what a save killed before its commit point left
    AppendOnlyFile,           // the failing file is append-only (chattr +a)
    ImmutableFile,            // the failing file is immutable (chattr +i)
    AppendOnlyFolder,         // the folder is append-only: files may come, none may go
    OthersFileInSharedFolder, // a sticky folder for everyone, the failing file writable by
                              // all but another user's; acted on as an ordinary user
    OthersLinkInSharedFolder, // a sticky folder for everyone, the failing file's name another
                              // user's link to a file in a folder of its own
    OthersDanglingLinkInSharedFolder, // the same, with the link leading nowhere yet
    OwnLinkInSharedFolder,            // the same folder, the link the acting user's own
    AccessList, // the failing file is mode 0600 with an access list and a user attribute
};

enum class Action { Run, Grading, DuplicateCheck };

struct FaultCase {
    const char* name;
    Setup setup;
    Target failing;
    Action action;
    std::string message; // what the user is told; empty when the action succeeds
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

bool needsMount(Setup setup) { return setup == Setup::FullDisk || setup == Setup::ReadOnlyDrive; }
bool actsAsOrdinaryUser(Setup setup) {
    return setup == Setup::ReadOnlyFile || setup == Setup::WriteOnlyFolder ||
           setup == Setup::KilledInWriteOnlyFolder || setup == Setup::OthersFileInSharedFolder;
}
bool needsRoot(Setup setup) {
    return setup == Setup::OthersFileInSharedFolder || setup == Setup::OthersLinkInSharedFolder ||
           setup == Setup::OthersDanglingLinkInSharedFolder || setup == Setup::AppendOnlyFile ||
           setup == Setup::ImmutableFile || setup == Setup::AppendOnlyFolder;
}
bool isSharedFolder(Setup setup) {
    return setup == Setup::OthersFileInSharedFolder || setup == Setup::OthersLinkInSharedFolder ||
           setup == Setup::OthersDanglingLinkInSharedFolder ||
           setup == Setup::OwnLinkInSharedFolder;
}

// Another user than the one acting, and than the folder's owner.
constexpr uid_t OtherUser = 4242;

// What getfacl and getfattr would print: every extended attribute of the file, its access
// list among them, by name.
std::map<std::string, std::string> extendedAttributes(const fs::path& path) {
    std::map<std::string, std::string> attributes;
    std::string names(4096, '\0');
    const ssize_t length = ::listxattr(path.c_str(), names.data(), names.size());
    if (length < 0)
        return attributes;
    names.resize(static_cast<std::size_t>(length));
    for (std::size_t at = 0; at < names.size();) {
        const std::string name = names.c_str() + at;
        at += name.size() + 1;
        std::string value(4096, '\0');
        const ssize_t size = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        value.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
        attributes[name] = value;
    }
    return attributes;
}

std::string commandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, got);
        ::pclose(pipe);
    }
    return output;
}

RunSettings settingsFor(int rowCount) {
    RunSettings settings;
    settings.RowCount = rowCount;
    return settings;
}

void ownAll(const fs::path& folder, uid_t user, gid_t group) {
    ASSERT_EQ(::chown(folder.c_str(), user, group), 0);
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        ASSERT_EQ(::lchown(entry.path().c_str(), user, group), 0) << entry.path();
}

class FileFaults : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        const FaultCase& c = GetParam();
        if (needsRoot(c.setup) && ::geteuid() != 0)
            GTEST_SKIP() << "needs root, to be another user or to set a file's flags";
        if (needsMount(c.setup)) {
            mount_ = std::make_unique<test::ScratchMount>(8 << 20);
            if (!mount_->mounted())
                GTEST_SKIP() << mount_->whyNot();
            folder_ = mount_->folder();
        } else {
            folder_ = own_.path() / "arbete";
            fs::create_directory(folder_);
        }
        run_ = startRun(settingsFor(10000), *tables_, 11);
        ASSERT_EQ(run_.End, RunEnd::Completed);
        // The files of this run and their grading, written in a folder of their own: what
        // every action that succeeds must leave, and the sizes that place the full disk.
        const fs::path scratch = own_.path() / "facit";
        fs::create_directory(scratch);
        ASSERT_FALSE(writeRunFiles(scratch, Today, *tables_, run_));
        const RowsReading reading = readRowsFile(scratch, tables_->LoadedRows);
        ASSERT_EQ(reading.RowCount, 10000);
        ASSERT_EQ(
            gradeRows(CorrectRow, tables_->LoadedRows, 10000, tables_->RightCounts, scratch, Today)
                .End,
            GradingEnd::Graded);
        for (Target target : AllTargets)
            new_[target] = readBytes(scratch / fileName(target));

        // The old set: small and recognisable, except the rows file that the checking tools
        // read, which must be a real one.
        for (Target target : AllTargets)
            writeBytes(folder_ / fileName(target), "gammal " + fileName(target) + "\r\n");
        if (c.action != Action::Run)
            writeBytes(folder_ / fileName(Target::RowsFile), new_[Target::RowsFile]);
    }

    std::optional<std::string> act(Action action) {
        if (action == Action::Run) {
            auto fault = writeRunFiles(folder_, Today, *tables_, run_);
            return fault ? std::optional(fault->Message) : std::nullopt;
        }
        // As the window does it: the rows file first, then the tool.
        const RowsReading reading = readRowsFile(folder_, tables_->LoadedRows);
        if (reading.Fault)
            return reading.Fault->Message;
        if (action == Action::DuplicateCheck) {
            if (findDuplicateRow(tables_->LoadedRows, reading.RowCount) != 0)
                return "dubblett";
            return std::nullopt;
        }
        const GradingResult result = gradeRows(CorrectRow, tables_->LoadedRows, reading.RowCount,
                                               tables_->RightCounts, folder_, Today);
        if (result.End != GradingEnd::Graded)
            return result.Message;
        return std::nullopt;
    }

    // As root, the action runs in a child process that has given up root, since root may
    // write any file; as an ordinary user it runs here.
    std::optional<std::string> actAsOrdinaryUser(Action action) {
        if (::geteuid() != 0)
            return act(action);
        ownAll(folder_, OrdinaryUser, OrdinaryGroup);
        ::chmod(own_.path().c_str(), 0755);
        if (isSharedFolder(GetParam().setup)) {
            // The folder is root's, as /tmp is, and the failing file another user's.
            EXPECT_EQ(::chown(folder_.c_str(), 0, 0), 0);
            EXPECT_EQ(::chmod(folder_.c_str(), 01777), 0);
            const fs::path failing = folder_ / fileName(GetParam().failing);
            EXPECT_EQ(::chown(failing.c_str(), OtherUser, OtherUser), 0);
            EXPECT_EQ(::chmod(failing.c_str(), 0666), 0);
        }
        int channel[2];
        EXPECT_EQ(::pipe(channel), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(channel[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(OrdinaryGroup) != 0 ||
                ::setuid(OrdinaryUser) != 0)
                ::_exit(3);
            const std::optional<std::string> message = act(action);
            const std::string said = message ? "!" + *message : std::string();
            const bool told =
                ::write(channel[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
            ::_exit(told ? 0 : 4);
        }
        ::close(channel[1]);
        std::string said;
        char buffer[512];
        for (ssize_t got = 0; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<std::size_t>(got));
        ::close(channel[0]);
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        if (said.empty())
            return std::nullopt;
        return said.substr(1);
    }

    void bringOn(const FaultCase& c) {
        const fs::path failing = folder_ / fileName(c.failing);
        switch (c.setup) {
        case Setup::FullDisk: {
            // The temporary files before the failing one fit, and half of the failing one.
            std::uintmax_t room = new_[c.failing].size() / 2;
            for (Target earlier : test::RunOrder) {
                if (c.failing == Target::GradingFile || earlier == c.failing)
                    break;
                room += new_[earlier].size();
            }
            ASSERT_TRUE(mount_->fillLeaving(room));
            break;
        }
        case Setup::ReadOnlyDrive:
            ASSERT_TRUE(mount_->makeReadOnly());
            break;
        case Setup::FolderInTheWay:
            fs::remove(failing);
            fs::create_directory(failing);
            writeBytes(failing / "inuti.txt", "ska stå kvar");
            break;
        case Setup::Pipe:
            fs::remove(failing);
            ASSERT_EQ(::mkfifo(failing.c_str(), 0644), 0);
            break;
        case Setup::Device:
            fs::remove(failing);
            fs::create_symlink("/dev/zero", failing);
            break;
        case Setup::HugeTail:
            fs::resize_file(failing, std::uintmax_t{1} << 30);
            break;
        case Setup::EmptyRowsFile:
            writeBytes(failing, "");
            break;
        case Setup::ZeroCount:
            writeBytes(failing, "0\r\n1X21X211X2X12\r\n");
            break;
        case Setup::WordCount:
            writeBytes(failing, "tre\r\n1X21X211X2X12\r\n");
            break;
        case Setup::LinkToPipe:
            fs::create_directory(own_.path() / "annan");
            ASSERT_EQ(::mkfifo(linkTarget().c_str(), 0644), 0);
            fs::remove(failing);
            fs::create_symlink(linkTarget(), failing);
            break;
        case Setup::Link:
            fs::create_directory(own_.path() / "annan");
            fs::rename(failing, linkTarget());
            fs::create_symlink(linkTarget(), failing);
            break;
        case Setup::PrivateFile:
            fs::permissions(failing, fs::perms::owner_read | fs::perms::owner_write);
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(failing.c_str(), OrdinaryUser, OrdinaryGroup), 0);
            }
            break;
        case Setup::ReadOnlyFile:
            fs::permissions(failing,
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            break;
        case Setup::AppendOnlyFile:
            ASSERT_TRUE(setFileFlags(failing, FS_APPEND_FL));
            break;
        case Setup::ImmutableFile:
            ASSERT_TRUE(setFileFlags(failing, FS_IMMUTABLE_FL));
            break;
        case Setup::AppendOnlyFolder:
            ASSERT_TRUE(setFileFlags(folder_, FS_APPEND_FL));
            break;
        case Setup::OthersFileInSharedFolder:
            break; // made when the action is taken, as an ordinary user
        case Setup::OthersLinkInSharedFolder:
        case Setup::OthersDanglingLinkInSharedFolder:
        case Setup::OwnLinkInSharedFolder:
            // Another user's folder of its own, which the acting user has no business in.
            fs::create_directory(own_.path() / "annan");
            if (c.setup == Setup::OthersDanglingLinkInSharedFolder)
                fs::remove(failing);
            else
                fs::rename(failing, linkTarget());
            fs::create_symlink(linkTarget(), failing);
            ASSERT_EQ(::chmod(folder_.c_str(), 01777), 0);
            if (c.setup != Setup::OwnLinkInSharedFolder) {
                ASSERT_EQ(::lchown(failing.c_str(), OtherUser, OtherUser), 0);
            }
            break;
        case Setup::AccessList:
            fs::permissions(failing, fs::perms::owner_read | fs::perms::owner_write);
            if (std::system(("setfacl -m u:daemon:rw,g::--- '" + failing.string() + "'").c_str()) !=
                0)
                GTEST_SKIP() << "setfacl failed: no acl package, or no access lists here";
            if (::setxattr(failing.c_str(), "user.kalla", "tipstjänst", 11, 0) != 0)
                GTEST_SKIP() << "no user attributes on this file system";
            break;
        case Setup::KilledInWriteOnlyFolder: {
            // A folder that cannot be listed: only the record tells which files to remove.
            // Left by a process of the user the action runs as, since gone.
            WriterId gone = test::goneWriter();
            if (::geteuid() == 0)
                gone.User = std::to_string(OrdinaryUser);
            const std::vector<test::LeftEntry> left{
                {fileName(Target::RowsFile), folder_, fileName(Target::RowsFile), 7}};
            writeBytes(folder_ / test::leftTemporary(left[0], gone), "halvfärdig");
            writeBytes(folder_ / std::string(CommitRecordName),
                       test::leftRecord(folder_, left, false, gone));
        }
            [[fallthrough]];
        case Setup::WriteOnlyFolder:
            fs::permissions(folder_, fs::perms::owner_write | fs::perms::owner_exec |
                                         fs::perms::group_write | fs::perms::group_exec |
                                         fs::perms::others_write | fs::perms::others_exec);
            break;
        }
    }

    // What the folder holds that is not the program's own: the files a fault put there.
    std::set<std::string> expectedNames() const {
        std::set<std::string> names;
        for (Target target : AllTargets)
            names.insert(fileName(target));
        return names;
    }

    fs::path linkTarget() const { return own_.path() / "annan" / "riktig.txt"; }

    static constexpr const char* CorrectRow = "1111111111111";
    test::TestFolder own_;
    std::unique_ptr<test::ScratchMount> mount_;
    fs::path folder_;
    std::unique_ptr<WindowTables> tables_ = std::make_unique<WindowTables>();
    RunResult run_;
    std::map<Target, std::string> new_;
};

TEST_P(FileFaults, LeaveTheOldSetWholeOrWriteTheNewOneWhole) {
    const FaultCase& c = GetParam();
    std::map<Target, std::string> before;
    for (Target target : AllTargets)
        before[target] = readBytes(folder_ / fileName(target));
    ASSERT_NO_FATAL_FAILURE(bringOn(c));

    const fs::path failing = folder_ / fileName(c.failing);
    const std::map<std::string, std::string> attributesBefore = extendedAttributes(failing);
    const std::string accessListBefore = commandOutput("getfacl -cp '" + failing.string() + "'");

    const std::optional<std::string> message =
        actsAsOrdinaryUser(c.setup) ? actAsOrdinaryUser(c.action) : act(c.action);
    if (c.setup == Setup::AppendOnlyFile || c.setup == Setup::ImmutableFile) {
        ASSERT_TRUE(setFileFlags(failing, 0));
    }
    if (c.setup == Setup::AppendOnlyFolder) {
        ASSERT_TRUE(setFileFlags(folder_, 0));
    }
    if (HasFatalFailure())
        return;
    if (mount_) {
        ASSERT_TRUE(mount_->makeWritable());
    }
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(message.value_or(""), c.message);
    EXPECT_EQ(namesIn(folder_), expectedNames()) << "a temporary file was left behind";

    // Which files the action replaced: a run its three, a grading its one, a check none.
    std::set<Target> replaced;
    if (c.message.empty() && c.action == Action::Run)
        replaced = {Target::RowsFile, Target::SubmissionFile, Target::RunReport};
    if (c.message.empty() && c.action == Action::Grading)
        replaced = {Target::GradingFile};
    for (Target target : AllTargets) {
        const fs::path path = folder_ / fileName(target);
        if (target == c.failing && c.setup == Setup::FolderInTheWay) {
            EXPECT_EQ(readBytes(path / "inuti.txt"), "ska stå kvar");
        } else if (target == c.failing && (c.setup == Setup::Pipe || c.setup == Setup::Device ||
                                           c.setup == Setup::LinkToPipe)) {
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(path))) << path;
            EXPECT_FALSE(fs::is_regular_file(path)) << path;
        } else if (target == c.failing &&
                   (c.setup == Setup::EmptyRowsFile || c.setup == Setup::ZeroCount ||
                    c.setup == Setup::WordCount)) {
            continue; // what the setup wrote, read and refused
        } else if (target == c.failing && c.setup == Setup::OthersDanglingLinkInSharedFolder) {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
            EXPECT_FALSE(fs::exists(path)) << "the link's target was made";
        } else if (target == c.failing && c.setup == Setup::HugeTail) {
            EXPECT_EQ(fs::file_size(path), std::uintmax_t{1} << 30);
        } else {
            const std::string& expected = replaced.count(target) ? new_[target] : before[target];
            EXPECT_EQ(readBytes(path), expected) << path;
        }
    }

    switch (c.setup) {
    case Setup::OthersLinkInSharedFolder:
    case Setup::OthersDanglingLinkInSharedFolder:
        // The link is left as it is, and so is where it leads: nothing beside it, nothing made.
        EXPECT_EQ(fs::read_symlink(failing), linkTarget());
        if (c.setup == Setup::OthersLinkInSharedFolder) {
            EXPECT_EQ(readBytes(linkTarget()), "gammal " + fileName(c.failing) + "\r\n");
        }
        EXPECT_EQ(namesIn(linkTarget().parent_path()), c.setup == Setup::OthersLinkInSharedFolder
                                                           ? std::set<std::string>{"riktig.txt"}
                                                           : std::set<std::string>{});
        break;
    case Setup::OwnLinkInSharedFolder:
    case Setup::Link:
        // The link stays and the file it leads to has the new bytes, with nothing beside it.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(failing)));
        EXPECT_EQ(fs::read_symlink(failing), linkTarget());
        EXPECT_EQ(readBytes(linkTarget()), new_[c.failing]);
        EXPECT_EQ(namesIn(linkTarget().parent_path()), std::set<std::string>{"riktig.txt"});
        break;
    case Setup::AccessList:
        // getfacl tells the same before and after: the daemon user may still read and write
        // the rows, the group still nothing; the user's own attribute is there too.
        EXPECT_EQ(commandOutput("getfacl -cp '" + failing.string() + "'"), accessListBefore);
        EXPECT_NE(accessListBefore.find("user:daemon:rw-"), std::string::npos) << accessListBefore;
        EXPECT_EQ(extendedAttributes(failing), attributesBefore);
        EXPECT_TRUE(attributesBefore.contains("system.posix_acl_access"));
        EXPECT_TRUE(attributesBefore.contains("user.kalla"));
        break;
    case Setup::PrivateFile: {
        struct stat info {};
        ASSERT_EQ(::stat(failing.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        if (::geteuid() == 0) {
            EXPECT_EQ(info.st_uid, OrdinaryUser);
            EXPECT_EQ(info.st_gid, OrdinaryGroup);
        }
        break;
    }
    case Setup::FullDisk:
    case Setup::ReadOnlyDrive:
    case Setup::FolderInTheWay:
        // With the fault gone the same action succeeds.
        if (c.setup == Setup::FullDisk)
            mount_->emptyFiller();
        if (c.setup == Setup::FolderInTheWay)
            fs::remove_all(failing);
        EXPECT_EQ(act(c.action), std::nullopt);
        EXPECT_EQ(readBytes(failing), new_[c.failing]);
        EXPECT_EQ(namesIn(folder_), expectedNames());
        break;
    default:
        break;
    }
}

std::string cannotWrite(Target target, const std::string& cause) {
    return "Kunde inte skriva filen " + fileName(target) + ": " + cause + ".";
}

const std::string NotARegularFile =
    "Kan inte läsa filen Quorbel_ratta.txt: det är ingen vanlig fil.";

const std::string NoRows = "Filen Quorbel_ratta.txt innehåller inga rader: den är skadad eller "
                           "ändrad för hand. Skapa nya rader med Starta uträkning.";

const FaultCase FaultCases[] = {
    {"FullDiskAtRowsFile", Setup::FullDisk, Target::RowsFile, Action::Run,
     cannotWrite(Target::RowsFile, "disken är full")},
    {"FullDiskAtSubmissionFile", Setup::FullDisk, Target::SubmissionFile, Action::Run,
     cannotWrite(Target::SubmissionFile, "disken är full")},
    {"FullDiskAtRunReport", Setup::FullDisk, Target::RunReport, Action::Run,
     cannotWrite(Target::RunReport, "disken är full")},
    {"FullDiskAtGradingFile", Setup::FullDisk, Target::GradingFile, Action::Grading,
     cannotWrite(Target::GradingFile, "disken är full")},
    {"ReadOnlyDriveForARun", Setup::ReadOnlyDrive, Target::RowsFile, Action::Run,
     cannotWrite(Target::RowsFile, "skrivskyddad enhet")},
    {"ReadOnlyDriveForGrading", Setup::ReadOnlyDrive, Target::GradingFile, Action::Grading,
     cannotWrite(Target::GradingFile, "skrivskyddad enhet")},
    {"FolderNamedAsSubmissionFile", Setup::FolderInTheWay, Target::SubmissionFile, Action::Run,
     cannotWrite(Target::SubmissionFile, "det finns en mapp med det namnet")},
    {"FolderNamedAsGradingFile", Setup::FolderInTheWay, Target::GradingFile, Action::Grading,
     cannotWrite(Target::GradingFile, "det finns en mapp med det namnet")},
    {"PipeAsRowsFileForGrading", Setup::Pipe, Target::RowsFile, Action::Grading, NotARegularFile},
    {"PipeAsRowsFileForTheCheck", Setup::Pipe, Target::RowsFile, Action::DuplicateCheck,
     NotARegularFile},
    {"DeviceAsRowsFileForTheCheck", Setup::Device, Target::RowsFile, Action::DuplicateCheck,
     NotARegularFile},
    {"HugeTailForGrading", Setup::HugeTail, Target::RowsFile, Action::Grading, ""},
    {"HugeTailForTheCheck", Setup::HugeTail, Target::RowsFile, Action::DuplicateCheck, ""},
    {"EmptyRowsFileForGrading", Setup::EmptyRowsFile, Target::RowsFile, Action::Grading, NoRows},
    {"EmptyRowsFileForTheCheck", Setup::EmptyRowsFile, Target::RowsFile, Action::DuplicateCheck,
     NoRows},
    {"CountZeroForGrading", Setup::ZeroCount, Target::RowsFile, Action::Grading, NoRows},
    {"CountZeroForTheCheck", Setup::ZeroCount, Target::RowsFile, Action::DuplicateCheck, NoRows},
    {"CountNotANumberForGrading", Setup::WordCount, Target::RowsFile, Action::Grading, NoRows},
    {"CountNotANumberForTheCheck", Setup::WordCount, Target::RowsFile, Action::DuplicateCheck,
     NoRows},
    {"LinkToAPipeAsSubmissionFile", Setup::LinkToPipe, Target::SubmissionFile, Action::Run,
     cannotWrite(Target::SubmissionFile, "det är ingen vanlig fil")},
    {"LinkedRowsFile", Setup::Link, Target::RowsFile, Action::Run, ""},
    {"LinkedGradingFile", Setup::Link, Target::GradingFile, Action::Grading, ""},
    {"PrivateRowsFile", Setup::PrivateFile, Target::RowsFile, Action::Run, ""},
    {"ReadOnlySubmissionFile", Setup::ReadOnlyFile, Target::SubmissionFile, Action::Run,
     cannotWrite(Target::SubmissionFile, "filen är skrivskyddad")},
    {"WriteOnlyFolderForARun", Setup::WriteOnlyFolder, Target::RowsFile, Action::Run, ""},
    {"KilledBeforeInAWriteOnlyFolder", Setup::KilledInWriteOnlyFolder, Target::RowsFile,
     Action::Run, ""},
    {"AppendOnlySubmissionFile", Setup::AppendOnlyFile, Target::SubmissionFile, Action::Run,
     cannotWrite(Target::SubmissionFile, "filen eller mappen får bara utökas, inte ersättas")},
    {"ImmutableRunReport", Setup::ImmutableFile, Target::RunReport, Action::Run,
     cannotWrite(Target::RunReport, "filen eller mappen är låst mot ändringar")},
    {"AppendOnlyGradingFile", Setup::AppendOnlyFile, Target::GradingFile, Action::Grading,
     cannotWrite(Target::GradingFile, "filen eller mappen får bara utökas, inte ersättas")},
    {"AppendOnlyFolderForARun", Setup::AppendOnlyFolder, Target::RowsFile, Action::Run,
     cannotWrite(Target::RowsFile, "filen eller mappen får bara utökas, inte ersättas")},
    {"OthersSubmissionFileInASharedFolder", Setup::OthersFileInSharedFolder, Target::SubmissionFile,
     Action::Run,
     cannotWrite(Target::SubmissionFile, "filen tillhör en annan användare i en delad mapp")},
    {"OthersLinkAsRowsFileInASharedFolder", Setup::OthersLinkInSharedFolder, Target::RowsFile,
     Action::Run,
     cannotWrite(Target::RowsFile, "filen är en länk som en annan användare äger i en delad "
                                   "mapp, och den följs inte")},
    {"OthersDanglingLinkAsReportInASharedFolder", Setup::OthersDanglingLinkInSharedFolder,
     Target::RunReport, Action::Run,
     cannotWrite(Target::RunReport, "filen är en länk som en annan användare äger i en delad "
                                    "mapp, och den följs inte")},
    {"OthersLinkAsGradingFileInASharedFolder", Setup::OthersLinkInSharedFolder, Target::GradingFile,
     Action::Grading,
     cannotWrite(Target::GradingFile, "filen är en länk som en annan användare äger i en delad "
                                      "mapp, och den följs inte")},
    {"OwnLinkAsRowsFileInASharedFolder", Setup::OwnLinkInSharedFolder, Target::RowsFile,
     Action::Run, ""},
    {"RowsFileWithAnAccessList", Setup::AccessList, Target::RowsFile, Action::Run, ""},
};

INSTANTIATE_TEST_SUITE_P(RealFaults, FileFaults, ::testing::ValuesIn(FaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorbel
