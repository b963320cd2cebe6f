// What the next action proves before it acts on what an earlier save left: a file counts as
// renamed only when the target is the very file the save made, a record is obeyed only for the
// folder it names and only by its own user, and a save that may still be at work is never
// undone by another.
#include "files/RowsFile.h"
#include "model/WindowTables.h"
#include "saving/CommitRecord.h"
#include "saving/FileSet.h"

#include "LeftRecords.h"
#include "TestFolder.h"
#include "TwoFileSet.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using test::namesIn;
using test::readBytes;
using test::Report;
using test::Rows;
using test::saveTwo;
using test::TestFolder;
using test::writeBytes;

const std::string RecordName(CommitRecordName);
constexpr const char* OldRows = "1\r\n2222222222222\r\n";
constexpr const char* NewRows = "1\r\n1111111111111\r\n";

class LeftSet : public ::testing::Test {
protected:
    void SetUp() override {
        writeBytes(at(Rows), OldRows);
        writeBytes(at(Report), "gammal rapport\r\n");
    }
    fs::path at(const std::string& name) const { return folder_.path() / name; }
    std::vector<test::LeftEntry> entries() const {
        return {{Rows, folder_.path(), Rows, 0}, {Report, folder_.path(), Report, 1}};
    }
    RowsReading read() { return readRowsFile(folder_.path(), loaded_); }

    TestFolder folder_;
    LoadedRowTable loaded_;
};

// A new file of a committed set is gone (a virus scanner took it after the commit point). None
// of the old set was replaced yet: the old set stands whole, by proof, and the rest of the new
// one goes.
TEST_F(LeftSet, WithANewFileGoneAndNoneReplacedKeepsTheOldSet) {
    const auto left = entries();
    writeBytes(at(test::leftTemporary(left[1])), "ny rapport\r\n");
    writeBytes(at(test::leftTemporary(left[0])), NewRows);
    const std::string record = test::leftRecord(folder_.path(), left, true);
    fs::remove(at(test::leftTemporary(left[0])));
    writeBytes(at(RecordName), record);

    const RowsReading reading = read();
    ASSERT_FALSE(reading.Fault) << reading.Fault->Message;
    EXPECT_EQ(loaded_[0], "2222222222222");
    EXPECT_EQ(readBytes(at(Report)), "gammal rapport\r\n");
    EXPECT_EQ(namesIn(folder_.path()), (std::set<std::string>{Rows, Report}));
}

// Once one target was replaced, the folder holds a mixed set that can never be finished:
// "Rätta" and "Verifiera…" refuse and name the missing file, and the next run writes a whole
// new set over it, so the user is never stuck.
TEST_F(LeftSet, WithANewFileGoneAfterAReplaceRefusesReadingUntilTheNextRun) {
    const auto left = entries();
    fs::remove(at(Rows));
    writeBytes(at(Rows), NewRows); // the rows file already renamed: it is the new file itself
    writeBytes(at(test::leftTemporary(left[1])), "ny rapport\r\n");
    const std::string record = test::leftRecord(folder_.path(), left, true);
    fs::remove(at(test::leftTemporary(left[1])));
    writeBytes(at(RecordName), record);

    for (int again = 0; again < 2; ++again) {
        const RowsReading refused = read();
        ASSERT_TRUE(refused.Fault);
        EXPECT_EQ(refused.Fault->Kind, FileFaultKind::EarlierSaveUnfinished);
        EXPECT_EQ(refused.Fault->Message,
                  "Den förra sparningen kan inte göras klar: den nya filen " + Report +
                      " finns inte längre (filen finns inte). Tryck på Starta uträkning för att "
                      "skriva alla filer på nytt; till dess rättas inga rader.");
    }
    EXPECT_EQ(readBytes(at(Rows)), NewRows);
    EXPECT_EQ(readBytes(at(Report)), "gammal rapport\r\n");

    ASSERT_EQ(saveTwo(folder_.path()), std::nullopt);
    const RowsReading reading = read();
    ASSERT_FALSE(reading.Fault) << reading.Fault->Message;
    EXPECT_EQ(readBytes(at(Report)), "ny rapport\r\n");
    EXPECT_EQ(namesIn(folder_.path()), (std::set<std::string>{Rows, Report}));
}

// A temporary file at the recorded name that is not the file the save made (another file put
// there since) is never moved into the set, and the target it would replace counts as not yet
// renamed even though the name is there.
TEST_F(LeftSet, NeverMovesAFileThatIsNotTheOneTheSaveMade) {
    const auto left = entries();
    writeBytes(at(test::leftTemporary(left[0])), NewRows);
    writeBytes(at(test::leftTemporary(left[1])), "ny rapport\r\n");
    const std::string record = test::leftRecord(folder_.path(), left, true);
    // Made while the save's own file still exists, so that it cannot get the same inode.
    const fs::path planted = at(test::leftTemporary(left[0]));
    writeBytes(at("annan"), "1\r\n1212121212121\r\n");
    fs::rename(at("annan"), planted);
    writeBytes(at(RecordName), record);

    const RowsReading reading = read();
    ASSERT_FALSE(reading.Fault) << reading.Fault->Message;
    EXPECT_EQ(loaded_[0], "2222222222222");
    EXPECT_EQ(readBytes(planted), "1\r\n1212121212121\r\n");
    EXPECT_EQ(readBytes(at(Report)), "gammal rapport\r\n");
}

