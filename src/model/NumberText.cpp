#include "model/NumberText.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace quorbel {

namespace {

// A double's parts: value = Mantissa * 2^Exponent, the hidden bit included.
struct BinaryParts {
    std::uint64_t Mantissa = 0;
    int Exponent = 0;
    bool AtPowerOfTwo = false; // the double below lies half as far away as the one above
};

BinaryParts binaryParts(double magnitude) {
    constexpr std::uint64_t HiddenBit = std::uint64_t{1} << 52;
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const auto field = static_cast<int>(bits >> 52) & 0x7FF;
    const std::uint64_t fraction = bits & (HiddenBit - 1);
    if (field == 0)
        return {fraction, -1074, false};
    return {fraction | HiddenBit, field - 1075, fraction == 0 && field > 1};
}

// Digits as a string with one digit more in front, so that rounding up has room to carry.
std::string paddedDigits(const ExactDecimal& number, int lowestExponent, std::size_t length) {
    std::string digits = number.Digits;
    digits.append(static_cast<std::size_t>(number.Exponent - lowestExponent), '0');
    digits.insert(0, length - digits.size(), '0');
    return digits;
}

// Adds one at the last place of the digits, which are never all nines (a zero leads).
void addOneAtLastPlace(std::string& digits) {
    std::size_t at = digits.size();
    while (digits[--at] == '9')
        digits[at] = '0';
    ++digits[at];
}

bool anyNonzero(std::string_view digits) {
    return digits.find_first_not_of('0') != std::string_view::npos;
}

// Most doubles a run writes are short decimals, percentages as typed. A decimal c / 10^k with
// c below 2^53 reads back as the double exactly when the division c / 10^k, one correctly
// rounded operation on exact numbers, gives it; the nearest such c lies within one of the
// double times 10^k as doubles compute it. The first k with one such c gives the text; one
// with two (or none below 2^53) is left to the exact search, which picks the nearer.
std::optional<std::string> shortDecimalText(double magnitude) {
#if FLT_EVAL_METHOD == 0
    constexpr double Exact = 9007199254740992.0; // 2^53
    double power = 1;
    for (int fractionDigits = 1; fractionDigits <= 17; ++fractionDigits) {
        power *= 10; // exact up to 10^22
        const double scaled = std::round(magnitude * power);
        if (scaled + 1 >= Exact)
            return std::nullopt;
        int found = 0;
        double digits = 0;
        for (const double candidate : {scaled - 1, scaled, scaled + 1}) {
            if (candidate >= 0 && candidate / power == magnitude) {
                ++found;
                digits = candidate;
            }
        }
        if (found > 1)
            return std::nullopt;
        if (found == 1) {
            char written[24];
            auto [end, error] = std::to_chars(written, written + sizeof written,
                                              static_cast<std::uint64_t>(digits));
            (void)error; // below 2^53: 16 digits at most
            std::string text(written, end);
            const auto fraction = static_cast<std::size_t>(fractionDigits);
            if (text.size() <= fraction)
                text.insert(0, fraction - text.size() + 1, '0');
            text.insert(text.size() - fraction, 1, '.');
            return text;
        }
    }
#else
    (void)magnitude; // doubles computed with more precision would round twice
#endif
    return std::nullopt;
}

// The shortest digits in fixed notation that read back as the double: of the numbers with the
// fewest digits after the point that lie between the halfway points to the doubles beside it,
// the nearest, and of two as near the one with an even last digit. A whole number is written
// exactly. The halfway points themselves never count: each has one digit after the point more
// than the double, and the double itself is a candidate with fewer.
std::string shortestFixedText(double magnitude) {
    const BinaryParts parts = binaryParts(magnitude);
    const int trailingZeros = parts.Mantissa == 0 ? 0 : std::countr_zero(parts.Mantissa);
    if (parts.Exponent >= 0 || -parts.Exponent <= trailingZeros) {
        const ExactDecimal whole = exactDecimal(parts.Mantissa, parts.Exponent);
        if (whole.Digits.empty())
            return "0";
        return whole.Digits + std::string(static_cast<std::size_t>(whole.Exponent), '0');
    }
    if (std::optional<std::string> text = shortDecimalText(magnitude))
        return *text;
    const ExactDecimal value = exactDecimal(parts.Mantissa, parts.Exponent);
    const ExactDecimal below = parts.AtPowerOfTwo
                                   ? exactDecimal(4 * parts.Mantissa - 1, parts.Exponent - 2)
                                   : exactDecimal(2 * parts.Mantissa - 1, parts.Exponent - 1);
    const ExactDecimal above = exactDecimal(2 * parts.Mantissa + 1, parts.Exponent - 1);

    // All three on the places of the lowest digit any of them has.
    const int lowest = std::min({value.Exponent, below.Exponent, above.Exponent});
    const std::size_t length =
        above.Digits.size() + static_cast<std::size_t>(above.Exponent - lowest) + 1;
    const std::string v = paddedDigits(value, lowest, length);
    const std::string low = paddedDigits(below, lowest, length);
    const std::string high = paddedDigits(above, lowest, length);
    auto inside = [&](const std::string& candidate) { return low < candidate && candidate < high; };

    // Fewer digits than low and high have in common leave no number between them: the search
    // starts where they part.
    const std::size_t parting = static_cast<std::size_t>(
        std::mismatch(low.begin(), low.end(), high.begin()).first - low.begin());
    std::size_t kept = std::max<std::size_t>(1, parting);
    std::string chosen;
    for (;; ++kept) {
        std::string down = v.substr(0, kept) + std::string(length - kept, '0');
        const std::string_view rest = std::string_view(v).substr(kept);
        std::string up = down;
        if (anyNonzero(rest))
            addOneAtLastPlace(up.replace(kept, std::string::npos, ""));
        up.resize(length, '0');
        const bool downInside = inside(down);
        const bool upInside = inside(up);
        if (!downInside && !upInside)
            continue;
        if (downInside && upInside) {
            const std::string half = "5" + std::string(rest.size() - 1, '0');
            const int order = std::string_view(rest).compare(half);
            const bool evenDown = (down[kept - 1] - '0') % 2 == 0;
            chosen = order < 0 || (order == 0 && evenDown) ? down : up;
        } else {
            chosen = downInside ? down : up;
        }
        break;
    }

    // chosen holds the digits on the places from 10^(lowest + length - 1) down to 10^lowest.
    const std::size_t first = chosen.find_first_not_of('0');
    const std::size_t last = chosen.find_last_not_of('0');
    const long long pointAfter = static_cast<long long>(length) + lowest; // digits before it
    std::string text;
    if (pointAfter <= static_cast<long long>(first)) {
        text = "0.";
        text.append(static_cast<std::size_t>(static_cast<long long>(first) - pointAfter), '0');
        text.append(chosen, first, last - first + 1);
    } else {
        const auto point = static_cast<std::size_t>(pointAfter);
        text.assign(chosen, first, point - first);
        if (last >= point) {
            text += '.';
            text.append(chosen, point, last - point + 1);
        }
    }
    return text;
}

} // namespace

