// Saving a set of files in a working folder: one writer at a time, no leftovers of a killed
// writer, and a folder whose name no code page holds.
#include "saving/FileSet.h"
#include "files/RowsFile.h"
#include "model/WindowTables.h"

#include "LeftRecords.h"
#include "TestFolder.h"
#include "TwoFileSet.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <map>
#include <new>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using test::namesIn;
using test::readBytes;
using test::TestFolder;
using test::writeBytes;

using test::madeBytes;
using test::MadeNames;
using test::Report;
using test::Rows;
using test::saveMade;
using test::saveTwo;
using test::Submission;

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
    // Where the lock is a file in the folder (Windows), it lies there while the other writer
    // holds it: what the refused save left shows once that writer is done.
    other.unlock();
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{Rows});
    EXPECT_EQ(readBytes(folder.path() / Rows), "gammal");

    // A writer that finishes within the wait only delays the save.
    ASSERT_TRUE(other.lock());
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

// Only the program's own temporary files go: the user's own plain files of its naming pattern
// whose writer is proved gone, saved alone or in a set of this folder whose record a power cut
// took. One beside a link's target is found only through its record, since it may belong to a
// save in another folder whose file links here.
TEST(FileSet, RemovesWhatAKilledWriterLeftAndNothingElse) {
    TestFolder folder;
    const fs::path at = folder.path();
    const WriterId gone = test::goneWriter();
    WriterId running = platformDisk().self();
    running.Started += 1; // this process's id, but another start: proved gone as well
    WriterId elsewhere = gone;
    elsewhere.Machine += "-annan";
    const std::string goneRows = temporaryName(Rows, TemporaryKind::Alone, gone, 0);
    const std::string restarted = temporaryName(Report, TemporaryKind::Alone, running, 3);
    const std::string recordLost = temporaryName(Submission, TemporaryKind::InSet, gone, 4);
    for (const std::string& left : {goneRows, restarted, recordLost})
        writeBytes(at / left, "kvarlämnad");
    const std::set<std::string> kept{
        temporaryName("Quorbel_mapp.txt", TemporaryKind::Alone, gone, 2),
        temporaryName(Rows, TemporaryKind::BesideALink, gone, 5),
        temporaryName(Rows, TemporaryKind::Alone, elsewhere, 6),
        temporaryName(Rows, TemporaryKind::Alone, platformDisk().self(), 7),
        ".anteckningar.txt.5.3.tmp",
        "Quorbel_ratta.txt.5.4.tmp",
    };
    fs::create_directory(at / *kept.begin());
    for (auto name = std::next(kept.begin()); name != kept.end(); ++name)
        writeBytes(at / *name, "användarens");

    ASSERT_EQ(saveTwo(at), std::nullopt);
    std::set<std::string> expected = kept;
    expected.insert({Rows, Report});
    EXPECT_EQ(namesIn(at), expected);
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

// A folder with an old set of the three files, saved over by a set whose bytes are made as the
// save comes to each file.
class MadeSet : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& name : MadeNames)
            writeBytes(folder_.path() / name, "gammal " + name);
    }

    std::map<std::string, std::string> contents() const { return test::contentsOf(folder_.path()); }

    // The files of the set that have a temporary file in the folder now.
    std::set<std::string> withTemporary() const {
        std::set<std::string> files;
        for (const std::string& entry : namesIn(folder_.path())) {
            for (const std::string& name : MadeNames) {
                if (readTemporaryName(entry) && entry.starts_with("." + name + "."))
                    files.insert(name);
            }
        }
        return files;
    }

    TestFolder folder_;
    std::vector<std::size_t> made_; // the files whose bytes were made, in that order
};

