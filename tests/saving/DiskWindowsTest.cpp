// The Windows disk's calls one by one, in a scratch folder under wine, and through wrapped
// system calls where wine never fails the way Windows does.
#include "saving/Disk.h"
#include "saving/FileSystem.h"

#include "DiskWindowsFaults.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using test::DiskCall;
using test::DiskFailure;
using test::DiskFaults;

// A folder of the test's own below the system's temporary folder, opened on the disk.
class DiskWindows : public ::testing::Test {
protected:
    // Makes the folder's name from the process id and a counter, so that test processes running
    // side by side, and tests in one process, keep apart: the third test of process 812 gets
    // quorbel-disk-812-2. A failed ASSERT here skips the test's body but not TearDown, which is
    // why folder_ starts as NoDiskHandle.
    void SetUp() override {
        static std::atomic<int> counter{0};
        std::array<wchar_t, MAX_PATH + 1> temp{};
        ASSERT_NE(::GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()), 0U);
        path_ =
            fs::path(temp.data()) / (L"quorbel-disk-" + std::to_wstring(::GetCurrentProcessId()) +
                                     L"-" + std::to_wstring(counter++));
        // Process ids come round again, so a folder left by an earlier run may already have this
        // name.
        fs::remove_all(path_);
        fs::create_directories(path_);
        const DiskResult<OpenFolder> opened = disk().openFolder(path_);
        ASSERT_TRUE(opened.ok());
        folder_ = opened.Got.Handle;
        EXPECT_TRUE(opened.Got.Readable);
    }
    // Closes the folder before removing it, since an open handle can keep Windows from taking a
    // folder away.
    void TearDown() override {
        if (folder_ != NoDiskHandle)
            disk().close(folder_);
        // Windows refuses to delete a read-only file, and one of the tests leaves such a file
        // behind.
        for (const fs::path& file : fs::recursive_directory_iterator(path_))
            ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        // With an error code the removal does not throw, and a folder that will not go does not
        // fail the test.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

    static Disk& disk() { return platformDisk(); }

    // The names in these tests are UTF-8, as the disk takes them; this gives the full wide path
    // for the tests' own system calls.
    fs::path at(const std::string& name) const { return path_ / fs::u8path(name); }

    // Makes a new file with these bytes. The name must be free, since createFile refuses one that
    // exists. A failed ASSERT ends this helper only, and the calling test goes on.
    void write(const std::string& name, const std::string& bytes) const {
        const DiskResult<DiskHandle> made = disk().createFile(folder_, name, {});
        ASSERT_TRUE(made.ok()) << causeText(made.Fault->Cause);
        // A result that tests true is a fault, so EXPECT_FALSE on the disk's calls means that the
        // step went through.
        EXPECT_FALSE(disk().writeAt(made.Got, 0, bytes));
        EXPECT_FALSE(disk().closeFile(made.Got));
    }

    // Reads at most 1 << 20 bytes, 1048576, which is far more than any test here writes; whether
    // the reading was cut is therefore not checked. A fault is reported as a failed expectation,
    // and the caller then compares whatever Bytes holds.
    std::string read(const std::string& name) const {
        const DiskResult<Disk::Reading> reading = disk().readFile(folder_, name, 1 << 20, {});
        EXPECT_TRUE(reading.ok());
        return reading.Got.Bytes;
    }

    // Full path of the scratch folder, for setting up and checking behind the disk's back.
    fs::path path_;
    // The same folder as the disk knows it. SetUp opens it and TearDown closes it, so a test must
    // leave it open.
    DiskHandle folder_ = NoDiskHandle;
};

struct CauseCase {
    const char* name;
    int error;
    FaultCauseKind kind;
    std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the same namespace as
// CauseCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const CauseCase& c, std::ostream* os) { *os << c.name; }

class WindowsCauses : public ::testing::TestWithParam<CauseCase> {};

// Follows an error number to its cause and on to the text. The number must survive in the cause
// even where the kind already says everything.
TEST_P(WindowsCauses, NameTheirCause) {
    const FaultCause cause = systemFaultCause(GetParam().error);
    EXPECT_EQ(cause.Kind, GetParam().kind);
    EXPECT_EQ(cause.Number, GetParam().error);
    EXPECT_EQ(causeText(cause), GetParam().text);
}

// A missing file and a missing folder are different causes, FileMissing and NotFound. The number
// 4242 has no cause of its own, so it falls to Other and the text has to carry the number.
// GoogleTest builds the test names from the name field, so each must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Errors, WindowsCauses,
    ::testing::Values(
        CauseCase{"FileNotFound", ERROR_FILE_NOT_FOUND, FaultCauseKind::FileMissing,
                  "filen finns inte"},
        CauseCase{"PathNotFound", ERROR_PATH_NOT_FOUND, FaultCauseKind::NotFound,
                  "mappen finns inte"},
        CauseCase{"BadPathName", 161, FaultCauseKind::InvalidName, "namnet är ogiltigt"},
        CauseCase{"CantAccessFile", 1920, FaultCauseKind::Unsupported,
                  "enheten kan inte utföra åtgärden"},
        CauseCase{"SharingViolation", ERROR_SHARING_VIOLATION, FaultCauseKind::InUse,
                  "filen används av ett annat program"},
        CauseCase{"AccessDenied", ERROR_ACCESS_DENIED, FaultCauseKind::NoAccess, "åtkomst nekad"},
        CauseCase{"Unknown", 4242, FaultCauseKind::Other, "okänt fel (felnummer 4242)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Names the system would read otherwise than the program meant, or not at all, are refused by
// every call that takes one, and nothing is made.
TEST_F(DiskWindows, RefusesNamesItWouldNotTakeAsTheyAre) {
    // Separators would lead into another folder, and a colon names a stream of a file on NTFS. The
    // next four are an embedded NUL, a byte that UTF-8 never uses, a sequence broken off after its
    // first byte and an encoded surrogate; the last is the empty name. The length 3 is needed,
    // because the literal alone would end at its NUL and become the valid name "a".
    const std::vector<std::string> names{"a/b",  "a\\b",  "a:b",          std::string("a\0b", 3),
                                         "\xff", "a\xc3", "\xed\xa0\x80", ""};
    for (const std::string& name : names) {
        // PrintToString escapes the NUL and the odd bytes, so that the trace shows which name
        // failed.
        SCOPED_TRACE(::testing::PrintToString(name));
        const DiskResult<DiskHandle> made = disk().createFile(folder_, name, {});
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.Fault->Cause.Kind, FaultCauseKind::InvalidName);
        // A refused name says nothing about whether a file is there, so it must not pass for a
        // missing one.
        EXPECT_FALSE(made.missing());
        EXPECT_EQ(disk().lookAt(folder_, name).Fault->Cause.Kind, FaultCauseKind::InvalidName);
        EXPECT_EQ(disk().readFile(folder_, name, 10, {}).Fault->Cause.Kind,
                  FaultCauseKind::InvalidName);
        EXPECT_EQ(disk().remove(folder_, name)->Cause.Kind, FaultCauseKind::InvalidName);
        EXPECT_EQ(disk().openFolderAt(folder_, name).Fault->Cause.Kind,
                  FaultCauseKind::InvalidName);
    }
    // An empty folder afterwards shows that no call made a shortened name either, such as "a" out
    // of "a:b".
    const DiskResult<std::vector<std::string>> names2 = disk().list(folder_);
    ASSERT_TRUE(names2.ok());
    EXPECT_TRUE(names2.Got.empty());
}

TEST_F(DiskWindows, MakesFilesExclusivelyAndTellsWhatTheyAre) {
    const std::string name = "rader å.txt";
    write(name, "1\r\n1X2\r\n");
    // The second making must fail without touching the file: the first content is read back right
    // after.
    const DiskResult<DiskHandle> again = disk().createFile(folder_, name, {});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.Fault->Cause.Kind, FaultCauseKind::AlreadyExists);
    EXPECT_EQ(read(name), "1\r\n1X2\r\n");

    const DiskResult<NodeInfo> info = disk().lookAt(folder_, name);
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info.Got.Kind, NodeKind::File);
    // Three bytes for the first line and five for the second, 3 + 5 = 8, so the line ends were
    // stored as given.
    EXPECT_EQ(info.Got.Size, 8U);
    // Windows has no Unix permission bits, so the mode is expected to be 0.
    EXPECT_EQ(info.Got.Mode, 0U);
    EXPECT_GT(info.Got.Changed, 0);
    EXPECT_FALSE(info.Got.Owner.empty());
    EXPECT_EQ(info.Got.Owner, disk().self().User); // what this process makes is its user's

