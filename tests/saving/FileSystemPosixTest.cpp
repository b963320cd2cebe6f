// What only POSIX systems have: errno's numbers and the C library's own texts for them,
// symbolic links, and a limit on a path's length that the working folder's path may pass.
#include "files/RowsFile.h"
#include "model/WindowTables.h"
#include "saving/CommitRecord.h"
#include "saving/FileSet.h"
#include "saving/FileSystem.h"

#include "FileFlags.h"
#include "LeftRecords.h"
#include "PlatformCauses.h"
#include "TestFolder.h"
#include "TwoFileSet.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace quorbel {

std::vector<test::CauseCase> test::platformCauses() {
    return {{"NoAccess", EACCES, "åtkomst nekad"},
            {"NotPermitted", EPERM, "åtkomst nekad"},
            {"DiskFull", ENOSPC, "disken är full"},
            {"QuotaFull", EDQUOT, "disken är full"},
            {"ReadOnlyDrive", EROFS, "skrivskyddad enhet"},
            {"NoSuchFolder", ENOENT, "mappen finns inte"},
            {"FolderIsAFile", ENOTDIR, "mappen finns inte"},
            {"FolderTakesTheName", EISDIR, "det finns en mapp med det namnet"},
            {"InputOutput", EIO, "läs- eller skrivfel på enheten"},
            {"NameTooLong", ENAMETOOLONG, "namnet är för långt"},
            {"LinkLoop", ELOOP, "för många symboliska länkar i rad"},
            {"TooManyOpenFiles", EMFILE, "för många öppna filer"},
            {"SystemOutOfFiles", ENFILE, "för många öppna filer"},
            {"FileTooLarge", EFBIG, "filen blir för stor"},
            {"Busy", EBUSY, "filen eller enheten används"},
            {"OutOfMemory", ENOMEM, "minnet räcker inte"},
            {"OtherByItsNumber", EXDEV, "okänt fel (felnummer " + std::to_string(EXDEV) + ")"}};
}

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

// Under a Swedish locale the C library's own texts come in Swedish (in ISO-8859-15 bytes
// under sv_SE.iso885915, which no UTF-8 message can hold) and under the C locale in English;
// the program's causes are its own Swedish words under every locale, for every error number.
TEST(Causes, AreTheSameSwedishUnderEveryLocale) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const char* const locales[] = {"C", "sv_SE.UTF-8", "sv_SE.iso885915"};
    std::vector<std::vector<std::string>> texts;
    std::vector<std::string> english;
    for (const char* locale : locales) {
        if (std::setlocale(LC_ALL, locale) == nullptr) {
            std::setlocale(LC_ALL, before.c_str());
            GTEST_SKIP() << "no " << locale << " locale (Debian's locales-all has it)";
        }
        std::vector<std::string>& each = texts.emplace_back();
        for (int error = 1; error < 134; ++error) {
            each.push_back(causeText(systemFaultCause(error)));
            if (english.size() < 133)
                english.emplace_back(std::strerror(error));
        }
    }
    std::setlocale(LC_ALL, before.c_str());
    for (std::size_t i = 0; i < english.size(); ++i) {
        EXPECT_EQ(texts[1][i], texts[0][i]) << "error " << i + 1;
        EXPECT_EQ(texts[2][i], texts[0][i]) << "error " << i + 1;
        EXPECT_EQ(texts[0][i].find(english[i]), std::string::npos)
            << "error " << i + 1 << " in English: " << texts[0][i];
    }
}

