/*
 * Checks how text typed by a user becomes a number, and whether three such texts add up to exactly
 * 100. Two tables of cases drive parameterized tests: one pairs a text with the double that
 * readNumber must return, the other pairs three texts with the yes or no that addUpExactly must
 * give. Two plain tests cover what the tables leave out, overflow to infinity and a process locale
 * with a decimal comma. The locale test changes state shared by the whole process, so it puts the
 * earlier locale back at its end.
 */
#include "model/ReadNumber.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

namespace quorbel {
namespace {

// The name becomes the last part of the test's name, so GoogleTest needs it unique within the
// table and made of letters, digits or underscores.
struct NumberCase {
    const char* name;
    std::string text;
    double value;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NumberCase.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class ReadNumberCases : public testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumberCases, ReadsTheLeadingNumber) {
    // Equality here allows a distance of four representable doubles and takes -0 and 0 as equal,
    // so a case cannot tell the sign of a zero.
    EXPECT_DOUBLE_EQ(readNumber(GetParam().text), GetParam().value)
        << '"' << GetParam().text << '"';
}

// Reading stops at the first character that cannot continue the number, and what came before it
// counts: "3e+x" gives 3, "0x1A" gives 0. Blanks are skipped even between digits, so " 5 0" gives
// 50.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadNumberCases,
    testing::Values(
        NumberCase{"Whole", "100", 100}, NumberCase{"Decimal", "33.3", 33.3},
        NumberCase{"DecimalOverHundred", "100.5", 100.5}, NumberCase{"Negative", "-1", -1},
        NumberCase{"Plus", "+5", 5}, NumberCase{"PointFirst", ".5", 0.5},
        NumberCase{"TrailingPoint", "7.", 7}, NumberCase{"Exponent", "1e2", 100},
        NumberCase{"NegativeExponent", "25E-1", 2.5}, NumberCase{"ExponentWithoutDigits", "3e", 3},
        NumberCase{"ExponentSignWithoutDigits", "3e+x", 3},
        NumberCase{"BlanksAround", "  42  ", 42}, NumberCase{"BlanksInside", " 5 0", 50},
        NumberCase{"BlanksAfterSign", "- 3", -3}, NumberCase{"TextAfterNumber", "12abc", 12},
        NumberCase{"CommaEndsTheNumber", "33,3", 33},
        NumberCase{"SecondPointEndsTheNumber", "1.2.3", 1.2}, NumberCase{"Hex", "0x1A", 0},
        NumberCase{"Infinity", "inf", 0}, NumberCase{"NotANumber", "nan", 0},
        NumberCase{"Letters", "abc", 0}, NumberCase{"Empty", "", 0},
        NumberCase{"OnlyBlanks", "   ", 0}, NumberCase{"OnlySign", "-", 0},
        NumberCase{"OnlyPoint", ".", 0}, NumberCase{"TooSmallToHold", "1e-999", 0},
        NumberCase{"ManyZerosThenTooSmall", "0.0000001e-400", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadNumber, NumbersBeyondTheDoubleRangeReadAsInfinity) {
    EXPECT_EQ(readNumber("1e999"), INFINITY);
    EXPECT_EQ(readNumber("-1e999"), -INFINITY);
    EXPECT_EQ(readNumber("1e99999999999999999999999"), INFINITY);
    // No exponent here: 400 digits alone reach about 1e400, past the largest double of about
    // 1.8e308.
    EXPECT_EQ(readNumber(std::string(400, '9')), INFINITY);
    // The zeros after the point take only five powers of ten away, leaving 1e395, still out of
    // range.
    EXPECT_EQ(readNumber("0.00001e400"), INFINITY);
}

// Users run Swedish systems, where the C library takes "," as the decimal point. The build
// names the locale as the platform knows it: sv_SE.UTF-8, or Swedish_Sweden.1252 on Windows.
TEST(ReadNumber, IgnoresASwedishLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string that the pointer refers to.
    std::string saved = previous ? previous : "C";
    // A refused setlocale leaves the locale unchanged, so skipping here needs no restore.
    if (!std::setlocale(LC_ALL, QUORBEL_SWEDISH_LOCALE))
        GTEST_SKIP() << "the " QUORBEL_SWEDISH_LOCALE
                        " locale is not installed (Debian: locales-all)";
    // A control: without a decimal comma in force, the checks below would pass and prove nothing.
    EXPECT_DOUBLE_EQ(std::strtod("33,3", nullptr), 33.3) << "the locale has no decimal comma";
    EXPECT_DOUBLE_EQ(readNumber("33.3"), 33.3);
    EXPECT_DOUBLE_EQ(readNumber("100.5"), 100.5);
    EXPECT_DOUBLE_EQ(readNumber("33,3"), 33);
    std::setlocale(LC_ALL, saved.c_str());
}

struct SumCase {
    const char* name;
    std::array<std::string, 3> texts;
    bool addsUpTo100;
};

void PrintTo(const SumCase& c, std::ostream* os) { *os << c.name; }

class SumCases : public testing::TestWithParam<SumCase> {};

TEST_P(SumCases, AddUpAsDecimalNumbers) {
    // Compares the answer itself, so false cases count as much as true ones: three times 33.3 is
    // 99.9 and must be refused.
    EXPECT_EQ(addUpExactly(GetParam().texts, 100), GetParam().addsUpTo100);
}

// Many of these sums come out differently in doubles: 33.4 + 33.3 + 33.3 is not 100 there,
// while 99.99999999999999999 and 1e-400 round to 100 and 0.
INSTANTIATE_TEST_SUITE_P(
    Splits, SumCases,
    testing::Values(SumCase{"LargestFirst", {"33.4", "33.3", "33.3"}, true},
                    SumCase{"LargestSecond", {"33.3", "33.4", "33.3"}, true},
                    SumCase{"LargestLast", {"33.3", "33.3", "33.4"}, true},
                    SumCase{"TenthsRising", {"0.1", "0.2", "99.7"}, true},
                    SumCase{"TenthsFalling", {"99.7", "0.2", "0.1"}, true},
                    SumCase{"Whole", {"50", "30", "20"}, true},
                    SumCase{"ExponentAndEmptyBoxes", {"1e2", "", "abc"}, true},
                    SumCase{"BlanksInside", {" 5 0", "2 5", "25.0 0"}, true},
                    SumCase{"ManyDigits",
                            {"33.333333333333333333333333334", "33.333333333333333333333333333",
                             "33.333333333333333333333333333"},
                            true},
                    SumCase{"TinyPartsCancel", {"100", "1e-400", "-1e-400"}, true},
                    SumCase{"ThirdsMissATenth", {"33.3", "33.3", "33.3"}, false},
                    SumCase{"AThousandthOver", {"100.001", "0", "0"}, false},
                    SumCase{"JustBelow", {"99.99999999999999999", "0", "0"}, false},
                    SumCase{"TinyPartOver", {"100", "1e-400", "0"}, false},
                    SumCase{"CarriesIntoAGap", {"99.5", "0.5", "1e-30"}, false},
                    SumCase{"TextAfterTheNumber", {"33,4", "33.3", "33.3"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorbel
