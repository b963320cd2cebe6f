// Reading and writing doubles without the standard library's floating-point from_chars and
// to_chars, as the libc++ build does: held to the library's own results where it has them,
// and to cases worked by hand everywhere.
#include "model/NumberText.h"
#include "model/ReadNumber.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace quorbel {
namespace {

std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

struct TextCase {
    const char* name;
    std::string text;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class ReadBothWays : public testing::TestWithParam<TextCase> {};

// Two doubles and the points halfway between them are where a reading goes wrong: one digit
// more or less, an exponent at the edge of the range, a tie that must go to the even mantissa.
TEST_P(ReadBothWays, GiveTheSameDouble) {
#if defined(__cpp_lib_to_chars)
    const std::string& text = GetParam().text;
    EXPECT_EQ(bitsOf(readNumberByOwnCode(text)), bitsOf(readNumber(text))) << '"' << text << '"';
#else
    GTEST_SKIP() << "the library has no floating-point from_chars: readNumber is the own code";
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadBothWays,
    testing::Values(
        TextCase{"Percentage", "33.3"}, TextCase{"Hundred", "100"}, TextCase{"Tenth", "0.1"},
        TextCase{"NegativeZero", "-0"}, TextCase{"BlanksAndSign", "- 12 .5"},
        TextCase{"TextAfter", "7.25abc"}, TextCase{"Nothing", "abc"},
        TextCase{"SeventeenDigits", "0.30000000000000004"},
        TextCase{"ManyDigits", "3.14159265358979323846264338327950288419716939937510582097494"},
        TextCase{"FourHundredNines", std::string(400, '9')},
        TextCase{"TieBetweenTwoIntegersGoesDown", "9007199254740993"},
        TextCase{"TieBetweenTwoIntegersGoesUp", "9007199254740995"},
        TextCase{"JustAboveATie", "9007199254740993.0000000000000000000001"},
        TextCase{"JustBelowATie", "9007199254740992.9999999999999999999999"},
        TextCase{"LargestDouble", "1.7976931348623157e308"},
        TextCase{"RoundsToTheLargest", "1.7976931348623158e308"},
        TextCase{"RoundsBeyondTheLargest", "1.7976931348623159e308"},
        TextCase{"FarBeyond", "1e400"}, TextCase{"NegativeFarBeyond", "-1e400"},
        TextCase{"SmallestNormal", "2.2250738585072014e-308"},
        // The smallest normal double's neighbour below lies as far away as the one above.
        TextCase{"JustAboveHalfwayBelowTheSmallestNormal",
                 "2.22507385850720113605740979670913197593481954635164565e-308"},
        TextCase{"JustBelowHalfwayBelowTheSmallestNormal",
                 "2.2250738585072011360574097967091319759348195463516456e-308"},
        TextCase{"LargestSubnormal", "2.2250738585072009e-308"}, TextCase{"Subnormal", "1e-310"},
        TextCase{"SmallestSubnormal", "4.9406564584124654e-324"},
        TextCase{"RoundsUpToTheSmallest", "3e-324"},
        TextCase{"ExactlyHalfTheSmallestGoesToZero",
                 "2.4703282292062327208828439643411068618252990130716238221279284125033775363510"
                 "437593264991818081799618989828234772285886546332835517796989819938739800539093"
                 "906315035659515570226392290858392449105184435931802849936536152500319370457678"
                 "249219365623669863658480757001585769269903706311928279558551332927834338409351"
                 "978015531246597263579574622766465272827220056374006485499977096599470454020828"
                 "166226237857393450736339007967761930577506740176324673600968951340535537458516"
                 "661134223766678604162159680461914467291840300530057530849048765391711386591646"
                 "239524912623653881879636239373280423891018672348497668235089863388587925628302"
                 "755995657524455507255189313690836254779186948667994968324049705821028513185451"
                 "396213837722826145437693412532098591327667236328125e-324"},
        TextCase{"JustAboveHalfTheSmallest", "2.4703282292062328e-324"},
        TextCase{"FarBelow", "1e-400"}, TextCase{"BelowAPowerOfTwo", "0.99999999999999994"},
        TextCase{"HugeExponentOnZero", "0e99999999999999999999"},
        TextCase{"LongZerosThenDigits", "0.000000000000000000000000000000000001e36"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ValueCase {
    const char* name;
    double value;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class WriteBothWays : public testing::TestWithParam<ValueCase> {};

TEST_P(WriteBothWays, GiveTheSameText) {
#if defined(__cpp_lib_to_chars)
    const double value = GetParam().value;
    EXPECT_EQ(decimalNumberTextByOwnCode(value), decimalNumberText(value)) << GetParam().name;
#else
    GTEST_SKIP() << "the library has no floating-point to_chars: decimalNumberText is the own code";
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Values, WriteBothWays,
    testing::Values(ValueCase{"Percentage", 33.3}, ValueCase{"Hundred", 100},
                    ValueCase{"Tenth", 0.1}, ValueCase{"SumOfTenths", 0.1 + 0.2},
                    ValueCase{"Negative", -2.5}, ValueCase{"NegativeZero", -0.0},
                    ValueCase{"Small", 0.00001}, ValueCase{"Tiny", 1e-300},
                    ValueCase{"SmallestSubnormal", std::numeric_limits<double>::denorm_min()},
                    ValueCase{"SmallestNormal", std::numeric_limits<double>::min()},
                    ValueCase{"BelowOne", std::nextafter(1.0, 0.0)},
                    ValueCase{"AboveOne", std::nextafter(1.0, 2.0)},
                    ValueCase{"HalfAboveTwoToTheFiftyOne", 2251799813685248.5},
                    // Two texts with one digit after the point read back as each of these,
                    // and they are as near: the even last digit is written.
                    ValueCase{"TwoAsNearTheEvenBelow", 600000000000000.25},
                    ValueCase{"TwoAsNearTheEvenAbove", 600000000000000.75},
                    ValueCase{"LargeWhole", 1e23}, ValueCase{"TwoToTheSeventy", 0x1p70},
                    ValueCase{"Largest", std::numeric_limits<double>::max()},
                    ValueCase{"Infinity", std::numeric_limits<double>::infinity()},
                    ValueCase{"NegativeInfinity", -std::numeric_limits<double>::infinity()}),
    [](const auto& info) { return std::string(info.param.name); });

// Every kind of double, from a fixed seed: any bit pattern, and the short decimals that
// percentages are. Each is written both ways, and what was written is read both ways.
TEST(OwnConversion, AgreesWithTheLibraryOnManyDoubles) {
#if defined(__cpp_lib_to_chars)
    std::mt19937_64 engine(20261225);
    int differences = 0;
    for (int i = 0; i < 20000 && differences < 10; ++i) {
        double value = std::bit_cast<double>(engine());
        if (i % 2 == 1)
            value = static_cast<double>(engine() % 1000000) / std::pow(10.0, engine() % 7);
        if (!std::isfinite(value))
            continue;
        const std::string text = decimalNumberText(value);
        const std::string own = decimalNumberTextByOwnCode(value);
        const bool same =
            own == text && bitsOf(readNumberByOwnCode(text)) == bitsOf(readNumber(text));
        EXPECT_TRUE(same) << std::hexfloat << value << ": " << text << " and " << own;
        differences += same ? 0 : 1;
    }
#else
    GTEST_SKIP() << "the library has no floating-point from_chars or to_chars to agree with";
#endif
}

// Below a power of two the next double lies half as far away as above it, which moves the
// halfway point the shortest text must stay above.
TEST(OwnConversion, AgreesWithTheLibraryOnEveryPowerOfTwo) {
#if defined(__cpp_lib_to_chars)
    for (int exponent = -1074; exponent <= 1023; ++exponent) {
        const double value = std::ldexp(1.0, exponent);
        const std::string text = decimalNumberText(value);
        ASSERT_EQ(decimalNumberTextByOwnCode(value), text) << "2^" << exponent;
        ASSERT_EQ(bitsOf(readNumberByOwnCode(text)), bitsOf(value)) << "2^" << exponent;
    }
#else
    GTEST_SKIP() << "the library has no floating-point from_chars or to_chars to agree with";
#endif
}

// What reading and writing by the own code must give whatever library the build has.
TEST(OwnConversion, ReadsTiesToTheEvenMantissaAndTheRangeEdgesAsWorkedByHand) {
    // 2^53 + 1 lies halfway between 2^53 and 2^53 + 2; 2^53 + 3 between + 2 and + 4.
    EXPECT_EQ(readNumberByOwnCode("9007199254740993"), 9007199254740992.0);
    EXPECT_EQ(readNumberByOwnCode("9007199254740995"), 9007199254740996.0);
    EXPECT_EQ(readNumberByOwnCode("9007199254740993.000001"), 9007199254740994.0);
    EXPECT_EQ(readNumberByOwnCode("33.3"), 333.0 / 10.0);
    EXPECT_EQ(readNumberByOwnCode("0.5e1"), 5.0);
    EXPECT_EQ(readNumberByOwnCode("-1.5"), -1.5);
    EXPECT_TRUE(std::signbit(readNumberByOwnCode("-0")));
    EXPECT_EQ(readNumberByOwnCode("1e-400"), 0.0);
    EXPECT_EQ(readNumberByOwnCode("5e-324"), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(readNumberByOwnCode("1.7976931348623157e308"), std::numeric_limits<double>::max());
    EXPECT_EQ(readNumberByOwnCode("1.8e308"), std::numeric_limits<double>::infinity());
    // Just above the halfway point 2^-1022 - 2^-1075 below the smallest normal double.
    EXPECT_EQ(readNumberByOwnCode("2.22507385850720113605740979670913197593481954635164565e-308"),
              std::numeric_limits<double>::min());
    EXPECT_EQ(readNumberByOwnCode("-1.8e308"), -std::numeric_limits<double>::infinity());
}

TEST(OwnConversion, WritesTheShortestTextAsWorkedByHand) {
    EXPECT_EQ(decimalNumberTextByOwnCode(0.1), " 0.1");
    EXPECT_EQ(decimalNumberTextByOwnCode(333.0 / 10.0), " 33.3");
    EXPECT_EQ(decimalNumberTextByOwnCode(0.1 + 0.2), " 0.30000000000000004");
    EXPECT_EQ(decimalNumberTextByOwnCode(-0.0), " 0");
    EXPECT_EQ(decimalNumberTextByOwnCode(-2.5), "-2.5");
    EXPECT_EQ(decimalNumberTextByOwnCode(1e-5), " 0.00001");
    // A whole number in full: 1e23 is 99999999999999991611392 as a double.
    EXPECT_EQ(decimalNumberTextByOwnCode(1e23), " 99999999999999991611392");
    EXPECT_EQ(decimalNumberTextByOwnCode(0x1p70), " 1180591620717411303424");
    // 600000000000000.25 lies halfway between .2 and .3, each of which reads back as it.
    EXPECT_EQ(decimalNumberTextByOwnCode(600000000000000.25), " 600000000000000.2");
    EXPECT_EQ(decimalNumberTextByOwnCode(600000000000000.75), " 600000000000000.8");
}

TEST(OwnConversion, ExactDecimalWritesABinaryValueInFull) {
    EXPECT_EQ(exactDecimal(0, 5).Digits, "");
    EXPECT_EQ(exactDecimal(3, 4).Digits, "48");
    EXPECT_EQ(exactDecimal(1, -1).Digits, "5");
    EXPECT_EQ(exactDecimal(1, -1).Exponent, -1);
    EXPECT_EQ(exactDecimal(3, -3).Digits, "375");
    EXPECT_EQ(exactDecimal(1, 100).Digits, "1267650600228229401496703205376");
    EXPECT_EQ(exactDecimal(5, 1).Digits, "1"); // ten, its zero in the exponent
    EXPECT_EQ(exactDecimal(5, 1).Exponent, 1);
    // The smallest double above zero, 2^-1074: 751 digits, the last at 10^-1074.
    const ExactDecimal smallest = exactDecimal(1, -1074);
    EXPECT_EQ(smallest.Digits.size(), 751U);
    EXPECT_EQ(smallest.Digits.substr(0, 17), "49406564584124654");
    EXPECT_EQ(smallest.Exponent, -1074);
}

// Each double written by the own code reads back as itself: the writer's digits lie within
// the halfway points the reader rounds by.
TEST(OwnConversion, EveryDoubleWrittenReadsBackAsItself) {
    std::mt19937_64 engine(1225);
    for (int i = 0; i < 5000; ++i) {
        const double value = std::bit_cast<double>(engine());
        if (!std::isfinite(value))
            continue;
        const std::string text = decimalNumberTextByOwnCode(value);
        ASSERT_EQ(bitsOf(readNumberByOwnCode(text)), bitsOf(value == 0 ? 0.0 : value)) << text;
    }
    for (int exponent = -1074; exponent <= 1023; ++exponent) {
        const double value = std::ldexp(1.0, exponent);
        ASSERT_EQ(readNumberByOwnCode(decimalNumberTextByOwnCode(value)), value)
            << "2^" << exponent;
    }
}

} // namespace
} // namespace quorbel