// A link with the name of a leftover temporary file is the user's: it stays, and so does what
// it leads to.
TEST(FileSet, KeepsALinkNamedLikeALeftover) {
    TestFolder folder;
    TestFolder elsewhere;
    writeBytes(elsewhere.path() / "viktig.txt", "behåll");
    fs::create_symlink(elsewhere.path() / "viktig.txt",
                       folder.path() / ".Quorbel_rapport.txt.5.1.tmp");
    ASSERT_EQ(saveTwo(folder.path()), std::nullopt);
    EXPECT_EQ(namesIn(folder.path()),
              (std::set<std::string>{Rows, Report, ".Quorbel_rapport.txt.5.1.tmp"}));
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

// The old files a save replaced, and its removed commit record, are closed once it is done, on
// a thread of their own: none stays held, with its blocks, for as long as the program runs. A
// file saved alone (a grading's) is let go the same way.
TEST(FileSet, LetsGoOfTheFilesItReplaced) {
    TestFolder folder;
    const auto heldInFolder = [&folder] {
        std::vector<std::string> held;
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code failed;
            const std::string target = fs::read_symlink(entry.path(), failed).string();
            if (!failed && target.starts_with(folder.path().string()))
                held.push_back(target);
        }
        return held;
    };
    const auto letGo = [&heldInFolder] {
        for (int wait = 0; wait < 200 && !heldInFolder().empty(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return heldInFolder();
    };
    ASSERT_EQ(saveTwo(folder.path()), std::nullopt);
    ASSERT_EQ(saveTwo(folder.path()), std::nullopt);
    EXPECT_EQ(letGo(), std::vector<std::string>{});
    const std::array<FileToSave, 1> alone{FileToSave{Report, "rättad\r\n"}};
    ASSERT_EQ(saveFileSet(folder.path(), alone), std::nullopt);
    EXPECT_EQ(letGo(), std::vector<std::string>{});
    EXPECT_EQ(readBytes(folder.path() / Report), "rättad\r\n");
}

// A file's bytes are made once the files before it are written in full to their temporary
// files (which only POSIX lets another handle read while they are open).
TEST(FileSet, MakesAFilesBytesOnceTheFilesBeforeItAreWrittenInFull) {
    TestFolder folder;
    std::vector<std::map<std::string, std::string>> writtenAtMaking;
    const auto fault = saveMade(folder.path(), [&](std::size_t) {
        std::map<std::string, std::string>& written = writtenAtMaking.emplace_back();
        for (const std::string& entry : namesIn(folder.path())) {
            const std::string bytes = readBytes(folder.path() / entry);
            if (readTemporaryName(entry) && !bytes.empty())
                written[entry.substr(1, entry.find(".txt.") + 3)] = bytes;
        }
    });
    ASSERT_EQ(fault, std::nullopt);
    ASSERT_EQ(writtenAtMaking.size(), MadeNames.size());
    std::map<std::string, std::string> expected;
    for (std::size_t file = 0; file < MadeNames.size(); ++file) {
        EXPECT_EQ(writtenAtMaking[file], expected)
            << "when the bytes of " << MadeNames[file] << " were made";
        expected[MadeNames[file]] = madeBytes(file);
    }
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
    LoadedRowTable loaded;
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

// What a save killed on its way leaves: its commit record, with or without the closing line,
// and temporary files, some perhaps already renamed. The next action finishes a committed set
// or removes an uncommitted one's files before it reads or writes anything.
enum class Left {
    CommittedNoneRenamed,
    CommittedRowsRenamed,
    Uncommitted,
    Damaged,
    UncommittedBesideALinksTarget,
    CommittedBesideALinksTarget,
    CommittedTemporaryIsALink,
};

struct LeftCase {
    const char* name;
    Left left;
    bool newSet;                   // whether the folder then holds the new set
    const char* refusal = nullptr; // what the reading says instead, the set left as it was
};

void PrintTo(const LeftCase& c, std::ostream* os) { *os << c.name; }

class LeftRecord : public ::testing::TestWithParam<LeftCase> {
protected:
    void SetUp() override {
        writeBytes(at(Rows), OldRows);
        writeBytes(at(Report), "gammal rapport\r\n");
    }

    fs::path at(const std::string& name) const { return folder_.path() / name; }

    static constexpr const char* OldRows = "1\r\n2222222222222\r\n";
    static constexpr const char* NewRows = "1\r\n1111111111111\r\n";
    TestFolder folder_;
    TestFolder elsewhere_;
};

TEST_P(LeftRecord, IsFinishedOrUndoneBeforeTheRowsAreRead) {
    const LeftCase& c = GetParam();
    const bool linked = c.left == Left::UncommittedBesideALinksTarget ||
                        c.left == Left::CommittedBesideALinksTarget;
    const fs::path reportTarget = linked ? elsewhere_.path() / "riktig.txt" : at(Report);
    if (linked) {
        fs::rename(at(Report), reportTarget);
        fs::create_symlink(reportTarget, at(Report));
    }
    const std::vector<test::LeftEntry> entries{
        {Rows, folder_.path(), Rows, 0},
        {Report, reportTarget.parent_path(), linked ? "riktig.txt" : Report, 1}};
    const std::string rowsTemporary = test::leftTemporary(entries[0]);
    const std::string reportTemporary = test::leftTemporary(entries[1]);
    if (c.left == Left::CommittedTemporaryIsALink) {
        writeBytes(elsewhere_.path() / "annat.txt", "någon annans");
        fs::create_symlink(elsewhere_.path() / "annat.txt", at(rowsTemporary));
    } else if (c.left != Left::CommittedRowsRenamed) {
        writeBytes(at(rowsTemporary), NewRows);
    } else {
        fs::remove(at(Rows));
        writeBytes(at(Rows), NewRows);
    }
    writeBytes(reportTarget.parent_path() / reportTemporary, "ny rapport\r\n");
    const bool committed = c.left != Left::Uncommitted && c.left != Left::Damaged &&
                           c.left != Left::UncommittedBesideALinksTarget;
    std::string record =
        test::leftRecord(folder_.path(), entries, committed || c.left == Left::Damaged);
    if (c.left == Left::Damaged)
        record[record.size() - 3] ^= 1;
    writeBytes(at(std::string(CommitRecordName)), record);

    LoadedRowTable loaded;
    const RowsReading reading = readRowsFile(folder_.path(), loaded);
    if (c.refusal) {
        // A record never makes the program move what is not its own plain file, nor finish
        // a set without one of its files.
        ASSERT_TRUE(reading.Fault);
        EXPECT_EQ(reading.Fault->Message, c.refusal);
        EXPECT_EQ(readBytes(at(Rows)), OldRows);
        EXPECT_EQ(readBytes(elsewhere_.path() / "annat.txt"), "någon annans");
        EXPECT_EQ(namesIn(folder_.path()),
                  (std::set<std::string>{Rows, Report, rowsTemporary, reportTemporary,
                                         std::string(CommitRecordName)}));
        return;
    }
    ASSERT_FALSE(reading.Fault) << reading.Fault->Message;
    EXPECT_EQ(loaded[0], c.newSet ? "1111111111111" : "2222222222222");
    EXPECT_EQ(readBytes(reportTarget), c.newSet ? "ny rapport\r\n" : "gammal rapport\r\n");
    const bool linkStays = c.left == Left::CommittedTemporaryIsALink;
    const std::set<std::string> here = linkStays
                                           ? std::set<std::string>{Rows, Report, rowsTemporary}
                                           : std::set<std::string>{Rows, Report};
    const std::set<std::string> there = linked      ? std::set<std::string>{"riktig.txt"}
                                        : linkStays ? std::set<std::string>{"annat.txt"}
                                                    : std::set<std::string>{};
    EXPECT_EQ(namesIn(folder_.path()), here);
    EXPECT_EQ(namesIn(elsewhere_.path()), there);
    EXPECT_EQ(readBytes(elsewhere_.path() / "annat.txt"), linkStays ? "någon annans" : "");
    if (linked) {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(at(Report))));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kills, LeftRecord,
    ::testing::Values(
        LeftCase{"CommittedNoneRenamed", Left::CommittedNoneRenamed, true},
        LeftCase{"CommittedRowsRenamed", Left::CommittedRowsRenamed, true},
        LeftCase{"Uncommitted", Left::Uncommitted, false},
        LeftCase{"DamagedChecksum", Left::Damaged, false},
        LeftCase{"UncommittedBesideALinksTarget", Left::UncommittedBesideALinksTarget, false},
        LeftCase{"CommittedBesideALinksTarget", Left::CommittedBesideALinksTarget, true},
        // Nothing of the old set was replaced yet: it stands whole, by proof, and the new set's
        // remaining file goes; what is not the program's own stays where it was.
        LeftCase{"CommittedTemporaryIsALink", Left::CommittedTemporaryIsALink, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A committed set that cannot be finished (its target made append-only meanwhile) keeps its
// record and its temporary file, and nothing reads or writes in the folder until it is; once
// the cause is gone the next action finishes it. Another user's record is never acted on.
TEST(LeftRecord, ThatCannotBeFinishedStopsEveryActionUntilItCan) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make a file append-only and to be another user";
    TestFolder folder;
    const fs::path rows = folder.path() / Rows;
    writeBytes(rows, "1\r\n2222222222222\r\n");
    const std::vector<test::LeftEntry> entries{{Rows, folder.path(), Rows, 0}};
    const std::string temporary = test::leftTemporary(entries[0]);
    writeBytes(folder.path() / temporary, "1\r\n1111111111111\r\n");
    const fs::path record = folder.path() / std::string(CommitRecordName);
    writeBytes(record, test::leftRecord(folder.path(), entries, true));
    auto setFlags = [&rows](int flags) { return test::setFileFlags(rows, flags); };
    ASSERT_TRUE(setFlags(FS_APPEND_FL));

    LoadedRowTable loaded;
    const RowsReading refused = readRowsFile(folder.path(), loaded);
    const auto saveRefused = saveTwo(folder.path());
    ASSERT_TRUE(setFlags(0));
    ASSERT_TRUE(refused.Fault);
    EXPECT_EQ(refused.Fault->Kind, FileFaultKind::EarlierSaveUnfinished);
    EXPECT_EQ(refused.Fault->Message,
              "Den förra sparningen är inte klar: filen Quorbel_ratta.txt kunde inte ersättas: "
              "filen eller mappen får bara utökas, inte ersättas. Åtgärda felet och försök igen; "
              "till dess rättas inga rader.");
    ASSERT_TRUE(saveRefused);
    EXPECT_EQ(saveRefused->Message, refused.Fault->Message);
    EXPECT_EQ(namesIn(folder.path()),
              (std::set<std::string>{Rows, temporary, std::string(CommitRecordName)}));

    // Another user's record stays as it is, and so does everything it names.
    ASSERT_EQ(::chown(record.c_str(), 4242, 4242), 0);
    const RowsReading foreign = readRowsFile(folder.path(), loaded);
    ASSERT_TRUE(foreign.Fault);
    EXPECT_EQ(foreign.Fault->Message,
              "Mappen har en sparning som inte är klar och som tillhör en annan användare (4242; "
              "filen .Quorbel_sparning). Låt den användaren göra en ny uträkning här, eller ta "
              "bort filen; till dess rättas inga rader.");
    EXPECT_EQ(readBytes(rows), "1\r\n2222222222222\r\n");

    ASSERT_EQ(::chown(record.c_str(), 0, 0), 0);
    const RowsReading finished = readRowsFile(folder.path(), loaded);
    ASSERT_FALSE(finished.Fault) << finished.Fault->Message;
    EXPECT_EQ(loaded[0], "1111111111111");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{Rows});
}

} // namespace
} // namespace quorbel
