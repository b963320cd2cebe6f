#include "files/TextFile.h"
#include "files/RunReport.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using test::namesIn;
using test::readBytes;
using test::TestFolder;
using test::writeBytes;

struct ConversionCase {
    const char* name;
    std::string utf8;
    std::string bytes;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class Windows1252 : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Windows1252, GivesOneBytePerCharacter) {
    EXPECT_EQ(toWindows1252(GetParam().utf8), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Windows1252,
    ::testing::Values(ConversionCase{"AsciiUnchanged", "Rad 1 , X\r\n", "Rad 1 , X\r\n"},
                      ConversionCase{"SwedishLetters", "åäöÅÄÖ", "\xE5\xE4\xF6\xC5\xC4\xD6"},
                      ConversionCase{"InsideAWord", "Låsta ändrade från",
                                     "L\xE5sta \xE4ndrade fr\xE5n"},
                      ConversionCase{"LatinOneTop", "\u00A0\u00FF", "\xA0\xFF"},
                      ConversionCase{"EuroAndQuotes", "€„”‰Ÿ", "\x80\x84\x94\x89\x9F"},
                      ConversionCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

class Outside1252 : public ::testing::TestWithParam<std::pair<const char*, std::string>> {};

TEST_P(Outside1252, IsAFaultNotAQuestionMark) {
    EXPECT_THROW(toWindows1252(GetParam().second), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Texts, Outside1252,
                         ::testing::Values(std::pair{"CheckMark", std::string("klar ✓")},
                                           std::pair{"ControlCharacterU0081",
                                                     std::string("\u0081")},
                                           std::pair{"Emoji", std::string("\U0001F600")},
                                           std::pair{"LoneLatinOneByte", std::string("fr\xE5n")},
                                           std::pair{"TruncatedSequence", std::string("\xC3")},
                                           std::pair{"OverlongSlash", std::string("\xC0\xAF")}),
                         [](const auto& info) { return std::string(info.param.first); });

TEST(Windows1252, HoldsEveryTextOfTheReport) {
    for (std::string_view text : RunReportTexts)
        EXPECT_NO_THROW(toWindows1252(text)) << text;
}

TEST(WriteFileSafely, WritesExactlyTheBytesAndLeavesNoOtherFile) {
    TestFolder folder;
    const std::string bytes = std::string("rad\r\n\0\xE5\r\n", 8);
    ASSERT_EQ(writeFileSafely(folder.path(), "ut.txt", bytes), std::nullopt);
    EXPECT_EQ(readBytes(folder.path() / "ut.txt"), bytes);
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"ut.txt"});
}

TEST(WriteFileSafely, ReplacesALongerFileCompletely) {
    TestFolder folder;
    writeBytes(folder.path() / "ut.txt", std::string(10000, 'a'));
    ASSERT_EQ(writeFileSafely(folder.path(), "ut.txt", "kort\r\n"), std::nullopt);
    EXPECT_EQ(readBytes(folder.path() / "ut.txt"), "kort\r\n");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"ut.txt"});
}

TEST(WriteFileSafely, NameTakenByAFolderKeepsItAndLeavesNoTemporaryFile) {
    TestFolder folder;
    fs::create_directory(folder.path() / "ut.txt");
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
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

TEST(WriteFileSafely, FolderThatIsAFileIsNamedAndTheFileKept) {
    TestFolder folder;
    writeBytes(folder.path() / "mapp", "en fil");
    auto fault = writeFileSafely(folder.path() / "mapp", "ut.txt", "ny\r\n");
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Message, "Kunde inte skriva filen ut.txt: mappen finns inte.");
    EXPECT_EQ(readBytes(folder.path() / "mapp"), "en fil");
}

} // namespace
} // namespace quorbel
