/*
 * Checks how the rows file is written and read back, with round trips through a temporary folder,
 * a table of small texts, the limits on count and size, and generated texts. A text starts with a
 * count field, and the fields after it go to the slots from 0 upwards. Readings fill a
 * LoadedRowTable and return a RowsReading, whose Fault is checked before the slots are compared.
 * Several tests read into one table again and again, because what a reading leaves untouched is
 * part of what they check. For generated texts, fieldsByTheRules works out the expected fields on
 * its own, and every path from pathsHere must agree with it.
 */
#include "files/RowsFile.h"
#include "files/TextFile.h"
#include "model/WindowTables.h"

#include "FastPaths.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string_view>

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using test::namesIn;
using test::readBytes;
using test::TestFolder;
using test::writeBytes;

// Fills slots from 0 in the order of the list and leaves the later ones as the table's constructor
// set them. The list must not be longer than the table, since the slot number is not checked here.
RowSignTable slotsWith(std::initializer_list<std::string_view> rows) {
    RowSignTable slots;
    int slot = 0;
    for (std::string_view row : rows)
        slots[slot++].assign(row);
    return slots;
}

// Every slot holds "earlier", as an older reading would have left them.
LoadedRowTable earlierReading() {
    // The word has seven letters and none of them is 1, X or 2, so a slot that a later reading
    // fills with a row of signs cannot be mistaken for an untouched one.
    LoadedRowTable loaded;
    loaded.assign(std::vector<std::string>(RowSlotCount, "earlier"));
    return loaded;
}

// Distinct 13-letter rows: row i spells i in base 3 with the letters 1, X and 2.
std::string distinctRow(int i) {
    // The row starts as all 1s, which are the zeros of base 3, and the loop fills in digits from
    // the right until i runs out. For i = 5 the last letter is "1X2"[2] = 2, then i = 1 gives X,
    // so the row is 11111111111X2. With 13 letters, rows stay distinct for i from 0 up to 3^13 - 1
    // = 1594322; beyond that the highest digits would be dropped and rows would repeat.
    std::string row(MatchCount, '1');
    for (int match = MatchCount - 1; match >= 0 && i > 0; --match, i /= 3)
        row[match] = "1X2"[i % 3];
    return row;
}

// The second argument is the number of the last slot to write, not a count: 2 writes slots 0 to 2
// under the count 3, and 0 still writes one row. The filled slots after the last one must not show
// up in the text.
TEST(RowsFileContent, IsTheCountThenOneLinePerRow) {
    auto rows = slotsWith({"1X21X211X2X12", "2X11X211X2X12", "1X21X2X1X2X12"});
    EXPECT_EQ(rowsFileContent(rows, 2), "3\r\n1X21X211X2X12\r\n2X11X211X2X12\r\n1X21X2X1X2X12\r\n");
    EXPECT_EQ(rowsFileContent(rows, 0), "1\r\n1X21X211X2X12\r\n");
}

// Writes 500 rows, reads them into the same WindowTables, then saves two rows over them. The
// numbers i * 7 + 3 run from 3 to 3496, so no two rows are alike and a row in the wrong slot fails
// the comparison.
TEST(RowsFile, ReadsBackWhatWasWrittenAndAShorterRunReplacesIt) {
    TestFolder folder;
    auto tables = std::make_unique<WindowTables>();
    for (int i = 0; i < 500; ++i)
        tables->RowSignTexts[i].assign(distinctRow(i * 7 + 3));
    ASSERT_EQ(
        writeFileSafely(folder.path(), RowsFileName, rowsFileContent(tables->RowSignTexts, 499)),
        std::nullopt);
    // The rows are read into LoadedRows while RowSignTexts keeps what was written, so the loop
    // below compares two separate tables.
    RowsReading reading = readRowsFile(folder.path(), tables->LoadedRows);
    ASSERT_FALSE(reading.Fault);
    ASSERT_EQ(reading.RowCount, 500);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(tables->LoadedRows[i], tables->RowSignTexts[i].text()) << i;

    auto second = slotsWith({"XXXXXXXXXXXXX", "2222222222222"});
    ASSERT_EQ(writeFileSafely(folder.path(), RowsFileName, rowsFileContent(second, 1)),
              std::nullopt);
    // Comparing the whole file shows that nothing of the 500 longer rows remains after the two new
    // ones, and the folder listing shows that saving left no second file behind.
    EXPECT_EQ(readBytes(folder.path() / RowsFileName), "2\r\nXXXXXXXXXXXXX\r\n2222222222222\r\n");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{std::string(RowsFileName)});
    reading = readRowsFile(folder.path(), tables->LoadedRows);
    EXPECT_EQ(reading.RowCount, 2);
    EXPECT_EQ(tables->LoadedRows[0], "XXXXXXXXXXXXX");
    EXPECT_EQ(tables->LoadedRows[1], "2222222222222");
}

