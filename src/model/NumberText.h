// How whole numbers and dates appear in the program's files and messages.
#pragma once

#include <cstdint>
#include <string>

namespace quorbel {

// A blank where a minus sign would stand, then the digits: 7 gives " 7", -7 gives "-7".
std::string numberText(long long value);

// The same for a number that may have a fractional part, with "." as the decimal point and
// never an exponent, whatever the locale: 33.3 gives " 33.3", 100 gives " 100", and -0 " 0".
std::string decimalNumberText(double value);

// decimalNumberText's own way, which it takes where the standard library has no floating-point
// to_chars (libc++ before version 20, Apple's among them): the same text for every double.
std::string decimalNumberTextByOwnCode(double value);

// A double's value written out in full, Digits times ten to the Exponent: the exact value of
// mantissa times two to the binaryExponent. Digits has no zeros at either end; zero has none.
struct ExactDecimal {
    std::string Digits;
    int Exponent = 0;
};
ExactDecimal exactDecimal(std::uint64_t mantissa, int binaryExponent);

// The digits alone: the count of rows as the files print it.
std::string rowCountText(long long value);

struct Date {
    int Year = 0;
    int Month = 0; // 1 to 12
    int Day = 0;   // 1 to 31
};

// mm-dd-yyyy, the date part of every file name the program writes.
std::string dateText(const Date& date);

} // namespace quorbel
