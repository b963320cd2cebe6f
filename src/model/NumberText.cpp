#include "model/NumberText.h"

#include <charconv>
#include <cstdio>

namespace quorbel {

std::string numberText(long long value) {
    std::string text = rowCountText(value);
    return value < 0 ? text : " " + text;
}

std::string decimalNumberText(double value) {
    if (value == 0)
        value = 0; // no "-0"
    // The shortest digits that read back as the same double; no finite double takes more
    // than about 330 characters written out in full.
    char digits[400];
    auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
    (void)error;
    std::string text(digits, end);
    return value < 0 ? text : " " + text;
}

std::string rowCountText(long long value) {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error; // 24 characters hold every long long
    return {digits, end};
}

std::string dateText(const Date& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.Month % 100, date.Day % 100,
                  date.Year % 10000);
    return text;
}

} // namespace quorbel
