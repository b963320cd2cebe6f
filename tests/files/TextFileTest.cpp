/*
 * Checks that writeFileSafely either puts exactly the given bytes under the name or returns a
 * fault and leaves what was there untouched. The tests list the folder afterwards, so a temporary
 * file left behind would show as an extra name.
 */
#include "files/TextFile.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using test::namesIn;
using test::readBytes;
using test::TestFolder;
using test::writeBytes;

TEST(WriteFileSafely, WritesExactlyTheBytesAndLeavesNoOtherFile) {
    TestFolder folder;
    // The length is given because a string made from the literal alone would stop at the zero
    // byte.
    const std::string bytes = std::string("rad\r\n\0\xE5\r\n", 8);
    ASSERT_EQ(writeFileSafely(folder.path(), "ut.txt", bytes), std::nullopt);
    EXPECT_EQ(readBytes(folder.path() / "ut.txt"), bytes);
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"ut.txt"});
}

TEST(WriteFileSafely, ReplacesALongerFileCompletely) {
    TestFolder folder;
    // Far longer than the new six bytes, so writing over the old file without cutting it would
    // leave a tail of a's.
    writeBytes(folder.path() / "ut.txt", std::string(10000, 'a'));
    ASSERT_EQ(writeFileSafely(folder.path(), "ut.txt", "kort\r\n"), std::nullopt);
    EXPECT_EQ(readBytes(folder.path() / "ut.txt"), "kort\r\n");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"ut.txt"});
}

TEST(WriteFileSafely, NameTakenByAFolderKeepsItAndLeavesNoTemporaryFile) {
    TestFolder folder;
    fs::create_directory(folder.path() / "ut.txt");
    // Content inside the folder and a neighbour beside it show whether a failed write removed or
    // changed anything.
    writeBytes(folder.path() / "ut.txt" / "inuti.txt", "kvar");
    writeBytes(folder.path() / "annan.txt", "gammal");

    auto fault = writeFileSafely(folder.path(), "ut.txt", "ny\r\n");
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Kind, FileFaultKind::WriteFailed);
    EXPECT_EQ(fault->Message, "Kunde inte skriva filen ut.txt: det finns en mapp med det namnet.");
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"annan.txt", "ut.txt"}));
    EXPECT_EQ(namesIn(folder.path() / "ut.txt"), std::set<std::string>{"inuti.txt"});
    EXPECT_EQ(readBytes(folder.path() / "ut.txt" / "inuti.txt"), "kvar");
    EXPECT_EQ(readBytes(folder.path() / "annan.txt"), "gammal");
}

TEST(WriteFileSafely, MissingFolderIsNamedAndNothingIsCreated) {
    TestFolder folder;
    auto fault = writeFileSafely(folder.path() / "saknas", "ut.txt", "ny\r\n");
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Message, "Kunde inte skriva filen ut.txt: mappen finns inte.");
    // The missing folder must not be created on the way to the fault.
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

TEST(WriteFileSafely, FolderThatIsAFileIsNamedAndTheFileKept) {
    TestFolder folder;
    writeBytes(folder.path() / "mapp", "en fil");
    // A plain file where the folder should be gives the same message as a missing folder.
    auto fault = writeFileSafely(folder.path() / "mapp", "ut.txt", "ny\r\n");
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Message, "Kunde inte skriva filen ut.txt: mappen finns inte.");
    EXPECT_EQ(readBytes(folder.path() / "mapp"), "en fil");
}

} // namespace
} // namespace quorbel
