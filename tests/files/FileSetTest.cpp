// Saving a set of files in a working folder: one writer at a time, no leftovers of a killed
// writer, and a folder whose name no code page holds.
#include "files/FileSet.h"
#include "files/RowsFile.h"
#include "model/WindowTables.h"

#include "TestFolder.h"
#include "TwoFileSet.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using test::namesIn;
using test::readBytes;
using test::TestFolder;
using test::writeBytes;

using test::Report;
using test::Rows;
using test::saveTwo;

// Another writer's lock, as a second window or program in the same folder holds it.
class OtherWriter {
public:
    explicit OtherWriter(const fs::path& folder) : opening_(openFolder(folder)) {}
    bool lock() {
        taking_ = lockFolder(opening_.Opened, std::chrono::milliseconds{0});
        return taking_.Lock.held();
    }
    void unlock() { taking_ = LockTaking{}; }

private:
    FolderOpening opening_;
    LockTaking taking_;
};

TEST(FileSet, WaitsBrieflyForAnotherWriterAndThenWritesNothing) {
    TestFolder folder;
    writeBytes(folder.path() / Rows, "gammal");
    OtherWriter other(folder.path());
    ASSERT_TRUE(other.lock());

    auto fault = saveTwo(folder.path());
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Message, "Kunde inte skriva filen Quorbel_ratta.txt: ett annat "
                              "Quorbel-fönster skriver i samma mapp just nu; försök igen om en "
                              "stund.");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{Rows});
    EXPECT_EQ(readBytes(folder.path() / Rows), "gammal");

    // A writer that finishes within the wait only delays the save.
    std::thread finishing([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        other.unlock();
    });
    fault = saveTwo(folder.path());
    finishing.join();
    EXPECT_EQ(fault, std::nullopt);
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{Rows, Report}));
    EXPECT_EQ(readBytes(folder.path() / Rows), "1\r\n1111111111111\r\n");
}

// Only the program's own temporary files go: regular files of its naming pattern.
TEST(FileSet, RemovesWhatAKilledWriterLeftAndNothingElse) {
    TestFolder folder;
    const fs::path at = folder.path();
    writeBytes(at / ".Quorbel_ratta.txt.4242.0.tmp", "kvarlämnad");
    writeBytes(at / ".Quorbel_12-22-2026.txt.17.3.tmp", "kvarlämnad");
    fs::create_directory(at / ".Quorbel_mapp.txt.5.2.tmp");
    writeBytes(at / ".anteckningar.txt.5.3.tmp", "användarens");
    writeBytes(at / "Quorbel_ratta.txt.5.4.tmp", "användarens");
    writeBytes(at / ".Quorbel_ratta.txt.x.4.tmp", "användarens");

    ASSERT_EQ(saveTwo(at), std::nullopt);
    EXPECT_EQ(namesIn(at),
              (std::set<std::string>{Rows, Report, ".Quorbel_mapp.txt.5.2.tmp",
                                     ".anteckningar.txt.5.3.tmp", "Quorbel_ratta.txt.5.4.tmp",
                                     ".Quorbel_ratta.txt.x.4.tmp"}));
}

// The folder's name comes to the file layer as the system's own path, never through a narrow
// code page: letters that no Windows code page holds together reach the disk as they are.
TEST(FileSet, WorksInAFolderNamedInAnyLetters) {
    TestFolder parent;
    const fs::path folder = parent.path() / fs::path(u8"Tips åäö Ωσ");
    fs::create_directory(folder);
    ASSERT_EQ(saveTwo(folder), std::nullopt);
    LoadedRowTable loaded;
    const RowsReading reading = readRowsFile(folder, loaded);
    ASSERT_FALSE(reading.Fault);
    EXPECT_EQ(reading.RowCount, 1);
    EXPECT_EQ(readBytes(folder / Report), "ny rapport\r\n");
}

} // namespace
} // namespace quorbel
