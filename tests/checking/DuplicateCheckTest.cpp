#include "checking/DuplicateCheck.h"
#include "files/RowsFile.h"
#include "model/WindowTables.h"

#include "FastPaths.h"
#include "LoadedRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quorbel {
namespace {

using test::loaded;

// A distinct row text for every number: its 13 base-3 digits as signs.
std::string distinctRow(int number) {
    std::string text(MatchCount, '1');
    for (int match = MatchCount - 1; match >= 0; --match, number /= 3)
        text[match] = "1X2"[number % 3];
    return text;
}

// The straightforward check that the fast one must agree with: every row against every row
// after it, remembering the last row that found an equal one.
int pairwiseDuplicateRow(const std::vector<std::string>& rows, int rowCount) {
    int reported = 0;
    for (int i = 0; i < rowCount; ++i) {
        for (int j = i + 1; j < rowCount; ++j) {
            if (rows[j] == rows[i])
                reported = i + 1;
        }
    }
    return reported;
}

struct DuplicateCase {
    const char* Name;
    int RowCount;
    std::vector<std::pair<int, int>> EqualPositions; // 1-based: the second gets the first's text
    int Reported;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const DuplicateCase& param, std::ostream* out) { *out << param.Name; }

class FindDuplicateRow : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(FindDuplicateRow, ReportsTheLastRowWithAnEqualRowAfterIt) {
    const DuplicateCase& param = GetParam();
    std::vector<std::string> rows(RowSlotCount);
    for (int i = 0; i < RowSlotCount; ++i)
        rows[i] = distinctRow(i);
    for (auto [first, second] : param.EqualPositions)
        rows[second - 1] = rows[first - 1];
    EXPECT_EQ(findDuplicateRow(loaded(rows), param.RowCount), param.Reported);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindDuplicateRow,
    ::testing::Values(DuplicateCase{"NoRows", 0, {}, 0}, DuplicateCase{"OneRow", 1, {}, 0},
                      DuplicateCase{"AllDistinct", 10000, {}, 0},
                      DuplicateCase{"Rows3And7", 10, {{3, 7}}, 3},
                      DuplicateCase{"Rows2And5AndRows4And9", 10, {{2, 5}, {4, 9}}, 4},
                      DuplicateCase{"Rows2And9AndRows4And5", 10, {{2, 9}, {4, 5}}, 4},
                      DuplicateCase{"Rows1And2And3", 10, {{1, 2}, {1, 3}}, 2},
                      DuplicateCase{"FirstAndLastOfAFullFile", 10000, {{1, 10000}}, 1},
                      DuplicateCase{"LastTwoOfAFullFile", 10000, {{9999, 10000}}, 9999},
                      // Slots after the rows keep an older reading's texts; they are no rows.
                      DuplicateCase{"EqualTextOnlyInASlotAfterTheRows", 5, {{2, 6}}, 0}),
    [](const ::testing::TestParamInfo<DuplicateCase>& info) { return info.param.Name; });

// Every row of 13 signs has a place of its own, and a text with any other byte in it has none.
TEST(RowPlace, GivesEveryRowOfSignsItsOwnPlaceAndOtherTextsNone) {
    std::vector<bool> taken(RowPlaceCount);
    for (int number = 0; number < static_cast<int>(RowPlaceCount); ++number) {
        const std::uint32_t place = rowPlace(distinctRow(number).data());
        ASSERT_LT(place, RowPlaceCount) << distinctRow(number);
        ASSERT_FALSE(taken[place]) << distinctRow(number);
        taken[place] = true;
    }
    for (int match = 0; match < MatchCount; ++match) {
        for (int byte = 0; byte < 256; ++byte) {
            std::string text = "1X21X211X2X12";
            text[match] = static_cast<char>(byte);
            if (byte == '1' || byte == 'X' || byte == '2')
                continue;
            ASSERT_EQ(rowPlace(text.data()), RowPlaceCount) << match << " " << byte;
        }
    }
}

// Lines as a run writes them, each form of the check working out their places: rows of
// neighbouring places around every multiple of 3^8, where the last eight signs turn from all
// "2" to all "1" and a half of the row weighed wrongly would make two places meet, are told
// apart; a repeat among them is found wherever it lies; and a line with one byte that is no
// sign, which still reads as a line, is never taken for the rows of signs it is one byte away
// from.
TEST(FindDuplicateRowText, EachFormTellsTheLinesOfARunApartAndFindsTheirRepeats) {
    constexpr int Turn = 6561; // 3^8
    std::vector<std::string> rows;
    for (int turn = Turn; turn + 20 < static_cast<int>(RowPlaceCount); turn += Turn) {
        for (int near = -20; near <= 20; ++near)
            rows.push_back(distinctRow(turn + near));
    }
    const int rowCount = static_cast<int>(rows.size());
    ASSERT_LE(rowCount, MaxRowCount);
    const LoadedRowTable distinct = loaded(rows, rowCount);
    std::vector<std::string> repeated = rows;
    repeated[8191] = repeated[77];
    const LoadedRowTable withRepeat = loaded(repeated, rowCount);
    for (const FastPath path : test::pathsHere()) {
        SCOPED_TRACE(test::pathName(path));
        EXPECT_EQ(findDuplicateRow(distinct, rowCount, path), 0);
        EXPECT_EQ(findDuplicateRow(withRepeat, rowCount, path), 78);
        for (int match = 0; match < MatchCount; ++match) {
            for (int byte = '-'; byte < 0x80; ++byte) {
                if (byte == '1' || byte == 'X' || byte == '2')
                    continue;
                std::string text = "1X21X211X2X12";
                text[match] = static_cast<char>(byte);
                std::vector<std::string> file = {text};
                for (const char sign : {'1', 'X', '2'}) {
                    file.push_back(text);
                    file.back()[match] = sign;
                }
                EXPECT_EQ(findDuplicateRow(loaded(file), 4, path), 0) << match << " " << byte;
                file.push_back(text);
                EXPECT_EQ(findDuplicateRow(loaded(file), 5, path), 1) << match << " " << byte;
            }
        }
    }
}

// The check keeps its set of rows met from one check to the next: each check must find it as
// clear as a new one, after a check that went through every row and after one that stopped at
// a repeat half-way, in each form.
TEST(FindDuplicateRowText, EachCheckStartsFromNoRowMetWhateverTheCheckBeforeIt) {
    std::vector<std::string> rows;
    for (int i = 0; i < MaxRowCount; ++i)
        rows.push_back(distinctRow(i * 157));
    const LoadedRowTable distinct = loaded(rows, MaxRowCount);
    std::vector<std::string> repeated = rows;
    repeated[9000] = repeated[5000]; // the check from the end stops at row 5001
    const LoadedRowTable withRepeat = loaded(repeated, MaxRowCount);
    for (const FastPath path : test::pathsHere()) {
        SCOPED_TRACE(test::pathName(path));
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(findDuplicateRow(distinct, MaxRowCount, path), 0) << round;
            EXPECT_EQ(findDuplicateRow(withRepeat, MaxRowCount, path), 5001) << round;
        }
        // Rows met before are new to the next check, one by one.
        for (const int row : {0, 4999, 5000, 9999}) {
            std::vector<std::string> one{rows[static_cast<std::size_t>(row)],
                                         rows[static_cast<std::size_t>(row)]};
            EXPECT_EQ(findDuplicateRow(loaded(one), 1, path), 0) << row;
            EXPECT_EQ(findDuplicateRow(loaded(one), 2, path), 1) << row;
        }
    }
}

