// Saving a set of files in a working folder: one writer at a time, no leftovers of a killed
// writer, links followed the way the user means them, and a folder of any path length.
#include "files/FileSet.h"
#include "files/RowsFile.h"
#include "model/WindowTables.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <climits>
#include <thread>

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using test::namesIn;
using test::readBytes;
using test::TestFolder;
using test::writeBytes;

const std::string Rows = "Quorbel_ratta.txt";
const std::string Report = "Quorbel_rapport_12-22-2026.txt";

std::optional<FileFault> saveTwo(const fs::path& folder) {
    const std::array<FileToSave, 2> files{FileToSave{Rows, "1\r\n1111111111111\r\n"},
                                          FileToSave{Report, "ny rapport\r\n"}};
    return saveFileSet(folder, files);
}

// Another writer's lock, as a second window or program in the same folder holds it.
class OtherWriter {
public:
    explicit OtherWriter(const fs::path& folder)
        : descriptor_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~OtherWriter() { ::close(descriptor_); }
    OtherWriter(const OtherWriter&) = delete;
    OtherWriter& operator=(const OtherWriter&) = delete;
    bool lock() { return ::flock(descriptor_, LOCK_EX | LOCK_NB) == 0; }
    void unlock() { ::flock(descriptor_, LOCK_UN); }

private:
    int descriptor_;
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
    TestFolder elsewhere;
    writeBytes(elsewhere.path() / "viktig.txt", "behåll");
    const fs::path at = folder.path();
    writeBytes(at / ".Quorbel_ratta.txt.4242.0.tmp", "kvarlämnad");
    writeBytes(at / ".Quorbel_12-22-2026.txt.17.3.tmp", "kvarlämnad");
    fs::create_symlink(elsewhere.path() / "viktig.txt", at / ".Quorbel_rapport.txt.5.1.tmp");
    fs::create_directory(at / ".Quorbel_mapp.txt.5.2.tmp");
    writeBytes(at / ".anteckningar.txt.5.3.tmp", "användarens");
    writeBytes(at / "Quorbel_ratta.txt.5.4.tmp", "användarens");
    writeBytes(at / ".Quorbel_ratta.txt.x.4.tmp", "användarens");

    ASSERT_EQ(saveTwo(at), std::nullopt);
    EXPECT_EQ(namesIn(at),
              (std::set<std::string>{Rows, Report, ".Quorbel_rapport.txt.5.1.tmp",
                                     ".Quorbel_mapp.txt.5.2.tmp", ".anteckningar.txt.5.3.tmp",
                                     "Quorbel_ratta.txt.5.4.tmp", ".Quorbel_ratta.txt.x.4.tmp"}));
    EXPECT_EQ(readBytes(elsewhere.path() / "viktig.txt"), "behåll");
}

TEST(FileSet, FollowsLinksAsFarAsTheyGo) {
    TestFolder folder;
    // A dangling link gets the file it names, and stays a link.
    fs::create_symlink("ny.txt", folder.path() / Report);
    ASSERT_EQ(saveTwo(folder.path()), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(folder.path() / Report));
    EXPECT_EQ(readBytes(folder.path() / "ny.txt"), "ny rapport\r\n");

    // A loop of links is named as such, and the set is not written.
    fs::remove(folder.path() / Rows);
    fs::create_symlink("b", folder.path() / Rows);
    fs::create_symlink(Rows, folder.path() / "b");
    auto fault = saveTwo(folder.path());
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Message,
              "Kunde inte skriva filen Quorbel_ratta.txt: för många symboliska länkar i rad.");
    EXPECT_EQ(readBytes(folder.path() / "ny.txt"), "ny rapport\r\n");
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{Rows, Report, "b", "ny.txt"}));
}

// The window works in "."; the folder's own path may be longer than any path the system
// takes in one call.
TEST(FileSet, WorksInAFolderWhosePathIsLongerThanPathMax) {
    TestFolder folder;
    const fs::path before = fs::current_path();
    const std::string step(200, 'm');
    fs::current_path(folder.path());
    int depth = 0;
    for (std::size_t length = folder.path().string().size(); length <= PATH_MAX;
         length += step.size() + 1, ++depth) {
        fs::create_directory(step);
        fs::current_path(step);
    }

    const auto fault = saveTwo(".");
    std::vector<std::string> loaded(RowSlotCount);
    const RowsReading reading = readRowsFile(".", loaded);
    const std::set<std::string> names = namesIn(".");

    // Climbs back out step by step, since the whole path is too long to remove in one call.
    for (; depth > 0; --depth) {
        fs::current_path("..");
        fs::remove_all(step);
    }
    fs::current_path(before);
    EXPECT_EQ(fault, std::nullopt);
    EXPECT_EQ(names, (std::set<std::string>{Rows, Report}));
    ASSERT_FALSE(reading.Fault);
    EXPECT_EQ(reading.RowCount, 1);
    EXPECT_EQ(loaded[0], "1111111111111");
}

} // namespace
} // namespace quorbel
