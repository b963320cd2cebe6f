#include "model/NumberText.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

TEST(NumberText, PutsABlankWhereTheMinusSignWouldStand) {
    EXPECT_EQ(numberText(7), " 7");
    EXPECT_EQ(numberText(0), " 0");
    EXPECT_EQ(numberText(10000), " 10000");
    EXPECT_EQ(numberText(-7), "-7");
}

TEST(NumberText, RowCountTextIsTheDigitsAlone) {
    EXPECT_EQ(rowCountText(1), "1");
    EXPECT_EQ(rowCountText(128), "128");
    EXPECT_EQ(rowCountText(10000), "10000");
}

TEST(DateText, IsMonthDayYearWithLeadingZeros) {
    EXPECT_EQ(dateText({2026, 12, 21}), "12-21-2026");
    EXPECT_EQ(dateText({2027, 1, 5}), "01-05-2027");
}

} // namespace
} // namespace quorbel
