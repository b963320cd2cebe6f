// How whole numbers and dates appear in the program's files and messages.
#pragma once

#include <string>

namespace quorbel {

// A blank where a minus sign would stand, then the digits: 7 gives " 7", -7 gives "-7".
std::string numberText(long long value);

// The same for a number that may have a fractional part, with "." as the decimal point and
// never an exponent, whatever the locale: 33.3 gives " 33.3", 100 gives " 100", and -0 " 0".
std::string decimalNumberText(double value);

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
