// What only Windows has: its error numbers, the read-only attribute, files another program
// holds open, attributes a user gives a file, and the hidden files of the save itself: the
// commit record that a killed save leaves, and the lock that lies in the folder while held.
#include "files/RowsFile.h"
#include "model/WindowTables.h"
#include "saving/CommitRecord.h"
#include "saving/FileSet.h"

#include "LeftRecords.h"
#include "PlatformCauses.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quorbel {

std::vector<test::CauseCase> test::platformCauses() {
    return {{"AccessDenied", ERROR_ACCESS_DENIED, "åtkomst nekad"},
            {"NetworkAccessDenied", ERROR_NETWORK_ACCESS_DENIED, "åtkomst nekad"},
            {"SharingViolation", ERROR_SHARING_VIOLATION, "filen används av ett annat program"},
            {"LockViolation", ERROR_LOCK_VIOLATION, "filen används av ett annat program"},
            {"DiskFull", ERROR_DISK_FULL, "disken är full"},
            {"QuotaFull", 1295, "disken är full"},
            {"WriteProtectedDrive", ERROR_WRITE_PROTECT, "skrivskyddad enhet"},
            {"NoSuchFolder", ERROR_PATH_NOT_FOUND, "mappen finns inte"},
            {"IOError", ERROR_CRC, "läs- eller skrivfel på enheten"},
            {"NameTooLong", ERROR_FILENAME_EXCED_RANGE, "namnet är för långt"},
            {"TooManyOpenFiles", ERROR_TOO_MANY_OPEN_FILES, "för många öppna filer"},
            {"OutOfMemory", ERROR_NOT_ENOUGH_MEMORY, "minnet räcker inte"},
            {"DriveNotReady", ERROR_NOT_READY, "enheten är inte redo eller inte ansluten"},
            {"DeviceNotConnected", ERROR_DEVICE_NOT_CONNECTED,
             "enheten är inte redo eller inte ansluten"},
            {"NetworkDeviceGone", ERROR_DEV_NOT_EXIST,
             "nätverksenheten eller anslutningen till den svarar inte"},
            {"NetworkError", ERROR_UNEXP_NET_ERR,
             "nätverksenheten eller anslutningen till den svarar inte"},
            {"NetworkNameDeleted", ERROR_NETNAME_DELETED,
             "nätverksenheten eller anslutningen till den svarar inte"},
            {"BadNetworkName", ERROR_BAD_NET_NAME,
             "nätverksenheten eller anslutningen till den svarar inte"},
            {"FileExists", ERROR_FILE_EXISTS, "det finns redan en fil med det namnet"},
            {"AlreadyExists", ERROR_ALREADY_EXISTS, "det finns redan en fil med det namnet"},
            {"InvalidName", ERROR_INVALID_NAME, "namnet är ogiltigt"},
            {"InvalidParameter", ERROR_INVALID_PARAMETER, "enheten kan inte utföra åtgärden"},
            {"NotSupported", ERROR_NOT_SUPPORTED, "enheten kan inte utföra åtgärden"},
            {"VirusInfected", 225, "virusskyddet stoppade filen"},
            {"VirusDeleted", 226, "virusskyddet stoppade filen"},
            {"DeletePending", ERROR_DELETE_PENDING, "filen håller på att tas bort"},
            {"CloudProviderNotRunning", 362,
             "molnlagringen som har filen (till exempel OneDrive) är inte igång"},
            {"EncryptionFailed", ERROR_ENCRYPTION_FAILED, "filen kunde inte krypteras"},
            {"OtherByItsNumber", ERROR_INVALID_FUNCTION, "okänt fel (felnummer 1)"}};
}

namespace {

namespace fs = std::filesystem;
using test::namesIn;
using test::readBytes;
using test::TestFolder;
using test::writeBytes;

constexpr std::array<const char*, 3> Names{"a.txt", "b.txt", "c.txt"};

// A folder with an old set of three files, saved over with a new one.
class WindowsSet : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : Names)
            writeBytes(folder_.path() / name, std::string("gammal ") + name + "\r\n");
        before_ = contents();
    }

    std::optional<FileFault> saveNewSet() {
        const std::array<FileToSave, 3> files{FileToSave{Names[0], "ny a\r\n"},
                                              FileToSave{Names[1], "ny b\r\n"},
                                              FileToSave{Names[2], "ny c\r\n"}};
        return saveFileSet(folder_.path(), files);
    }

    std::map<std::string, std::string> contents() const { return test::contentsOf(folder_.path()); }

    fs::path path(const char* name) const { return folder_.path() / name; }

    TestFolder folder_;
    std::map<std::string, std::string> before_;
};

