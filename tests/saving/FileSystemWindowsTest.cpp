// What only Windows has: its error numbers, the read-only attribute, files another program
// holds open, and attributes a user gives a file.
#include "saving/FileSet.h"

#include "PlatformCauses.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <map>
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

    std::map<std::string, std::string> contents() const {
        std::map<std::string, std::string> bytes;
        for (const std::string& name : namesIn(folder_.path()))
            bytes[name] = readBytes(folder_.path() / name);
        return bytes;
    }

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

} // namespace
} // namespace quorbel