// One text for the reader with the outcome it must give. When fault is set, rows stays empty and
// the test compares the message and a row count of 0 instead.
struct ReadCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows; // the rows read, in order
    const char* fault = nullptr;   // the message, when the reading fails
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadRowsText : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadRowsText, FollowsTheFieldRules) {
    const ReadCase& c = GetParam();
    LoadedRowTable loaded = earlierReading();
    // Taken before the reading, because afterwards there would be nothing to compare with. Rows go
    // to slots 0 to n - 1, so for a case with two rows this is the place of slot 2.
    const TextPlace after = loaded.Places[static_cast<int>(c.rows.size())];
    RowsReading reading = readRowsText(c.bytes, loaded);
    if (c.fault) {
        ASSERT_TRUE(reading.Fault);
        EXPECT_EQ(reading.Fault->Message, c.fault);
        EXPECT_EQ(reading.RowCount, 0);
        return;
    }
    ASSERT_FALSE(reading.Fault) << reading.Fault->Message;
    // Has to stop the test on a mismatch: the loop below looks up as many slots as the case
    // expects, and slots past the rows read belong to the older reading.
    ASSERT_EQ(reading.RowCount, static_cast<int>(c.rows.size()));
    for (std::size_t i = 0; i < c.rows.size(); ++i)
        EXPECT_EQ(loaded[i], c.rows[i]) << "slot " << i;
    // The slot after the rows is not written: it still tells where the older reading's lay.
    const TextPlace now = loaded.Places[static_cast<int>(c.rows.size())];
    EXPECT_EQ(now.Start, after.Start);
    EXPECT_EQ(now.Length, after.Length);
}

// The three rows are nearly alike: B differs from A in the first and third letters, C from A in
// the seventh. A swapped or repeated row therefore still fails, and so does one with a single
// wrong letter.
const std::string A = "1X21X211X2X12";
const std::string B = "2X11X211X2X12";
const std::string C = "1X21X2X1X2X12";
// A run never writes a file without rows: such a file is damaged or made by hand.
const char* const NoRows = "Filen Quorbel_ratta.txt innehåller inga rader: den är skadad eller "
                           "ändrad för hand. Skapa nya rader med Starta uträkning.";

// The count is cut to its whole part, so 2.9 reads two rows and leaves the third line alone, while
// 0.9 becomes 0 and is refused. An unclosed quote swallows line ends: in
// IncompleteAfterAnUnclosedQuote both lines become one field, hence 1 row out of 2. The TooLong
// cases climb from one above the limit, past 32 bits, to 1e20, which no 64-bit integer holds, and
// 1e999, which no double holds. Case names become part of the test names, so they must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadRowsText,
    ::testing::Values(
        ReadCase{"AsWritten", "3\r\n" + A + "\r\n" + B + "\r\n" + C + "\r\n", {A, B, C}},
        ReadCase{"CountZero", "0\r\n" + A + "\r\n", {}, NoRows},
        ReadCase{"CountNotANumber", "tre\r\n" + A + "\r\n", {}, NoRows},
        ReadCase{"CountNegative", "-2\r\n" + A + "\r\n" + B + "\r\n", {}, NoRows},
        ReadCase{"CountBelowOne", "0.9\r\n" + A + "\r\n", {}, NoRows},
        ReadCase{"EmptyFile", "", {}, NoRows}, ReadCase{"OnlyBlanks", "   ", {}, NoRows},
        ReadCase{"CountWholePartOnly", "2.9\r\n" + A + "\r\n" + B + "\r\n" + C + "\r\n", {A, B}},
        ReadCase{"CountWithExponent", "2e0\r\n" + A + "\r\n" + B + "\r\n", {A, B}},
        ReadCase{"CountFollowedByWords", "1 rad\r\n" + A + "\r\n", {A}},
        ReadCase{"ExtraLinesIgnored", "1\r\n" + A + "\r\n" + B + "\r\nskräp\r\n", {A}},
        ReadCase{"LineFeedsOnly", "2\n" + A + "\n" + B + "\n", {A, B}},
        ReadCase{"CarriageReturnsOnly", "2\r" + A + "\r" + B + "\r", {A, B}},
        ReadCase{"MixedLineEnds", "3\n" + A + "\r" + B + "\r\n" + C, {A, B, C}},
        ReadCase{"NoLastLineEnd", "1\r\n" + A, {A}},
        ReadCase{"BlanksBeforeFieldsSkipped", "  2\r\n   " + A + "\r\n " + B + "\r\n", {A, B}},
        ReadCase{"BlanksAfterAFieldKept", "1\r\n" + A + "  \r\n", {A + "  "}},
        ReadCase{"CommaSplitsALine", "3\r\n" + A + "," + B + "\r\n" + C + "\r\n", {A, B, C}},
        ReadCase{"EmptyLineIsAnEmptyRow", "2\r\n\r\n" + A + "\r\n", {"", A}},
        ReadCase{"QuotedFieldThenRestSkipped", "2\r\n\"" + A + "\" rest, " + B + "\r\n", {A, B}},
        ReadCase{"QuotedFieldRunsOverLineEnds", "1\r\n\"1X2\r\n1X2\"\r\n", {"1X2\r\n1X2"}},
        ReadCase{"QuotedCount", "\"2\"\r\n" + A + "\r\n" + B + "\r\n", {A, B}},
        ReadCase{"UnclosedQuoteRunsToTheEnd", "1\r\n\"" + A, {A}},
        ReadCase{"Incomplete",
                 "3\r\n" + A + "\r\n" + B + "\r\n",
                 {},
                 "Filen Quorbel_ratta.txt är ofullständig: den anger 3 rader men innehåller bara "
                 "2."},
        ReadCase{"IncompleteOneRow",
                 "1\r\n",
                 {},
                 "Filen Quorbel_ratta.txt är ofullständig: den anger 1 rad men innehåller bara 0."},
        ReadCase{"IncompleteAfterAnUnclosedQuote",
                 "2\r\n\"" + A + "\r\n" + B + "\r\n",
                 {},
                 "Filen Quorbel_ratta.txt är ofullständig: den anger 2 rader men innehåller bara "
                 "1."},
        ReadCase{"IncompleteTrailingBlanksAreNoRow",
                 "2\r\n" + A + "\r\n   ",
                 {},
                 "Filen Quorbel_ratta.txt är ofullständig: den anger 2 rader men innehåller bara "
                 "1."},
        ReadCase{"IncompleteFractionalCount",
                 "5.5\r\n",
                 {},
                 "Filen Quorbel_ratta.txt är ofullständig: den anger 5 rader men innehåller bara "
                 "0."},
        ReadCase{"TooLong",
                 "10002\r\n" + A + "\r\n",
                 {},
                 "Filen Quorbel_ratta.txt anger 10002 rader, men högst 10001 rader kan läsas."},
        ReadCase{"TooLongByFar",
                 "20000000000\r\n",
                 {},
                 "Filen Quorbel_ratta.txt anger 20000000000 rader, men högst 10001 rader kan "
                 "läsas."},
        ReadCase{"TooLongBeyondExactDigits",
                 "1e20\r\n",
                 {},
                 "Filen Quorbel_ratta.txt anger ett för stort antal rader, men högst 10001 rader "
                 "kan läsas."},
        ReadCase{"TooLongBeyondDoubles",
                 "1e999\r\n",
                 {},
                 "Filen Quorbel_ratta.txt anger ett för stort antal rader, men högst 10001 rader "
                 "kan läsas."}),
    [](const auto& info) { return std::string(info.param.name); });