ExactDecimal exactDecimal(std::uint64_t mantissa, int binaryExponent) {
    // Little-endian places of a billion each: a place times 2^29 or 5^13, and the carry, fit
    // in 64 bits.
    constexpr std::uint64_t Base = 1'000'000'000;
    std::vector<std::uint64_t> places;
    for (std::uint64_t rest = mantissa; rest != 0; rest /= Base)
        places.push_back(rest % Base);
    auto multiply = [&](std::uint64_t factor) {
        std::uint64_t carry = 0;
        for (std::uint64_t& place : places) {
            const std::uint64_t product = place * factor + carry;
            place = product % Base;
            carry = product / Base;
        }
        for (; carry != 0; carry /= Base)
            places.push_back(carry % Base);
    };
    // m * 2^-k is m * 5^k / 10^k: the fives make the digits, the tens only move the point.
    ExactDecimal number;
    int twos = binaryExponent > 0 ? binaryExponent : 0;
    int fives = binaryExponent < 0 ? -binaryExponent : 0;
    for (; twos > 0; twos -= 29)
        multiply(std::uint64_t{1} << std::min(twos, 29));
    constexpr std::uint64_t FivesAtOnce = 1'220'703'125; // 5^13
    for (; fives >= 13; fives -= 13)
        multiply(FivesAtOnce);
    if (fives > 0) {
        std::uint64_t factor = 1;
        for (; fives > 0; --fives)
            factor *= 5;
        multiply(factor);
    }
    number.Exponent = binaryExponent < 0 ? binaryExponent : 0;

    std::string& digits = number.Digits;
    for (std::size_t at = places.size(); at-- > 0;) {
        char group[10];
        auto [end, error] = std::to_chars(group, group + sizeof group, places[at]);
        (void)error; // nine digits at most
        const auto written = static_cast<std::size_t>(end - group);
        if (at + 1 != places.size())
            digits.append(9 - written, '0');
        digits.append(group, written);
    }
    const std::size_t kept = digits.find_last_not_of('0') + 1; // 0 when there are no digits
    number.Exponent += static_cast<int>(digits.size() - kept);
    digits.resize(kept);
    return number;
}

std::string decimalNumberTextByOwnCode(double value) {
    if (std::isnan(value))
        return std::signbit(value) ? " -nan" : " nan"; // as the library writes it, "-nan" not < 0
    if (value == 0)
        return " 0";
    const std::string magnitude =
        std::isinf(value) ? std::string("inf") : shortestFixedText(std::fabs(value));
    return (value < 0 ? "-" : " ") + magnitude;
}

std::string numberText(long long value) {
    std::string text = rowCountText(value);
    return value < 0 ? text : " " + text;
}

std::string decimalNumberText(double value) {
#if defined(__cpp_lib_to_chars)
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
#else
    return decimalNumberTextByOwnCode(value);
#endif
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