    // The second option asks for a hidden file. The earlier file was made without it and must not
    // have the attribute, which the two attribute checks compare.
    const DiskResult<DiskHandle> hidden = disk().createFile(folder_, "dold", {0600, true});
    ASSERT_TRUE(hidden.ok());
    // Looked at while the handle is open, then compared with a look by name after the closing: the
    // id belongs to the file and not to the handle, and differs from the other file's.
    const DiskResult<NodeInfo> open = disk().lookAtOpen(hidden.Got);
    EXPECT_FALSE(disk().closeFile(hidden.Got));
    EXPECT_NE(::GetFileAttributesW(at("dold").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0U);
    EXPECT_EQ(::GetFileAttributesW(at(name).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0U);
    ASSERT_TRUE(open.ok());
    EXPECT_EQ(open.Got.Id, disk().lookAt(folder_, "dold").Got.Id);
    EXPECT_NE(open.Got.Id, info.Got.Id);
}

// A file on its way may be read, as a reading reads the record a save is writing, and nothing
// else may write it or take its name.
TEST_F(DiskWindows, AFileOnItsWayIsReadableAndNothingElse) {
    const DiskResult<DiskHandle> made = disk().createFile(folder_, "post", {std::nullopt, true});
    ASSERT_TRUE(made.ok());
    EXPECT_FALSE(disk().writeAt(made.Got, 0, "halv"));
    // Reads through a second handle while the first still has the file open for writing.
    EXPECT_EQ(read("post"), "halv");
    // This open shares reading, writing and deletion, so a sharing violation can only come from
    // what the disk's own handle does not share.
    HANDLE writer = ::CreateFileW(at("post").c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE)
        ::CloseHandle(writer);
    // The removal is refused with a fault that passes, since the file is in use only for as long
    // as it is being written.
    const std::optional<DiskFault> removed = disk().remove(folder_, "post");
    ASSERT_TRUE(removed);
    EXPECT_TRUE(disk().passing(*removed));
    EXPECT_FALSE(disk().closeFile(made.Got));
    // Still there once the handle is closed, so the refused removal has not left a deletion
    // waiting.
    EXPECT_EQ(read("post"), "halv");
}

TEST_F(DiskWindows, TellsAMissingNameFromAFault) {
    // A missing name is a fault with Missing set, for every call that looks for one. The cause
    // depends on what was looked for: FileMissing for a file, NotFound for a folder.
    const DiskResult<NodeInfo> looked = disk().lookAt(folder_, "ingen.txt");
    EXPECT_TRUE(looked.missing());
    EXPECT_EQ(looked.Fault->Cause.Kind, FaultCauseKind::FileMissing);
    EXPECT_TRUE(disk().readFile(folder_, "ingen.txt", 10, {}).missing());
    const std::optional<DiskFault> removed = disk().remove(folder_, "ingen.txt");
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->Missing);
    const DiskResult<OpenFolder> sub = disk().openFolderAt(folder_, "ingen");
    EXPECT_TRUE(sub.missing());
    EXPECT_EQ(sub.Fault->Cause.Kind, FaultCauseKind::NotFound);
    const DiskResult<OpenFolder> whole = disk().openFolder(path_ / L"ingen");
    EXPECT_TRUE(whole.missing());
    EXPECT_EQ(whole.Fault->Cause.Kind, FaultCauseKind::NotFound);
    // A name that is not there keeps nobody from putting a file in its place, whichever value the
    // flag has.
    EXPECT_FALSE(disk().mayReplace(folder_, "ingen.txt", false));
    EXPECT_FALSE(disk().mayReplace(folder_, "ingen.txt", true)); // gone meanwhile
}

TEST_F(DiskWindows, OpensFoldersByNameAndTheirOwnTwoNames) {
    fs::create_directory(at("mapp"));
    write("fil", "x");
    // The scratch folder's own id is what "." and ".." must lead back to below.
    const DiskResult<NodeInfo> self = disk().lookAtOpen(folder_);
    ASSERT_TRUE(self.ok());
    EXPECT_EQ(self.Got.Kind, NodeKind::Folder);
    EXPECT_EQ(disk().lookAt(folder_, "mapp").Got.Kind, NodeKind::Folder);
    EXPECT_EQ(disk().lookAt(folder_, ".").Got.Id, self.Got.Id);

    const DiskResult<OpenFolder> sub = disk().openFolderAt(folder_, "mapp");
    ASSERT_TRUE(sub.ok());
    // Opening by name and looking by name must agree on which folder it is.
    EXPECT_EQ(disk().lookAtOpen(sub.Got.Handle).Got.Id, disk().lookAt(folder_, "mapp").Got.Id);
    const DiskResult<OpenFolder> up = disk().openFolderAt(sub.Got.Handle, "..");
    ASSERT_TRUE(up.ok());
    EXPECT_EQ(disk().lookAtOpen(up.Got.Handle).Got.Id, self.Got.Id);
    EXPECT_EQ(disk().lookAt(sub.Got.Handle, "..").Got.Id, self.Got.Id);
    disk().close(up.Got.Handle);
    disk().close(sub.Got.Handle);

    // A file where a folder is wanted gives the same cause as a missing folder, but missing()
    // stays false because something does stand there.
    const DiskResult<OpenFolder> file = disk().openFolderAt(folder_, "fil");
    ASSERT_FALSE(file.ok());
    EXPECT_FALSE(file.missing());
    EXPECT_EQ(file.Fault->Cause.Kind, FaultCauseKind::NotFound);

    // These two calls answer Unsupported on this disk, even for a name that exists.
    EXPECT_EQ(disk().openRoot().Fault->Cause.Kind, FaultCauseKind::Unsupported);
    EXPECT_EQ(disk().readLink(folder_, "fil").Fault->Cause.Kind, FaultCauseKind::Unsupported);
}

// A symbolic link is a link to every call: never followed, never read through, never taken
// for the lock, and never removed by a lock's closing.
TEST_F(DiskWindows, NeverGoesThroughALink) {
    // Both targets are made before the links, so a call that followed a link by mistake would find
    // something to read or open, and the expectations below would fail. Where links cannot be made
    // the test is skipped, as it would prove nothing.
    write("fil", "innehåll");
    fs::create_directory(at("mapp"));
    // Relative, so that wine's links (its own file system's) lead somewhere too.
    if (!::CreateSymbolicLinkW(at("länk").c_str(), L"fil",
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        !::CreateSymbolicLinkW(at("mapplänk").c_str(), L"mapp",
                               SYMBOLIC_LINK_FLAG_DIRECTORY |
                                   SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        ::GetFileAttributesW(at("länk").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no symbolic links here: " << ::GetLastError();
    const DiskResult<NodeInfo> file = disk().lookAt(folder_, "länk");
    ASSERT_TRUE(file.ok()) << causeText(file.Fault->Cause);
    EXPECT_EQ(file.Got.Kind, NodeKind::Link);
    // An id other than the target's shows that the link itself was looked at.
    EXPECT_NE(file.Got.Id, disk().lookAt(folder_, "fil").Got.Id);
    EXPECT_EQ(disk().lookAt(folder_, "mapplänk").Got.Kind, NodeKind::Link);

    // The two refusals differ: reading a link gives NotARegularFile, while opening a folder
    // through one gives IsLink.
    const DiskResult<Disk::Reading> reading = disk().readFile(folder_, "länk", 100, {});
    ASSERT_FALSE(reading.ok());
    EXPECT_EQ(reading.Fault->Cause.Kind, FaultCauseKind::NotARegularFile);
    const DiskResult<OpenFolder> through = disk().openFolderAt(folder_, "mapplänk");
    ASSERT_FALSE(through.ok());
    EXPECT_EQ(through.Fault->Cause.Kind, FaultCauseKind::IsLink);

    // Puts a link to "fil" where the lock file belongs. A lock's file is deleted on its closing,
    // so a lock taken through the link could cost the user the file it leads to; both the link and
    // the content are checked afterwards.
    ASSERT_TRUE(::CreateSymbolicLinkW(at(".Quorbel_lås").c_str(), L"fil",
                                      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE));
    const LockTry taking = disk().tryLock(folder_);
    ASSERT_TRUE(taking.Fault);
    EXPECT_EQ(taking.Fault->Cause.Kind, FaultCauseKind::NotARegularFile);
    EXPECT_EQ(disk().lookAt(folder_, ".Quorbel_lås").Got.Kind, NodeKind::Link);
    EXPECT_EQ(read("fil"), "innehåll");
}

// A folder deeper than the 260 characters of the old limit, named by the user as any other.
TEST_F(DiskWindows, WorksInAFolderPastTheOldLengthLimit) {
    // The path as a user would name it, without the long-path prefix; this is the one given to the
    // disk.
    fs::path deep = path_;
    // The same path with the prefix that lifts the length limit, for the test's own
    // CreateDirectoryW and RemoveDirectoryW calls.
    std::wstring whole = LR"(\\?\)" + path_.native();
    // Each level adds a backslash and 55 characters, "mapp_" and 50 letters, so six levels add 6 *
    // 56 = 336 to the scratch folder's path. Each single name stays well below the 255 characters
    // a name may have.
    for (int level = 0; level < 6; ++level) {
        const std::wstring part = L"mapp_" + std::wstring(50, static_cast<wchar_t>(L'a' + level));
        deep /= part;
        whole += L"\\" + part;
        ASSERT_TRUE(::CreateDirectoryW(whole.c_str(), nullptr)) << ::GetLastError();
    }
    ASSERT_GT(deep.native().size(), 300U);
    const DiskResult<OpenFolder> opened = disk().openFolder(deep);
    ASSERT_TRUE(opened.ok()) << causeText(opened.Fault->Cause);
    const DiskHandle folder = opened.Got.Handle;
    const DiskResult<DiskHandle> made = disk().createFile(folder, "ny.txt", {});
    ASSERT_TRUE(made.ok()) << causeText(made.Fault->Cause);
    EXPECT_FALSE(disk().writeAt(made.Got, 0, "djupt"));
    EXPECT_FALSE(disk().closeFile(made.Got));
    // There is no rader.txt yet: replacing is also how a new file gets its final name.
    EXPECT_FALSE(disk().replace(folder, "ny.txt", "rader.txt"));
    const DiskResult<Disk::Reading> reading = disk().readFile(folder, "rader.txt", 100, {});
    ASSERT_TRUE(reading.ok());
    EXPECT_EQ(reading.Got.Bytes, "djupt");
    EXPECT_EQ(disk().list(folder).Got, std::vector<std::string>{"rader.txt"});
    // The lock must work at this depth too. It is let go before the folder is closed, and its file
    // goes with it, so the folders are empty when they are removed.
    const LockTry lock = disk().tryLock(folder);
    EXPECT_NE(lock.Lock, NoDiskHandle);
    disk().unlock(lock.Lock);
    EXPECT_FALSE(disk().remove(folder, "rader.txt"));
    // The handle is closed first, as an open one could keep the innermost folder from going.
    disk().close(folder);
    // The scratch folder's removal needs the long form too.
    for (int level = 0; level < 6; ++level) {
        // Works from the innermost folder outwards, since RemoveDirectoryW takes only empty
        // folders. Cutting at the last backslash turns the path into its parent's; after six
        // rounds it names the scratch folder, which is left to TearDown.
        EXPECT_TRUE(::RemoveDirectoryW(whole.c_str()));
        whole.resize(whole.rfind(L'\\'));
    }
}

TEST_F(DiskWindows, ListsEveryNameButTheFoldersOwnTwo) {
    write("a.txt", "");
    write("lås ö.txt", "");
    fs::create_directory(at("mapp"));
    DiskResult<std::vector<std::string>> names = disk().list(folder_);
    ASSERT_TRUE(names.ok());
    // The order in which a folder's names come is not promised, so they are sorted before
    // comparing.
    std::sort(names.Got.begin(), names.Got.end());
    EXPECT_EQ(names.Got, (std::vector<std::string>{"a.txt", "lås ö.txt", "mapp"}));
}

// Sizes around the bound: one byte past it is read to tell a longer file.
TEST_F(DiskWindows, ReadsAtMostTheBoundAndTellsALongerFile) {
    constexpr std::size_t Bound = 64;
    // The sizes are 0, 63, 64, 65 and 320. At 64 everything comes back and Cut is false; at 65 the
    // first 64 bytes come back and Cut is true, while Info.Size still tells the full 65.
    for (const std::size_t size : {std::size_t{0}, Bound - 1, Bound, Bound + 1, 5 * Bound}) {
        SCOPED_TRACE(size);
        const std::string name = "f" + std::to_string(size);
        std::string bytes(size, '\0');
        // Running letters instead of one repeated byte, so that bytes read from a wrong offset
        // would show.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>('a' + i % 26);
        write(name, bytes);
        std::string room;
        // Reserving comes before the text is assigned, so that the text lies in the large block.
        // At 4096 bytes the string is also past its inline storage, and moving it keeps the same
        // address, which is what the pointer check relies on.
        room.reserve(4096);
        room = "gammalt innehåll";
        const char* roomData = room.data();
        const DiskResult<Disk::Reading> reading =
            disk().readFile(folder_, name, Bound, std::move(room));
        ASSERT_TRUE(reading.ok());
        // The old text in the room must not show through, not even for the empty file.
        EXPECT_EQ(reading.Got.Bytes, bytes.substr(0, Bound));
        EXPECT_EQ(reading.Got.Cut, size > Bound);
        EXPECT_EQ(reading.Got.Info.Size, size);
        EXPECT_EQ(reading.Got.Info.Kind, NodeKind::File);
        EXPECT_EQ(reading.Got.Bytes.data(), roomData); // the room was big enough to reuse
    }
    fs::create_directory(at("mapp"));
    // The room held "x" when it was handed over; a failed reading must not give it back as
    // content.
    const DiskResult<Disk::Reading> folder = disk().readFile(folder_, "mapp", Bound, "x");
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.Fault->Cause.Kind, FaultCauseKind::FolderInTheWay);
    EXPECT_TRUE(folder.Got.Bytes.empty());
}

TEST_F(DiskWindows, WritesAtOffsetsAndSyncs) {
    const DiskResult<DiskHandle> made = disk().createFile(folder_, "f", {});
    ASSERT_TRUE(made.ok());
    EXPECT_FALSE(disk().writeAt(made.Got, 0, "abcdef"));
    EXPECT_FALSE(disk().writeAt(made.Got, 2, "XY"));
    // Writes past the end: the file is 6 bytes long and the write starts at 8, so bytes 6 and 7
    // come to exist without having been written.
    EXPECT_FALSE(disk().writeAt(made.Got, 8, "!"));
    disk().startWriteBack(made.Got);
    EXPECT_FALSE(disk().syncFile(made.Got));
    EXPECT_FALSE(disk().closeFile(made.Got));
    EXPECT_FALSE(disk().syncFolder(folder_));
    // "XY" lies over bytes 2 and 3 and the gap reads as zeros, which makes 9 bytes. The length is
    // given because the literal holds NULs and would otherwise end after "abXYef".
    EXPECT_EQ(read("f"), std::string("abXYef\0\0!", 9));
}

TEST_F(DiskWindows, ReplacesAndRemoves) {
    write("gammal", "gammal");
    write("ny", "ny");
    // Noted before the move. The replaced name must carry this id afterwards, which shows that the
    // new file itself was moved there and not copied into the old one.
    const NodeId made = disk().lookAt(folder_, "ny").Got.Id;
    EXPECT_FALSE(disk().mayReplace(folder_, "gammal", true));
    // A handle held on the old file does not keep the new one out of its place.
    const DiskHandle held = disk().hold(folder_, "gammal");
    EXPECT_NE(held, NoDiskHandle);
    EXPECT_FALSE(disk().replace(folder_, "ny", "gammal"));
    disk().closeLater({held});
    EXPECT_EQ(read("gammal"), "ny");
    EXPECT_EQ(disk().lookAt(folder_, "gammal").Got.Id, made);
    EXPECT_TRUE(disk().lookAt(folder_, "ny").missing());
    // The first replacing used up the source, so the second finds none: a fault that tells a
    // missing name, while "gammal" stays.
    const std::optional<DiskFault> again = disk().replace(folder_, "ny", "gammal");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->Missing);
    EXPECT_FALSE(disk().remove(folder_, "gammal"));
    EXPECT_TRUE(disk().lookAt(folder_, "gammal").missing());
}

// A file system that puts nothing in the place of an open file refuses the move while this
// disk holds the old file: the hold is let go and the move made again, and letting go of the
// handles later does not close it twice.
TEST_F(DiskWindows, LetsGoOfItsOwnHoldWhereItKeepsTheNewFileOut) {
    write("gammal", "gammal");
    write("ny", "ny");
    const DiskHandle held = disk().hold(folder_, "gammal");
    ASSERT_NE(held, NoDiskHandle);
    {
        // One failure only, so a second MoveFileExW reaches the system. No fault together with a
        // count of 1 shows that replace tried again by itself.
        const DiskFaults faults({{DiskCall::MoveFile, ERROR_ACCESS_DENIED, 1, {}, 0}});
        EXPECT_FALSE(disk().replace(folder_, "ny", "gammal"));
        EXPECT_EQ(faults.failed(), 1);
    }
    DWORD flags = 0;
    // The system no longer knows the handle, so replace has closed it already, before closeLater
    // is given the same value.
    EXPECT_FALSE(::GetHandleInformation(reinterpret_cast<HANDLE>(held), &flags));
    disk().closeLater({held});
    EXPECT_EQ(read("gammal"), "ny");
}

TEST_F(DiskWindows, TellsWhatKeepsAFileFromBeingReplaced) {
    write("skyddad", "x");
    ASSERT_TRUE(::SetFileAttributesW(at("skyddad").c_str(), FILE_ATTRIBUTE_READONLY));
    // A read-only file stays read-only however long one waits, so the fault does not pass.
    const std::optional<DiskFault> readOnly = disk().mayReplace(folder_, "skyddad", true);
    ASSERT_TRUE(readOnly);
    EXPECT_EQ(readOnly->Cause.Kind, FaultCauseKind::WriteProtected);
    EXPECT_FALSE(disk().passing(*readOnly));

    // Where the system refuses to replace it all the same, the refusal does not pass.
    write("ny", "y");
    {
        // The attribute decides how the refusal is read: the same scripted error on a plain file
        // is taken as InUse and passes, as the case AccessDeniedOnAFileHeldOpen further down has
        // it.
        const DiskFaults faults({{DiskCall::MoveFile, ERROR_ACCESS_DENIED, 1, {}, 0}});
        const std::optional<DiskFault> replaced = disk().replace(folder_, "ny", "skyddad");
        ASSERT_TRUE(replaced);
        EXPECT_EQ(replaced->Cause.Kind, FaultCauseKind::NoAccess);
        EXPECT_FALSE(disk().passing(*replaced));
    }

    fs::create_directory(at("mapp"));
    EXPECT_EQ(disk().mayReplace(folder_, "mapp", true)->Cause.Kind, FaultCauseKind::FolderInTheWay);

    // Another program has the file open and lets nobody write it.
    write("öppen", "x");
    // Shares reading only, so any open that asks to write or delete collides with it.
    HANDLE other = ::CreateFileW(at("öppen").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // Asked while the other handle is open but checked after it is closed, so that a failing
    // ASSERT does not leave the handle behind.
    const std::optional<DiskFault> inUse = disk().mayReplace(folder_, "öppen", true);
    ::CloseHandle(other);
    ASSERT_TRUE(inUse);
    EXPECT_EQ(inUse->Cause.Kind, FaultCauseKind::InUse);
    EXPECT_TRUE(disk().passing(*inUse));
    // The same question gets a yes once the other program has closed the file, which bears out
    // that the fault was a passing one.
    EXPECT_FALSE(disk().mayReplace(folder_, "öppen", true));
}

// Gives the raw bytes of a file's access list, for comparing two files. The result is empty both
// when the call fails and when the file has no list, so a caller must first check that the list it
// compares with is not empty.
std::vector<unsigned char> listOf(const fs::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(dacl);
    // The list lies inside the descriptor, so its bytes are copied before the descriptor is freed.
    std::vector<unsigned char> list(bytes, bytes + (dacl != nullptr ? dacl->AclSize : 0));
    ::LocalFree(descriptor);
    return list;
}

// Wine keeps a file's access list only as far as it maps to its own, so what the system is
// asked to give is what is checked: the old file's list exactly, protected from the folder's.
TEST_F(DiskWindows, GivesTheNewFileTheOldOnesAttributesAndAccessList) {
    write("gammal", "x");
    ASSERT_TRUE(
        ::SetFileAttributesW(at("gammal").c_str(), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
    const std::vector<unsigned char> oldList = listOf(at("gammal"));
    // Two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(oldList.empty());

    const DiskResult<DiskHandle> made = disk().createFile(folder_, "ny", {std::nullopt, true});
    ASSERT_TRUE(made.ok());
    {
        // An empty script makes nothing fail but still records what SetSecurityInfo is asked to
        // give. Making it also clears what an earlier call may have left there.
        const DiskFaults watched({});
        EXPECT_FALSE(disk().copyAttributes(folder_, "gammal", made.Got));
        EXPECT_EQ(watched.givenParts(),
                  static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION |
                                                    PROTECTED_DACL_SECURITY_INFORMATION));
        EXPECT_EQ(watched.givenList(), oldList);
    }
    EXPECT_FALSE(disk().closeFile(made.Got));
    // Hidden as it was made, it is now what the old file was, and only that.
    EXPECT_EQ(::GetFileAttributesW(at("ny").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
    // Reads the list back from the file itself, besides what the wrapper recorded.
    EXPECT_EQ(listOf(at("ny")), oldList);

    // An old file with none of the kept attributes leaves the new one plain, not hidden.
    write("vanlig", "x");
    // Made hidden like the first one, so that copying has an attribute to take away and not just
    // ones to add.
    const DiskResult<DiskHandle> plain = disk().createFile(folder_, "ny2", {std::nullopt, true});
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(disk().copyAttributes(folder_, "vanlig", plain.Got));
    EXPECT_FALSE(disk().closeFile(plain.Got));
    EXPECT_EQ(::GetFileAttributesW(at("ny2").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0U);
}

TEST_F(DiskWindows, AnAccessListThatCannotBeGivenRefusesTheSave) {
    write("gammal", "x");
    const DiskResult<DiskHandle> made = disk().createFile(folder_, "ny", {});
    ASSERT_TRUE(made.ok());
    // Declared outside the block so that the script ends before the file is closed and the fault
    // is examined.
    std::optional<DiskFault> fault;
    {
        const DiskFaults faults({{DiskCall::SetSecurity, ERROR_NOT_SUPPORTED, 1, {}, 0}});
        fault = disk().copyAttributes(folder_, "gammal", made.Got);
        EXPECT_EQ(faults.failed(), 1);
    }
    EXPECT_FALSE(disk().closeFile(made.Got));
    ASSERT_TRUE(fault);
    // The cause names what could not be kept, while the number is still the system's own, so the
    // reason is not lost.
    EXPECT_EQ(fault->Cause.Kind, FaultCauseKind::AccessListNotKept);
    EXPECT_EQ(fault->Cause.Number, ERROR_NOT_SUPPORTED);
}

TEST_F(DiskWindows, HoldsTheFoldersLockAlone) {
    // A try ends in one of four ways: a Lock, Taken, a Fault, or none of these where the folder
    // cannot have a lock. The callers have to tell them apart, so the tests check the fields one
    // by one.
    const LockTry first = disk().tryLock(folder_);
    ASSERT_FALSE(first.Fault);
    ASSERT_FALSE(first.Taken);
    ASSERT_NE(first.Lock, NoDiskHandle);
    // While it is held the lock is an ordinary name in the folder, hidden but listed.
    DiskResult<std::vector<std::string>> names = disk().list(folder_);
    EXPECT_EQ(names.Got, std::vector<std::string>{".Quorbel_lås"});
    EXPECT_NE(::GetFileAttributesW(at(".Quorbel_lås").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0U);

    // Refused although the same process asks: the lock belongs to the handle, not to the process.
    // Being taken is not a fault.
    const LockTry second = disk().tryLock(folder_);
    EXPECT_TRUE(second.Taken);
    EXPECT_EQ(second.Lock, NoDiskHandle);
    EXPECT_FALSE(second.Fault);

    disk().unlock(first.Lock);
    EXPECT_TRUE(disk().list(folder_).Got.empty()); // the system deletes it on its closing
    // Can be taken again at once, so the first holder has left nothing behind.
    const LockTry third = disk().tryLock(folder_);
    ASSERT_NE(third.Lock, NoDiskHandle);
    disk().unlock(third.Lock);
}

TEST_F(DiskWindows, AFolderInTheLocksPlaceIsAFault) {
    fs::create_directory(at(".Quorbel_lås"));
    const LockTry taking = disk().tryLock(folder_);
    ASSERT_TRUE(taking.Fault);
    EXPECT_EQ(taking.Fault->Cause.Kind, FaultCauseKind::FolderInTheWay);
    EXPECT_EQ(taking.Lock, NoDiskHandle);
    // The failed try must not have removed or replaced the folder.
    EXPECT_TRUE(fs::is_directory(at(".Quorbel_lås")));
}

TEST_F(DiskWindows, TellsWhichWritersStillRun) {
    const WriterId me = disk().self();
    // Searching backwards from position 0 can only match at the very start, so this tests for the
    // prefix.
    EXPECT_EQ(me.User.rfind("S-1-", 0), 0U) << me.User;
    EXPECT_FALSE(me.Machine.empty());
    EXPECT_EQ(me.Process, ::GetCurrentProcessId());
    EXPECT_NE(me.Started, 0U);
    // Asked twice, the process must describe itself the same way, since records are compared with
    // it.
    EXPECT_EQ(disk().self(), me);
    EXPECT_FALSE(disk().privileged());
    EXPECT_EQ(disk().stateOf(me), WriterState::Running);

    WriterId reused = me;
    // The id alone does not tell a writer, as the system gives it out again. One step off in the
    // start time is enough to make it another process, and that one is gone.
    reused.Started = me.Started - 1; // this process's id, an earlier process's start
    EXPECT_EQ(disk().stateOf(reused), WriterState::Gone);
    WriterId elsewhere = me;
    // Process and start still fit a process running here, but on another machine nothing can be
    // known of them: the answer must be Unknown and not Running or Gone.
    elsewhere.Machine = me.Machine + "-2";
    EXPECT_EQ(disk().stateOf(elsewhere), WriterState::Unknown);

    // A process that has ended, while its handle keeps its id from being reused.
    std::wstring command = L"cmd.exe /c exit 0";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                 nullptr, nullptr, &start, &child));
    ::WaitForSingleObject(child.hProcess, INFINITE);
    FILETIME created{};
    FILETIME ended{};
    FILETIME kernel{};
    FILETIME user{};
    ASSERT_TRUE(::GetProcessTimes(child.hProcess, &created, &ended, &kernel, &user));
    WriterId done = me;
    done.Process = child.dwProcessId;
    // Joins the two halves into one 64-bit number, the form that Started is compared in: a high
    // half of 1 and a low half of 5 give 4294967301.
    done.Started = (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
    // The open handle keeps the ended process known to the system, so finding its id and start is
    // not enough; that it has ended must count.
    EXPECT_EQ(disk().stateOf(done), WriterState::Gone);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
}

// ---- What wine never shows, through the wrapped calls

constexpr DWORD LockAccess = GENERIC_WRITE | DELETE;
// Has the form of an ordinary account's SID, and no account is expected to have it; the test of
// the owners' names relies on that.
const std::wstring OtherUser = L"S-1-5-21-1-2-3-1001";

// A lock file this user may not open: one being deleted by its holder is taken; another
// user's keeps nobody out; this user's own is a fault that says why.
TEST_F(DiskWindows, ALockFileThatCannotBeOpenedIsJudgedByWhoseItIs) {
    // A lock file that nobody holds. It stays through the three scripted tries, and the try
    // without a script at the end takes it.
    write(".Quorbel_lås", "");
    {
        // Two entries, because opening the lock is followed by a look at the file. The first fails
        // the open that asks to write and delete; the second fails opens that ask for the
        // attributes, as on a file whose deletion is pending. The name is matched by its part
        // before the letter å.
        const DiskFaults faults(
            {{DiskCall::CreateFile, ERROR_ACCESS_DENIED, 1, L"Quorbel_l", LockAccess},
             {DiskCall::CreateFile, ERROR_ACCESS_DENIED, 2, L"Quorbel_l", FILE_READ_ATTRIBUTES}});
        const LockTry going = disk().tryLock(folder_);
        EXPECT_TRUE(going.Taken);
        EXPECT_FALSE(going.Fault);
        EXPECT_EQ(going.Lock, NoDiskHandle);
    }
    {
        // Here just the lock's open fails and the look gets through, so the file's owner can be
        // read and decides. It is not const because ownersAre changes the script.
        DiskFaults faults(
            {{DiskCall::CreateFile, ERROR_ACCESS_DENIED, 1, L"Quorbel_l", LockAccess}});
        faults.ownersAre(OtherUser);
        const LockTry others = disk().tryLock(folder_);
        EXPECT_EQ(faults.failed(), 1);
        EXPECT_FALSE(others.Taken);
        EXPECT_FALSE(others.Fault);
        EXPECT_EQ(others.Lock, NoDiskHandle);
    }
    {
        // The end of the block above let go of the other owner, so the file again has the owner it
        // was made with, this process's.
        const DiskFaults faults(
            {{DiskCall::CreateFile, ERROR_ACCESS_DENIED, 1, L"Quorbel_l", LockAccess}});
        const LockTry own = disk().tryLock(folder_);
        EXPECT_FALSE(own.Taken);
        ASSERT_TRUE(own.Fault);
        EXPECT_EQ(own.Fault->Cause.Kind, FaultCauseKind::NoAccess);
    }
    // Left by a holder that the power cut: taken and, on its closing, gone.
    const LockTry left = disk().tryLock(folder_);
    ASSERT_NE(left.Lock, NoDiskHandle);
    disk().unlock(left.Lock);
    EXPECT_TRUE(disk().lookAt(folder_, ".Quorbel_lås").missing());
}

// Gives, in text form, the SID that this process's token sets as owner of what it makes. It can
// differ from the user's own SID, and is empty if a step fails.
std::wstring tokenOwnerText() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    // The structure and the SID it points to both lie in this buffer, and 256 bytes hold them with
    // room to spare.
    std::array<unsigned char, 256> buffer{};
    DWORD size = 0;
    std::wstring text;
    if (::GetTokenInformation(token, TokenOwner, buffer.data(), buffer.size(), &size)) {
        TOKEN_OWNER owner{};
        // Copied out because a byte array need not be aligned for the structure. The copy's
        // pointer still leads into the buffer, so the buffer must outlive the conversion.
        std::memcpy(&owner, buffer.data(), sizeof owner);
        LPWSTR sid = nullptr;
        if (::ConvertSidToStringSidW(owner.Owner, &sid)) {
            text = sid;
            ::LocalFree(sid);
        }
    }
    ::CloseHandle(token);
    return text;
}

// The owner a process gives its files is its user's own (an elevated administrator's are owned
// by the Administrators group); any other owner is named as it is.
TEST_F(DiskWindows, NamesOwnersAsUsers) {
    write("fil", "x");
    const std::wstring ownOwner = tokenOwnerText();
    ASSERT_FALSE(ownOwner.empty());
    {
        DiskFaults faults({});
        // Taken from the token and not written out, so the test holds whether or not the process
        // is elevated.
        faults.ownersAre(ownOwner);
        EXPECT_EQ(disk().lookAt(folder_, "fil").Got.Owner, disk().self().User);
    }
    {
        DiskFaults faults({});
        faults.ownersAre(L"S-1-5-32-544");
        const std::string administrators = disk().lookAt(folder_, "fil").Got.Owner;
        // The group is read as the user only where it is the owner that this process gives its
        // files. Otherwise it must be named as it is, or files of other administrators would pass
        // for the user's own.
        EXPECT_EQ(administrators,
                  ownOwner == L"S-1-5-32-544" ? disk().self().User : std::string("S-1-5-32-544"));
    }
    // This one lives to the end of the test, so the other owner stays in force for the remaining
    // look.
    DiskFaults faults({});
    faults.ownersAre(OtherUser);
    EXPECT_EQ(disk().lookAt(folder_, "fil").Got.Owner, "S-1-5-21-1-2-3-1001");
    EXPECT_EQ(disk().userName("S-1-5-21-1-2-3-1001"), "S-1-5-21-1-2-3-1001"); // nobody known
    // Text that is no SID comes back unchanged, so there is always something to show.
    EXPECT_EQ(disk().userName("inte en SID"), "inte en SID");
    const std::string me = disk().userName(disk().self().User);
    EXPECT_FALSE(me.empty());
    EXPECT_NE(me, disk().self().User); // the name the user logs in with
}

// Where no lock file can be made the folder has no lock; any other failure is a fault.
TEST_F(DiskWindows, AFolderThatCannotHoldALockIsNotLocked) {
    for (const DWORD error :
         {DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_WRITE_PROTECT}, DWORD{ERROR_NOT_SUPPORTED}}) {
        SCOPED_TRACE(error);
        // No lock file exists here, unlike in the test above, so the same denied access now means
        // that the folder will not take one. The count shows that the try did come to the scripted
        // open.
        const DiskFaults faults({{DiskCall::CreateFile, error, 1, L"Quorbel_l", LockAccess}});
        const LockTry taking = disk().tryLock(folder_);
        EXPECT_EQ(faults.failed(), 1);
        EXPECT_FALSE(taking.Taken);
        EXPECT_FALSE(taking.Fault);
        EXPECT_EQ(taking.Lock, NoDiskHandle);
    }
    // A full disk is no lasting property of the folder, so it is told as a fault and not taken as
    // a folder without locks.
    const DiskFaults faults({{DiskCall::CreateFile, ERROR_DISK_FULL, 1, L"Quorbel_l", LockAccess}});
    const LockTry full = disk().tryLock(folder_);
    ASSERT_TRUE(full.Fault);
    EXPECT_EQ(full.Fault->Cause.Kind, FaultCauseKind::DiskFull);
}

TEST_F(DiskWindows, TellsWhyAnExistingFileMayNotBeReplaced) {
    write("fil", "x");
    {
        // Fails only an open that asks for both writing and deletion, so the file can still be
        // looked at. It has no read-only attribute, and denied access alone must give
        // WriteProtected.
        const DiskFaults faults(
            {{DiskCall::CreateFile, ERROR_ACCESS_DENIED, 1, L"fil", GENERIC_WRITE | DELETE}});
        const std::optional<DiskFault> denied = disk().mayReplace(folder_, "fil", true);
        ASSERT_TRUE(denied);
        EXPECT_EQ(denied->Cause.Kind, FaultCauseKind::WriteProtected);
        EXPECT_FALSE(disk().passing(*denied));
    }
    // A locked range is another program's doing, so this one counts as in use and passes.
    const DiskFaults faults(
        {{DiskCall::CreateFile, ERROR_LOCK_VIOLATION, 1, L"fil", GENERIC_WRITE | DELETE}});
    const std::optional<DiskFault> locked = disk().mayReplace(folder_, "fil", true);
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->Cause.Kind, FaultCauseKind::InUse);
    EXPECT_TRUE(disk().passing(*locked));
}

// Errors only some drives give, as each call that opens a name reports them.
TEST_F(DiskWindows, NamesTheCauseOfALateRefusal) {
    write("fil", "x");
    // The fault expected for one system error, the same from each of the three calls below.
    struct Case {
        DWORD error;
        FaultCauseKind kind;
        bool missing;
    };
    for (const Case& c : {Case{161, FaultCauseKind::InvalidName, false},
                          Case{1920, FaultCauseKind::Unsupported, false},
                          Case{ERROR_PATH_NOT_FOUND, FaultCauseKind::NotFound, true}}) {
        SCOPED_TRACE(c.error);
        // Three failures for the three calls that follow. The name "fil2" holds "fil" too, so the
        // making of a new file is caught by the same entry.
        const DiskFaults faults({{DiskCall::CreateFile, c.error, 3, L"fil", 0}});
        const DiskResult<NodeInfo> looked = disk().lookAt(folder_, "fil");
        ASSERT_FALSE(looked.ok());
        EXPECT_EQ(looked.Fault->Cause.Kind, c.kind);
        // Of the three errors, only the path not found tells that the name is missing.
        EXPECT_EQ(looked.missing(), c.missing);
        const DiskResult<DiskHandle> made = disk().createFile(folder_, "fil2", {});
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.Fault->Cause.Kind, c.kind);
        const DiskResult<Disk::Reading> reading = disk().readFile(folder_, "fil", 10, {});
        ASSERT_FALSE(reading.ok());
        EXPECT_EQ(reading.Fault->Cause.Kind, c.kind);
    }
}

// A file system that cannot name a handle's path: the folder is found by the path it was
// opened by, and a name below a folder moved meanwhile is not told missing.
TEST_F(DiskWindows, FindsNamesByTheOpenedPathWhereTheFinalOneIsNotKnown) {
    write("fil", "innehåll");
    fs::create_directory(at("mapp"));
    // Opened before the script starts, so that the later move takes the folder away from under a
    // handle already held.
    const DiskResult<OpenFolder> sub = disk().openFolderAt(folder_, "mapp");
    ASSERT_TRUE(sub.ok());
    // The count, 1 << 30, is over a thousand million, so the failure lasts for the whole test.
    const DiskFaults faults({{DiskCall::FinalPath, ERROR_NOT_SUPPORTED, 1 << 30, {}, 0}});
    EXPECT_EQ(read("fil"), "innehåll");
    EXPECT_EQ(disk().list(folder_).Got.size(), 2U);
    EXPECT_TRUE(disk().lookAt(folder_, "fil").ok());
    // The test's own call goes through the same wrapper, but the script holds nothing for moves
    // and lets it on to the system.
    ASSERT_TRUE(::MoveFileExW(at("mapp").c_str(), at("mapp2").c_str(), 0));
    const DiskResult<NodeInfo> below = disk().lookAt(sub.Got.Handle, "fil");
    ASSERT_FALSE(below.ok());
    // The path the folder was opened by no longer leads to it, so not finding the name there
    // proves nothing about the file. Telling it missing could lead a caller to act as if it were
    // gone.
    EXPECT_FALSE(below.missing()) << causeText(below.Fault->Cause);
    // Shows that the final path was asked for and refused, without which the test would say
    // nothing about the other way.
    EXPECT_GT(faults.failed(), 0);
    disk().close(sub.Got.Handle);
}

// Case by case, a call fails as Windows fails it: the fault's cause, whether it tells a missing
// name, and whether the transaction tries again.
struct WrappedCase {
    const char* name;
    // The first entry also picks the call under test: DeleteFile means remove, anything else
    // replace. Entries after it script what the disk meets when it looks into the refusal.
    std::vector<DiskFailure> failures;
    FaultCauseKind kind;
    bool missing;
    // Whether trying again could help, as passing() tells it from the fault.
    bool passing;
};

void PrintTo(const WrappedCase& c, std::ostream* os) { *os << c.name; }

// Takes the scratch folder from the fixture and adds the parameter, so the plain tests of
// DiskWindows need none.
class DiskWindowsReplacing : public DiskWindows,
                             public ::testing::WithParamInterface<WrappedCase> {};

// Runs one case against two real files. The fault is judged after the script has ended, so
// passing() cannot lean on a scripted call.
TEST_P(DiskWindowsReplacing, TellsTheFaultAndWhetherItPasses) {
    write("gammal", "gammal");
    write("ny", "ny");
    std::optional<DiskFault> fault;
    {
        const DiskFaults faults(GetParam().failures);
        fault = GetParam().failures.front().Call == DiskCall::DeleteFile
                    ? disk().remove(folder_, "gammal")
                    : disk().replace(folder_, "ny", "gammal");
        // At least one, since how many of the follow-up entries are used up depends on how the
        // disk looks into the refusal.
        EXPECT_GE(faults.failed(), 1);
    }
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Cause.Kind, GetParam().kind) << causeText(fault->Cause);
    EXPECT_EQ(fault->Missing, GetParam().missing);
    EXPECT_EQ(disk().passing(*fault), GetParam().passing);
    // Whatever the refusal, the old file must still be there with its content.
    EXPECT_EQ(read("gammal"), "gammal");
}

// Denied access has several meanings, and the second entry of a case sets which one. Where opening
// for DELETE is denied too, it is NoAccess and final; where that open meets a sharing violation,
// or succeeds, it is InUse; where even the attributes cannot be read, it is DeletePending. The
// kind alone does not settle whether a fault passes: UnableToRemoveReplaced is of kind Other and
// still passes.
INSTANTIATE_TEST_SUITE_P(
    Faults, DiskWindowsReplacing,
    ::testing::Values(
        WrappedCase{"SharingViolation",
                    {{DiskCall::MoveFile, ERROR_SHARING_VIOLATION, 1, {}, 0}},
                    FaultCauseKind::InUse,
                    false,
                    true},
        WrappedCase{"LockViolation",
                    {{DiskCall::MoveFile, ERROR_LOCK_VIOLATION, 1, {}, 0}},
                    FaultCauseKind::InUse,
                    false,
                    true},
        WrappedCase{"UnableToRemoveReplaced",
                    {{DiskCall::MoveFile, ERROR_UNABLE_TO_REMOVE_REPLACED, 1, {}, 0}},
                    FaultCauseKind::Other,
                    false,
                    true},
        // The user may not delete the old file: trying again would not help.
        WrappedCase{"AccessDeniedByTheList",
                    {{DiskCall::MoveFile, ERROR_ACCESS_DENIED, 1, {}, 0},
                     {DiskCall::CreateFile, ERROR_ACCESS_DENIED, 1, L"gammal", DELETE}},
                    FaultCauseKind::NoAccess,
                    false,
                    false},
        // Another program holds the old file without letting it be deleted.
        WrappedCase{"AccessDeniedOnAFileHeldWithoutSharing",
                    {{DiskCall::MoveFile, ERROR_ACCESS_DENIED, 1, {}, 0},
                     {DiskCall::CreateFile, ERROR_SHARING_VIOLATION, 1, L"gammal", DELETE}},
                    FaultCauseKind::InUse,
                    false,
                    true},
        // A scanner holds it open, letting it be deleted: the user may delete it, and the file
        // system still puts nothing in the place of an open file.
        WrappedCase{"AccessDeniedOnAFileHeldOpen",
                    {{DiskCall::MoveFile, ERROR_ACCESS_DENIED, 1, {}, 0}},
                    FaultCauseKind::InUse,
                    false,
                    true},
        WrappedCase{
            "AccessDeniedOnAFileBeingDeleted",
            {{DiskCall::MoveFile, ERROR_ACCESS_DENIED, 1, {}, 0},
             {DiskCall::CreateFile, ERROR_ACCESS_DENIED, 1, L"gammal", FILE_READ_ATTRIBUTES}},
            FaultCauseKind::DeletePending,
            false,
            true},
        WrappedCase{"BadPathName",
                    {{DiskCall::MoveFile, 161, 1, {}, 0}},
                    FaultCauseKind::InvalidName,
                    false,
                    false},
        WrappedCase{"CantAccessFile",
                    {{DiskCall::MoveFile, 1920, 1, {}, 0}},
                    FaultCauseKind::Unsupported,
                    false,
                    false},
        WrappedCase{"RemoveSharingViolation",
                    {{DiskCall::DeleteFile, ERROR_SHARING_VIOLATION, 1, {}, 0}},
                    FaultCauseKind::InUse,
                    false,
                    true},
        // Its holder has closed it to delete it, and the deletion is still pending.
        WrappedCase{
            "RemoveWhileDeletePending",
            {{DiskCall::DeleteFile, ERROR_ACCESS_DENIED, 1, {}, 0},
             {DiskCall::CreateFile, ERROR_ACCESS_DENIED, 1, L"gammal", FILE_READ_ATTRIBUTES}},
            FaultCauseKind::DeletePending,
            false,
            true},
        WrappedCase{"RemoveAccessDenied",
                    {{DiskCall::DeleteFile, ERROR_ACCESS_DENIED, 1, {}, 0},
                     {DiskCall::CreateFile, ERROR_ACCESS_DENIED, 1, L"gammal", DELETE}},
                    FaultCauseKind::NoAccess,
                    false,
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorbel
