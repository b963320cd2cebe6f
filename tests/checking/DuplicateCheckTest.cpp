#include "checking/DuplicateCheck.h"
#include "model/WindowTables.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace quorbel {
namespace {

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
    EXPECT_EQ(findDuplicateRow(rows, param.RowCount), param.Reported);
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

TEST(FindDuplicateRowText, RowsDifferingOnlyInLetterCaseAreDifferent) {
    std::vector<std::string> rows(RowSlotCount);
    rows[0] = "1X21X211X2X12";
    rows[1] = "1x21X211X2X12";
    rows[2] = "1X21X211X2X12 ";
    EXPECT_EQ(findDuplicateRow(rows, 3), 0);
}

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
        ASSERT_EQ(findDuplicateRow(rows, rowCount), expected) << "file " << file;
    }
    // The comparison says little unless most files have repeated rows.
    EXPECT_GT(withDuplicates, 2000);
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
