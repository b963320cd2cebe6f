#include "model/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace quorbel {
namespace {

TEST(NumberText, PutsABlankWhereTheMinusSignWouldStand) {
    EXPECT_EQ(numberText(7), " 7");
    EXPECT_EQ(numberText(0), " 0");
    EXPECT_EQ(numberText(10000), " 10000");
    EXPECT_EQ(numberText(-7), "-7");
}

// Percentages as typed come out as typed: no exponent, no rounding, "." even where the
// C library's decimal point is "," (the locale as the platform names it, as for reading).
TEST(NumberText, DecimalNumbersKeepTheirFractionWithAPointUnderASwedishLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, QUORBEL_SWEDISH_LOCALE))
        GTEST_SKIP() << "the " QUORBEL_SWEDISH_LOCALE
                        " locale is not installed (Debian: locales-all)";
    EXPECT_EQ(decimalNumberText(33.3), " 33.3");
    EXPECT_EQ(decimalNumberText(100), " 100");
    EXPECT_EQ(decimalNumberText(0.1), " 0.1");
    EXPECT_EQ(decimalNumberText(-0.0), " 0");
    EXPECT_EQ(decimalNumberText(0.00001), " 0.00001");
    EXPECT_EQ(decimalNumberText(1e-300), " 0." + std::string(299, '0') + "1");
    EXPECT_EQ(decimalNumberText(-2.5), "-2.5");
    std::setlocale(LC_ALL, saved.c_str());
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