TEST_F(MadeSet, MakesEachFilesBytesOnlyOnceTheFilesBeforeItAreWritten) {
    std::vector<std::set<std::string>> temporariesAtMaking;
    std::vector<std::map<std::string, std::string>> targetsAtMaking;
    const auto fault = saveMade(folder_.path(), [&](std::size_t file) {
        made_.push_back(file);
        temporariesAtMaking.push_back(withTemporary());
        std::map<std::string, std::string>& targets = targetsAtMaking.emplace_back();
        for (const std::string& name : MadeNames)
            targets[name] = readBytes(folder_.path() / name);
    });
    ASSERT_EQ(fault, std::nullopt);
    ASSERT_EQ(made_, (std::vector<std::size_t>{0, 1, 2}));
    for (std::size_t file = 0; file < MadeNames.size(); ++file) {
        // The file's own temporary may already be made; what matters is the others'.
        for (std::size_t other = 0; other < MadeNames.size(); ++other) {
            if (other != file) {
                EXPECT_EQ(temporariesAtMaking[file].contains(MadeNames[other]), other < file)
                    << MadeNames[other] << " when the bytes of " << MadeNames[file] << " were made";
            }
        }
        for (const auto& [name, bytes] : targetsAtMaking[file])
            EXPECT_EQ(bytes, "gammal " + name)
                << "when the bytes of " << MadeNames[file] << " were made";
    }
    std::map<std::string, std::string> expected;
    for (std::size_t file = 0; file < MadeNames.size(); ++file)
        expected[MadeNames[file]] = madeBytes(file);
    EXPECT_EQ(contents(), expected);
}

enum class Failing { OutOfMemory, FaultInTheProgram, FolderInTheWay };

struct FailureCase {
    const char* name;
    std::size_t file; // the file that fails
    Failing how;
    std::string message; // empty where the exception goes on to the caller
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class MadeSetFailure : public MadeSet, public ::testing::WithParamInterface<FailureCase> {};

// Whatever stops the save before the commit point, the old set stays whole, the temporary files
// of the files already written are gone, and no later file's bytes are made.
TEST_P(MadeSetFailure, LeavesTheOldSetWholeAndMakesNoLaterFile) {
    const FailureCase& c = GetParam();
    const fs::path blocked = folder_.path() / MadeNames[c.file];
    if (c.how == Failing::FolderInTheWay) {
        fs::remove(blocked);
        fs::create_directory(blocked);
    }
    const std::map<std::string, std::string> before = contents();
    auto making = [&](std::size_t file) {
        made_.push_back(file);
        if (file == c.file && c.how == Failing::OutOfMemory)
            throw std::bad_alloc();
        if (file == c.file && c.how == Failing::FaultInTheProgram)
            throw std::logic_error("a fault in the program");
    };

    if (c.message.empty()) {
        EXPECT_THROW(saveMade(folder_.path(), making), std::logic_error);
    } else {
        const auto fault = saveMade(folder_.path(), making);
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->Message, c.message);
    }
    EXPECT_EQ(contents(), before);
    // Every target is checked before the first file's bytes are made, so a folder in the way
    // of any file means none is made. Otherwise the files before the failing one were written,
    // so their temporaries were there to be removed.
    std::vector<std::size_t> throughFailing(c.file + 1);
    std::iota(throughFailing.begin(), throughFailing.end(), std::size_t{0});
    if (c.how == Failing::FolderInTheWay)
        EXPECT_EQ(made_, std::vector<std::size_t>{});
    else
        EXPECT_EQ(made_, throughFailing);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MadeSetFailure,
    ::testing::Values(
        FailureCase{"RowsFileRunsOutOfMemory", 0, Failing::OutOfMemory,
                    "Kunde inte skriva filen Quorbel_ratta.txt: minnet räcker inte."},
        FailureCase{"ReportRunsOutOfMemory", 2, Failing::OutOfMemory,
                    "Kunde inte skriva filen Quorbel_rapport_12-22-2026.txt: minnet räcker inte."},
        FailureCase{"SubmissionRunsOutOfMemory", 1, Failing::OutOfMemory,
                    "Kunde inte skriva filen Quorbel_12-22-2026.txt: minnet räcker inte."},
        FailureCase{"ReportMeetsAFaultInTheProgram", 2, Failing::FaultInTheProgram, ""},
        FailureCase{"FolderInTheWayOfTheRowsFile", 0, Failing::FolderInTheWay,
                    "Kunde inte skriva filen Quorbel_ratta.txt: det finns en mapp med det namnet."},
        FailureCase{"FolderInTheWayOfTheSubmission", 1, Failing::FolderInTheWay,
                    "Kunde inte skriva filen Quorbel_12-22-2026.txt: det finns en mapp med det "
                    "namnet."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorbel
