// What only POSIX systems have: errno's numbers and the C library's own texts for them,
// symbolic links, and a limit on a path's length that the working folder's path may pass.
#include "files/RowsFile.h"
#include "model/WindowTables.h"
#include "saving/FileSet.h"
#include "saving/FileSystem.h"

#include "PlatformCauses.h"
#include "TestFolder.h"
#include "TwoFileSet.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>
#include <map>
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

// A file's bytes are made once the files before it are written in full to their temporary
// files (which only POSIX lets another handle read while they are open).
TEST(FileSet, MakesAFilesBytesOnceTheFilesBeforeItAreWrittenInFull) {
    TestFolder folder;
    std::vector<std::map<std::string, std::string>> writtenAtMaking;
    const auto fault = saveMade(folder.path(), [&](std::size_t) {
        std::map<std::string, std::string>& written = writtenAtMaking.emplace_back();
        for (const std::string& entry : namesIn(folder.path())) {
            const std::string bytes = readBytes(folder.path() / entry);
            if (isTemporaryName(entry) && !bytes.empty())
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

} // namespace
} // namespace quorbel