TEST_F(WindowsSet, AReadOnlyFileIsRefusedAndTheOldSetStays) {
    ASSERT_TRUE(::SetFileAttributesW(path("c.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    const auto fault = saveNewSet();
    ::SetFileAttributesW(path("c.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Message, "Kunde inte skriva filen c.txt: filen är skrivskyddad.");
    EXPECT_EQ(contents(), before_);
}

// Spreadsheet programs keep a file they show open and let others only read it.
TEST_F(WindowsSet, AFileAnotherProgramHoldsIsRefusedUntilItIsClosed) {
    HANDLE held = ::CreateFileW(path("b.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto fault = saveNewSet();
    ::CloseHandle(held);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Message, "Kunde inte skriva filen b.txt: filen används av ett annat program.");
    EXPECT_EQ(contents(), before_);

    ASSERT_EQ(saveNewSet(), std::nullopt);
    EXPECT_EQ(readBytes(path("b.txt")), "ny b\r\n");
}

TEST_F(WindowsSet, AReplacedFileKeepsItsHiddenAttribute) {
    ASSERT_TRUE(::SetFileAttributesW(path("a.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_EQ(saveNewSet(), std::nullopt);
    EXPECT_EQ(readBytes(path("a.txt")), "ny a\r\n");
    EXPECT_NE(::GetFileAttributesW(path("a.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(::GetFileAttributesW(path("b.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

const std::string Rows(RowsFileName);
const std::string OldRows = "1\r\n1X21X21X21X21\r\n";
const std::string NewRows = "2\r\n1111111111111\r\n2222222222222\r\n";

// What a save killed on its way leaves: the old set, the new files under temporary names and
// its commit record. Windows links are not followed by a save, so both lie in the working
// folder.
class KilledSave : public ::testing::Test {
protected:
    void SetUp() override {
        writeBytes(at(Rows), OldRows);
        writeBytes(at(rowsTemporary()), NewRows);
        writeBytes(at("b.txt"), "gammal b\r\n");
        writeBytes(at(bTemporary()), "ny b\r\n");
    }

    std::vector<test::LeftEntry> entries() const {
        return {{Rows, work_.path(), Rows, 7}, {"b.txt", work_.path(), "b.txt", 8}};
    }
    std::string rowsTemporary() const { return test::leftTemporary(entries()[0]); }
    std::string bTemporary() const { return test::leftTemporary(entries()[1]); }
    fs::path at(const std::string& name) const { return work_.path() / fs::u8path(name); }

    void leaveRecord(const std::string& text) const {
        const fs::path record = work_.path() / std::string(CommitRecordName);
        writeBytes(record, text);
        ::SetFileAttributesW(record.c_str(), FILE_ATTRIBUTE_HIDDEN);
    }

    std::string record(bool committed) const {
        return test::leftRecord(work_.path(), entries(), committed);
    }

    RowsReading readRows() const {
        static LoadedRowTable loaded;
        return readRowsFile(work_.path(), loaded);
    }

    TestFolder work_;
};

// A save killed between its replaces left the rows file in place and b.txt not yet: the
// reading after it puts b.txt in place before it reads a row.
TEST_F(KilledSave, AfterItsCommitPointItsSetIsFinishedBeforeTheRowsAreRead) {
    ASSERT_TRUE(
        ::MoveFileExW(at(rowsTemporary()).c_str(), at(Rows).c_str(), MOVEFILE_REPLACE_EXISTING));
    leaveRecord(record(true));

    const RowsReading reading = readRows();
    EXPECT_FALSE(reading.Fault);
    EXPECT_EQ(reading.RowCount, 2);
    EXPECT_EQ(readBytes(at("b.txt")), "ny b\r\n");
    EXPECT_EQ(namesIn(work_.path()), (std::set<std::string>{Rows, "b.txt"}));
}

struct UncommittedCase {
    const char* name;
    std::string (*record)(const std::string& committed);
};

void PrintTo(const UncommittedCase& c, std::ostream* os) { *os << c.name; }

class UncommittedRecord : public KilledSave,
                          public ::testing::WithParamInterface<UncommittedCase> {};

// A record without its whole closing line comes from a save killed before its commit point:
// the old set stands, and the temporary files it names go with it, wherever they lie.
TEST_P(UncommittedRecord, TakesItsTemporaryFilesWithItAndLeavesTheOldSet) {
    leaveRecord(GetParam().record(record(true)));

    const RowsReading reading = readRows();
    EXPECT_FALSE(reading.Fault);
    EXPECT_EQ(reading.RowCount, 1);
    EXPECT_EQ(readBytes(at(Rows)), OldRows);
    EXPECT_EQ(readBytes(at("b.txt")), "gammal b\r\n");
    EXPECT_EQ(namesIn(work_.path()), (std::set<std::string>{Rows, "b.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Records, UncommittedRecord,
    ::testing::Values(UncommittedCase{"KilledBeforeItsCommitPoint",
                                      [](const std::string& committed) {
                                          return committed.substr(0, committed.rfind("klar "));
                                      }},
                      UncommittedCase{"CutShortInItsClosingLine",
                                      [](const std::string& committed) {
                                          return committed.substr(0, committed.size() - 4);
                                      }},
                      UncommittedCase{"ChecksumScribbledOn",
                                      [](const std::string& committed) {
                                          std::string scribbled = committed;
                                          char& digit = scribbled[scribbled.size() - 2];
                                          digit = digit == '0' ? '1' : '0';
                                          return scribbled;
                                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever calls the clean-up, the new files of a committed set are not among what it removes.
TEST_F(KilledSave, TheCleanUpLeavesTheNewFilesOfACommittedSet) {
    const fs::path leftover = at(temporaryName(Rows, TemporaryKind::Alone, test::goneWriter(), 6));
    writeBytes(leftover, "kvarlämnad");
    leaveRecord(record(true));
    const FolderOpening opening = openFolder(work_.path());
    const LockTaking taking = lockFolder(opening.Opened, std::chrono::milliseconds{0});
    ASSERT_TRUE(taking.Lock.held());

    removeLeftoverTemporaries(opening.Opened, taking.Lock);
    EXPECT_EQ(readBytes(at(rowsTemporary())), NewRows);
    EXPECT_FALSE(fs::exists(leftover));
}

// While the first file's bytes are made, the hidden record already names the temporary file of
// every file of the set, not yet committed: a save killed from here on leaves what the next
// action needs to remove them.
TEST(WindowsRecord, NamesEveryTemporaryFileBeforeTheFirstFileIsWritten) {
    TestFolder folder;
    const fs::path record = folder.path() / std::string(CommitRecordName);
    CommitRecordReading seen;
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    bool firstTemporaryThere = false; // the one the bytes are made for
    const std::array<FileToSave, 3> files{
        FileToSave{.Name = "a.txt",
                   .MakeBytes =
                       [&] {
                           seen = readCommitRecord(readBytes(record));
                           attributes = ::GetFileAttributesW(record.c_str());
                           firstTemporaryThere =
                               !seen.Record.Entries.empty() &&
                               fs::exists(folder.path() / seen.Record.Entries[0].Temporary);
                           FileBytes bytes(4);
                           bytes.keepWritten(std::copy_n("ny a", 4, bytes.data()));
                           return bytes;
                       }},
        FileToSave{"b.txt", "ny b"}, FileToSave{"c.txt", "ny c"}};
    ASSERT_EQ(saveFileSet(folder.path(), files), std::nullopt);

    EXPECT_FALSE(seen.Committed);
    ASSERT_EQ(seen.Record.Entries.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(seen.Record.Entries[i].Name, files[i].Name);
        EXPECT_EQ(seen.Record.Entries[i].Folder, test::idOf(folder.path()));
        EXPECT_EQ(seen.Record.Entries[i].Target, files[i].Name);
    }
    EXPECT_TRUE(firstTemporaryThere);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0U);
    EXPECT_FALSE(fs::exists(record));
}

std::set<std::wstring> wideNamesIn(const fs::path& folder) {
    std::set<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().native());
    return names;
}

// The lock is a hidden file in the folder itself, so that it keeps out a writer of another
// user or on another machine as well; it is there only while it is held.
TEST(WindowsLock, IsAHiddenFileInTheFolderOnlyWhileHeld) {
    TestFolder folder;
    const std::wstring lockName = L".Quorbel_lås";
    const FolderOpening first = openFolder(folder.path());
    const FolderOpening second = openFolder(folder.path());
    {
        const LockTaking held = lockFolder(first.Opened, std::chrono::milliseconds{0});
        ASSERT_TRUE(held.Lock.held());
        EXPECT_EQ(wideNamesIn(folder.path()), std::set<std::wstring>{lockName});
        EXPECT_NE(::GetFileAttributesW((folder.path() / lockName).c_str()) & FILE_ATTRIBUTE_HIDDEN,
                  0U);

        constexpr std::chrono::milliseconds Wait{100};
        const auto start = std::chrono::steady_clock::now();
        const LockTaking refused = lockFolder(second.Opened, Wait);
        EXPECT_GE(std::chrono::steady_clock::now() - start, Wait);
        EXPECT_FALSE(refused.Lock.held());
        ASSERT_TRUE(refused.Failure);
        EXPECT_EQ(refused.Failure->Kind, FaultCauseKind::FolderBusy);
    }
    EXPECT_EQ(wideNamesIn(folder.path()), std::set<std::wstring>{});
    EXPECT_TRUE(lockFolder(second.Opened, std::chrono::milliseconds{0}).Lock.held());
}

} // namespace
} // namespace quorbel