// The text really holds the 10002 rows it promises, one more than there are slots. The refusal can
// thus come only from the count, and it must come before the first slot is written, or the older
// reading would be half overwritten.
TEST(ReadRowsText, TooLongTouchesNoSlot) {
    LoadedRowTable loaded = earlierReading();
    std::string bytes = "10002\r\n";
    for (int i = 0; i < 10002; ++i)
        bytes += distinctRow(i) + "\r\n";
    RowsReading reading = readRowsText(bytes, loaded);
    ASSERT_TRUE(reading.Fault);
    EXPECT_EQ(reading.Fault->Kind, FileFaultKind::RowsFileTooLong);
    for (int slot = 0; slot < RowSlotCount; ++slot)
        ASSERT_EQ(loaded[slot], "earlier") << slot;
}

// The largest count that is accepted, one below the refused 10002. Checking the first and last
// slots catches a reader that is off by one at either end.
TEST(ReadRowsText, FillsEverySlotAtTheCapacity) {
    LoadedRowTable loaded;
    std::string bytes = "10001\r\n";
    for (int i = 0; i < RowSlotCount; ++i)
        bytes += distinctRow(i) + "\r\n";
    RowsReading reading = readRowsText(bytes, loaded);
    ASSERT_FALSE(reading.Fault);
    EXPECT_EQ(reading.RowCount, RowSlotCount);
    EXPECT_EQ(loaded[0], distinctRow(0));
    EXPECT_EQ(loaded[RowSlotCount - 1], distinctRow(RowSlotCount - 1));
}

// Covers both a folder without the file and a folder that does not exist. The two must give the
// same fault and message, so the user gets the same advice either way.
TEST(ReadRowsFile, MissingFileSaysWhatToDo) {
    TestFolder folder;
    LoadedRowTable loaded;
    for (const fs::path& where : {folder.path(), folder.path() / "saknas"}) {
        RowsReading reading = readRowsFile(where, loaded);
        ASSERT_TRUE(reading.Fault);
        EXPECT_EQ(reading.Fault->Kind, FileFaultKind::RowsFileMissing);
        EXPECT_EQ(reading.Fault->Message, "Hittar inte filen Quorbel_ratta.txt i arbetsmappen. "
                                          "Skapa rader med Starta uträkning först.");
        EXPECT_EQ(reading.RowCount, 0);
    }
}

// A folder with the file's name must be reported as unreadable and not as missing, since the
// advice to create rows first would not help while the name is taken.
TEST(ReadRowsFile, NameTakenByAFolderCannotBeRead) {
    TestFolder folder;
    fs::create_directory(folder.path() / RowsFileName);
    LoadedRowTable loaded;
    RowsReading reading = readRowsFile(folder.path(), loaded);
    ASSERT_TRUE(reading.Fault);
    EXPECT_EQ(reading.Fault->Kind, FileFaultKind::RowsFileUnreadable);
    EXPECT_EQ(reading.Fault->Message,
              "Kan inte läsa filen Quorbel_ratta.txt: det finns en mapp med det namnet.");
}

// The reader looks at the first megabyte only: rows that fit are read whatever follows them,
// rows that run past it are refused rather than read cut short.
TEST(ReadRowsFile, LooksAtTheFirstMegabyteOnly) {
    TestFolder folder;
    LoadedRowTable loaded;
    std::string tail(3 * RowsFileReadLimit, 'X');
    // The count and the two rows take 3 + 15 + 15 = 33 bytes, far inside the limit. The tail is
    // three times the limit and has no line end, so the reader must stop at the count without
    // needing the end of the file.
    writeBytes(folder.path() / RowsFileName, "2\r\n" + A + "\r\n" + B + "\r\n" + tail);
    RowsReading reading = readRowsFile(folder.path(), loaded);
    ASSERT_FALSE(reading.Fault) << reading.Fault->Message;
    EXPECT_EQ(reading.RowCount, 2);
    EXPECT_EQ(loaded[1], B);

    // Rows padded with blanks, as an editor might leave them: 10000 of them need 1.4 MB.
    std::string padded = "10000\r\n";
    // Each line takes 130 + 13 + 2 = 145 bytes, so the first megabyte ends after some 7000 of the
    // 10000 rows. The fault must be RowsFileTooLarge and not RowsFileIncomplete, because the rows
    // are in the file, only too far into it.
    for (int i = 0; i < MaxRowCount; ++i)
        padded += std::string(130, ' ') + distinctRow(i) + "\r\n";
    writeBytes(folder.path() / RowsFileName, padded);
    reading = readRowsFile(folder.path(), loaded);
    ASSERT_TRUE(reading.Fault);
    EXPECT_EQ(reading.Fault->Kind, FileFaultKind::RowsFileTooLarge);
    EXPECT_EQ(reading.Fault->Message, "Filen Quorbel_ratta.txt är för stor: raderna den anger "
                                      "måste rymmas i filens första megabyte.");
    EXPECT_EQ(reading.RowCount, 0);
}

// Readings of larger and smaller files one after the other, with a refused file between them:
// each holds exactly the file's bytes and rows, and a refused file leaves the last good rows.
TEST(ReadRowsFile, EachReadingHoldsItsOwnFileWhateverEarlierReadingsLeft) {
    TestFolder folder;
    LoadedRowTable loaded;
    // Builds a file of count rows, numbered from first, under a matching count line. With
    // lastLineEnd false the text stops right after the last letter, so the final row is ended by
    // the end of the file.
    auto fileOf = [](int count, int first, bool lastLineEnd) {
        std::string bytes = std::to_string(count) + "\r\n";
        for (int i = 0; i < count; ++i)
            bytes += distinctRow(first + i) + (i + 1 < count || lastLineEnd ? "\r\n" : "");
        return bytes;
    };
    struct Reading {
        int Count;
        int First;
        bool LastLineEnd;
    };
    // What the last accepted reading held. Both start at 0, so the check after the first refused
    // file has no rows to compare.
    int readCount = 0;
    int readFirst = 0;
    for (const Reading& next :
         {Reading{MaxRowCount, 0, true}, Reading{3, 100, true}, Reading{700, 5000, false},
          Reading{1, 42, false}, Reading{MaxRowCount, 9, true}, Reading{2, 7, true}}) {
        // A refused file between any two readings.
        writeBytes(folder.path() / RowsFileName, "10002\r\n" + fileOf(3, 0, true));
        ASSERT_EQ(readRowsFile(folder.path(), loaded).Fault->Kind, FileFaultKind::RowsFileTooLong);
        for (int i = 0; i < readCount; ++i)
            ASSERT_EQ(loaded[i], distinctRow(readFirst + i)) << i;

        const std::string bytes = fileOf(next.Count, next.First, next.LastLineEnd);
        writeBytes(folder.path() / RowsFileName, bytes);
        const RowsReading reading = readRowsFile(folder.path(), loaded);
        ASSERT_FALSE(reading.Fault) << reading.Fault->Message;
        ASSERT_EQ(reading.RowCount, next.Count);
        // The files go from 10000 rows down to 3, up to 700, down to 1 and so on. Comparing all
        // the bytes catches the tail of a longer earlier file left behind a shorter one, which the
        // rows alone would not reveal.
        EXPECT_EQ(loaded.Bytes, bytes);
        for (int i = 0; i < next.Count; ++i)
            ASSERT_EQ(loaded[i], distinctRow(next.First + i)) << i;
        readCount = next.Count;
        readFirst = next.First;
    }
}

TEST(ReadRowsFile, ReadsAFileEditedElsewhere) {
    TestFolder folder;
    writeBytes(folder.path() / RowsFileName, "2\n" + A + "\n" + B + "\nslut\n");
    LoadedRowTable loaded;
    RowsReading reading = readRowsFile(folder.path(), loaded);
    ASSERT_FALSE(reading.Fault);
    EXPECT_EQ(reading.RowCount, 2);
    EXPECT_EQ(loaded[0], A);
    EXPECT_EQ(loaded[1], B);
}