// A record is obeyed only for the folder it was written in, and only for the folder its names
// lead to now: one copied here from another folder, or one naming a folder its names no longer
// lead to, renames and removes nothing there.
TEST_F(LeftSet, IsObeyedOnlyInTheFoldersItNames) {
    TestFolder other;
    writeBytes(other.path() / Rows, "annans rader\r\n");
    const std::vector<test::LeftEntry> elsewhere{{Rows, other.path(), Rows, 0}};
    const fs::path otherTemporary = other.path() / test::leftTemporary(elsewhere[0]);
    writeBytes(otherTemporary, NewRows);

    for (const bool copiedFromThere : {true, false}) {
        const std::string record = copiedFromThere
                                       ? test::leftRecord(other.path(), elsewhere, copiedFromThere)
                                       : test::leftRecord(folder_.path(), elsewhere, true);
        writeBytes(at(RecordName), record);
        const RowsReading reading = read();
        ASSERT_FALSE(reading.Fault) << reading.Fault->Message;
        EXPECT_EQ(loaded_[0], "2222222222222");
        EXPECT_EQ(readBytes(other.path() / Rows), "annans rader\r\n");
        EXPECT_EQ(readBytes(otherTemporary), NewRows);
        EXPECT_EQ(namesIn(folder_.path()), (std::set<std::string>{Rows, Report}));
    }
}

// A process of the same user that still runs may be in the middle of its save: its record,
// not yet committed, is left alone, lock or no lock. A reading still reads the old set, which
// it leaves whole; a save waits its turn. Once the writer is gone, the next save clears away
// what it made.
TEST_F(LeftSet, OfAWriterStillAtWorkIsLeftAlone) {
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(channel[0]);
        const WriterId self = platformDisk().self();
        const std::string text = std::to_string(self.Process) + " " + std::to_string(self.Started);
        (void)!::write(channel[1], text.data(), text.size());
        ::close(channel[1]);
        ::pause();
        ::_exit(0);
    }
    ::close(channel[1]);
    char buffer[64] = {};
    const ssize_t got = ::read(channel[0], buffer, sizeof buffer - 1);
    ::close(channel[0]);
    ASSERT_GT(got, 0);
    WriterId running = platformDisk().self();
    running.Process = std::stoull(std::string(buffer));
    running.Started = std::stoull(std::string(buffer).substr(std::string(buffer).find(' ') + 1));

    const auto left = entries();
    const std::string temporary = test::leftTemporary(left[0], running);
    writeBytes(at(temporary), "halvfärdig");
    writeBytes(at(RecordName), test::leftRecord(folder_.path(), left, false, running));

    const RowsReading reading = read();
    const auto busy = saveTwo(folder_.path());
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ASSERT_FALSE(reading.Fault) << reading.Fault->Message;
    EXPECT_EQ(loaded_[0], "2222222222222");
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->Message, "Kunde inte skriva filen " + Rows +
                                 ": ett annat Quorbel-fönster skriver i samma mapp just nu; "
                                 "försök igen om en stund.");
    EXPECT_EQ(readBytes(at(temporary)), "halvfärdig");

    ASSERT_EQ(saveTwo(folder_.path()), std::nullopt);
    EXPECT_EQ(namesIn(folder_.path()), (std::set<std::string>{Rows, Report}));
}

// What has the record's name but is no record of the user's own gets a message that says what
// it is, never one that blames another user.
TEST_F(LeftSet, SaysWhatStandsAtTheRecordsName) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& at);
        const char* cause;
    };
    const Case cases[] = {
        {"Folder", [](const fs::path& at) { fs::create_directory(at); },
         "det finns en mapp med det namnet"},
        {"Link", [](const fs::path& at) { fs::create_symlink("någonstans", at); },
         "det är en symbolisk länk"},
        {"Pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         "det är ingen vanlig fil"},
    };
    for (const Case& c : cases) {
        c.make(at(RecordName));
        const RowsReading reading = read();
        ASSERT_TRUE(reading.Fault) << c.name;
        EXPECT_EQ(reading.Fault->Message,
                  "Quorbel kan inte läsa sin sparningsfil .Quorbel_sparning i mappen: " +
                      std::string(c.cause) +
                      ". Åtgärda felet, eller ta bort den om du själv har lagt den där; till dess "
                      "rättas inga rader.")
            << c.name;
        fs::remove(at(RecordName));
    }
}

// Something of the user's own at the lock file's name keeps every save out until it goes: the
// message says what and where, never that another window is writing.
TEST_F(LeftSet, SaysWhatStandsAtTheLocksName) {
    const fs::path lock = at(std::string(LockFileName));
    fs::create_directory(lock);
    const auto refused = saveTwo(folder_.path());
    const RowsReading reading = read();
    const std::string expected =
        "Quorbel kan inte låsa mappen med sin fil .Quorbel_lås: det finns en mapp med det "
        "namnet. Ta bort det som har det namnet om du själv har lagt det där.";
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Message, expected);
    ASSERT_TRUE(reading.Fault);
    EXPECT_EQ(reading.Fault->Message, expected);
    EXPECT_EQ(readBytes(at(Rows)), OldRows);

    fs::remove(lock);
    EXPECT_EQ(saveTwo(folder_.path()), std::nullopt);
    EXPECT_EQ(namesIn(folder_.path()), (std::set<std::string>{Rows, Report}));
}

} // namespace
} // namespace quorbel