TEST(FindDuplicateRowText, RowsDifferingOnlyInLetterCaseAreDifferent) {
    std::vector<std::string> rows(RowSlotCount);
    rows[0] = "1X21X211X2X12";
    rows[1] = "1x21X211X2X12";
    rows[2] = "1X21X211X2X12 ";
    EXPECT_EQ(findDuplicateRow(loaded(rows), 3), 0);
}

// Hand-edited files: rows of 13 signs beside texts that are not, each kind compared as exact
// text, and the position the one that counts among both kinds.
struct MixedCase {
    const char* Name;
    std::vector<std::string> Rows;
    int Reported;
};

void PrintTo(const MixedCase& param, std::ostream* out) { *out << param.Name; }

class FindDuplicateRowMixed : public ::testing::TestWithParam<MixedCase> {};

TEST_P(FindDuplicateRowMixed, ComparesEveryTextExactly) {
    std::vector<std::string> rows(RowSlotCount);
    const std::vector<std::string>& given = GetParam().Rows;
    std::copy(given.begin(), given.end(), rows.begin());
    const int rowCount = static_cast<int>(given.size());
    for (const FastPath path : test::pathsHere()) {
        EXPECT_EQ(findDuplicateRow(loaded(rows, rowCount), rowCount, path), GetParam().Reported)
            << test::pathName(path);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindDuplicateRowMixed,
    ::testing::Values(
        MixedCase{"AllDifferent",
                  {"1X21X211X2X12", "1x21X211X2X12", "1X21X211X2X1", "", "1X21X211X2X120",
                   "1X21X211X2X1 ", "1X21X211X2X13"},
                  0},
        MixedCase{"ShortTextsRepeatedAmongSigns",
                  {"1X21X211X2X12", "1X2", "222222222222X", "1X2", "1X21X211X2X11"},
                  2},
        MixedCase{"SmallLettersRepeated", {"x", "1x21X211X2X12", "1X", "1x21X211X2X12"}, 2},
        MixedCase{"EmptyTextsRepeated", {"", "1X21X211X2X12", ""}, 1},
        MixedCase{"LongTextsRepeated", {"1X21X211X2X12 ", "1X21X211X2X12", "1X21X211X2X12 "}, 1},
        MixedCase{"SignsRepeatedAfterAnOtherRepeat",
                  {"abc", "abc", "1X21X211X2X12", "2", "1X21X211X2X12"},
                  3},
        MixedCase{
            "OtherRepeatAfterSignsRepeat", {"1X21X211X2X12", "1X21X211X2X12", "Ö", "1X2", "Ö"}, 3},
        MixedCase{"NulInsideTheText",
                  {std::string("1X21X2\0"
                               "11X2X1",
                               13),
                   "1X21X2111X2X1",
                   std::string("1X21X2\0"
                               "11X2X1",
                               13)},
                  1},
        MixedCase{"ThreeEqualOtherTexts", {"a,b", "a,b", "1X21X211X2X12", "a,b"}, 2}),
    [](const ::testing::TestParamInfo<MixedCase>& info) { return info.param.Name; });

// Small files over few texts, so that most hold repeats, some of them several.
TEST(FindDuplicateRowText, AgreesWithThePairwiseCheckOnRandomFiles) {
    std::mt19937 random(20261221);
    std::vector<std::string> rows(RowSlotCount);
    int withDuplicates = 0;
    for (int file = 0; file < 3000; ++file) {
        const int rowCount = std::uniform_int_distribution<int>(0, 40)(random);
        const int textCount = std::uniform_int_distribution<int>(1, 60)(random);
        std::uniform_int_distribution<int> pick(0, textCount - 1);
        for (int i = 0; i < rowCount; ++i)
            rows[i] = distinctRow(pick(random));
        const int expected = pairwiseDuplicateRow(rows, rowCount);
        withDuplicates += expected > 0 ? 1 : 0;
        const LoadedRowTable table = loaded(rows, rowCount);
        for (const FastPath path : test::pathsHere()) {
            ASSERT_EQ(findDuplicateRow(table, rowCount, path), expected)
                << "file " << file << ", " << test::pathName(path);
        }
    }
    // The comparison says little unless most files have repeated rows.
    EXPECT_GT(withDuplicates, 2000);
}

// The same over texts of every kind a hand-edited file may hold beside rows of signs, each
// close to a row of signs: a small x, one sign short or too many, a blank after the signs.
TEST(FindDuplicateRowText, AgreesWithThePairwiseCheckOnFilesMixingSignsAndOtherTexts) {
    std::vector<std::string> pool;
    for (int number = 0; number < 12; ++number) {
        const std::string signs = distinctRow(number * 40);
        std::string small = signs;
        std::replace(small.begin(), small.end(), 'X', 'x');
        pool.insert(pool.end(), {signs, small, signs.substr(0, 12), signs + "1", signs + " "});
    }
    std::mt19937 random(20261222);
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    std::vector<std::string> rows(RowSlotCount);
    int withDuplicates = 0;
    for (int file = 0; file < 2000; ++file) {
        const int rowCount = std::uniform_int_distribution<int>(0, 12)(random);
        for (int i = 0; i < rowCount; ++i)
            rows[i] = pool[pick(random)];
        const int expected = pairwiseDuplicateRow(rows, rowCount);
        withDuplicates += expected > 0 ? 1 : 0;
        ASSERT_EQ(findDuplicateRow(loaded(rows, rowCount), rowCount), expected) << "file " << file;
    }
    EXPECT_GT(withDuplicates, 500);
}

struct MessageCase {
    const char* Name;
    int Reported;
    const char* Message;
};

void PrintTo(const MessageCase& param, std::ostream* out) { *out << param.Name; }

class DuplicateCheckMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(DuplicateCheckMessage, IsExact) {
    EXPECT_EQ(duplicateCheckMessage(GetParam().Reported), GetParam().Message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DuplicateCheckMessage,
    ::testing::Values(
        MessageCase{"NoDuplicate", 0, "Du har inga dublett rader och detta är som det ska vara."},
        MessageCase{"Row4", 4,
                    "Du har fler än 1 av samma rad se rad  4. En bugg i programmet. Rättning "
                    "kommer i nästa version."},
        MessageCase{"Row9999", 9999,
                    "Du har fler än 1 av samma rad se rad  9999. En bugg i programmet. Rättning "
                    "kommer i nästa version."}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return info.param.Name; });

} // namespace
} // namespace quorbel