// The field rules written out one byte at a time, as the reader has always applied them.
std::vector<std::string> fieldsByTheRules(std::string_view bytes) {
    // Serves as the yardstick for the generated texts, so it should stay simple and share no code
    // with the reader. For the bytes "1X" z, followed by an empty line and 2, it gives three
    // fields: 1X without its quotes, an empty one, and 2; the z after the closing quote is
    // dropped.
    std::vector<std::string> fields;
    std::size_t at = 0;
    auto isEnd = [](char c) { return c == ',' || c == '\r' || c == '\n'; };
    // Steps over one field end, with a carriage return and the line feed after it counted as one.
    // A line feed followed by a carriage return counts as two and leaves an empty field between
    // them. At the end of the bytes it does nothing.
    auto takeEnd = [&] {
        if (at < bytes.size() && bytes[at++] == '\r' && at < bytes.size() && bytes[at] == '\n')
            ++at;
    };
    while (true) {
        while (at < bytes.size() && bytes[at] == ' ')
            ++at;
        // Nothing but blanks remained, so no field is added: a text ending in a line end has no
        // empty last row. The test must be >= and not ==, because an unclosed quote leaves at one
        // past the size.
        if (at >= bytes.size())
            return fields;
        std::string field;
        if (bytes[at] == '"') {
            for (++at; at < bytes.size() && bytes[at] != '"'; ++at)
                field += bytes[at];
            // The first ++at steps over the closing quote, and the rest up to the next field end
            // is skipped without being kept.
            for (++at; at < bytes.size() && !isEnd(bytes[at]); ++at) {
            }
        } else {
            for (; at < bytes.size() && !isEnd(bytes[at]); ++at)
                field += bytes[at];
        }
        takeEnd();
        fields.push_back(field);
    }
}

// Hand-edited files of every shape: rows of signs as the program writes them beside lines with
// blanks, quotes, commas, other line ends, bytes above ASCII and NUL, of every length around
// the 13 signs and the eight bytes the reader looks at at once.
void readsAnyBytesByTheFieldRules(FastPath path) {
    // The length is given because the last byte is a NUL; without it the string would end there
    // and NUL would never be tried.
    const std::string alphabet("1X2x ,\"\r\n-\x7f\x80\xf6\0", 14);
    const std::vector<std::string> lineEnds = {"\r\n", "\n", "\r", ",", ""};
    // The fixed seed makes a failure repeatable, and since the generator starts anew in each call,
    // every path reads the same files.
    std::mt19937 random(31);
    LoadedRowTable loaded;
    for (int file = 0; file < 3000; ++file) {
        std::string body;
        const int lines = std::uniform_int_distribution<int>(0, 12)(random);
        for (int line = 0; line < lines; ++line) {
            std::string text = distinctRow(std::uniform_int_distribution<int>(0, 1000)(random));
            // About half of the lines keep their 13 signs; the others become 0 to 20 bytes drawn
            // from the alphabet. The empty string among the line ends joins a line to the next
            // one, which gives fields longer than either.
            if (random() % 2 != 0) {
                text.resize(std::uniform_int_distribution<std::size_t>(0, 20)(random));
                for (char& c : text)
                    c = alphabet[random() % alphabet.size()];
            }
            body += text + lineEnds[random() % lineEnds.size()];
        }
        const std::vector<std::string> expected = fieldsByTheRules(body);
        // Every other file promises one row more than it holds, so the reader looks past its
        // last field.
        const bool oneShort = file % 2 != 0;
        // The count line ends in both a carriage return and a line feed, so a body that starts
        // with a line feed still begins with an empty field. After a lone carriage return that
        // line feed would be taken as part of the count's line end.
        const std::string bytes =
            std::to_string(expected.size() + (oneShort ? 1 : 0)) + "\r\n" + body;
        const RowsReading reading = readRowsText(bytes, loaded, path);
        // Comes before the check for no rows: an empty body in an odd file promises 1 row, so it
        // is incomplete and not empty.
        if (oneShort) {
            ASSERT_TRUE(reading.Fault) << "file " << file;
            EXPECT_EQ(reading.Fault->Kind, FileFaultKind::RowsFileIncomplete) << "file " << file;
            continue;
        }
        // A count of 0 is a file without rows, which the reader refuses.
        if (expected.empty()) {
            ASSERT_TRUE(reading.Fault) << "file " << file;
            EXPECT_EQ(reading.Fault->Kind, FileFaultKind::RowsFileEmpty) << "file " << file;
            continue;
        }
        ASSERT_FALSE(reading.Fault) << "file " << file;
        ASSERT_EQ(reading.RowCount, static_cast<int>(expected.size())) << "file " << file;
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(loaded[i], expected[i]) << "file " << file << ", slot " << i;
    }
}

// The checks live in a void function because a failing ASSERT returns from the function it stands
// in. Here it ends one path and the loop goes on to the next, with the trace naming the path in
// the failure message.
TEST(ReadRowsText, ReadsAnyBytesByTheFieldRules) {
    for (const FastPath path : test::pathsHere()) {
        SCOPED_TRACE(test::pathName(path));
        readsAnyBytesByTheFieldRules(path);
    }
}

// Lines as a run writes them, looked at several at a time, with one line among them changed
// in each way that makes it read as something else: at every position, each change gives the
// fields the rules give, and exactly the unchanged lines before it count as a run's lines.
void readsOneChangedLineByTheFieldRules(FastPath path) {
    struct Change {
        const char* Name;
        std::size_t At; // the byte of the line changed
        char Byte;
    };
    // A line is 15 bytes: signs at 0 to 12, the carriage return at 13 and the line feed at 14. The
    // number of fields may change: CommaLast gives a row of 12 letters and an empty one, while
    // QuoteFirst turns the rest of the text into a single field. NoLineFeed moves its 1 to the
    // front of the next line.
    const Change changes[] = {{"BlankFirst", 0, ' '},        {"QuoteFirst", 0, '"'},
                              {"CommaInside", 6, ','},       {"CommaLast", 12, ','},
                              {"LineFeedInside", 4, '\n'},   {"CarriageReturnLast", 12, '\r'},
                              {"NoCarriageReturn", 13, 'X'}, {"NoLineFeed", 14, '1'},
                              {"ByteAboveAscii", 3, '\xf6'}, {"Nul", 9, '\0'},
                              {"QuoteInside", 5, '"'},       {"BlankInside", 7, ' '}};
    constexpr int Lines = 24;
    LoadedRowTable loaded;
    for (const Change& change : changes) {
        // Moving the change through all 24 lines puts it at every position within a group of lines
        // looked at together, and in the lines left over at the end.
        for (int changed = 0; changed < Lines; ++changed) {
            std::string body;
            for (int line = 0; line < Lines; ++line)
                body += distinctRow(line * 31 + 5) + "\r\n";
            body[static_cast<std::size_t>(changed) * 15 + change.At] = change.Byte;
            const std::vector<std::string> expected = fieldsByTheRules(body);
            const RowsReading reading =
                readRowsText(std::to_string(expected.size()) + "\r\n" + body, loaded, path);
            ASSERT_FALSE(reading.Fault) << change.Name << " " << changed;
            ASSERT_EQ(reading.RowCount, static_cast<int>(expected.size()))
                << change.Name << " " << changed;
            EXPECT_EQ(loaded.LineRows, changed) << change.Name;
            for (std::size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(loaded[static_cast<int>(i)], expected[i])
                    << change.Name << " at line " << changed << ", slot " << i;
        }
    }
}

TEST(ReadRowsText, ReadsOneChangedLineAmongRowLinesByTheFieldRules) {
    for (const FastPath path : test::pathsHere()) {
        SCOPED_TRACE(test::pathName(path));
        readsOneChangedLineByTheFieldRules(path);
    }
}

} // namespace
} // namespace quorbel
