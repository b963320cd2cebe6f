#include "model/ReadNumber.h"

#include "model/NumberText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace quorbel {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number as the user typed it: plus or minus Digits times ten to the Exponent, with no
// zeros at either end of Digits; zero has no digits.
struct Decimal {
    bool Negative = false;
    std::string Digits;
    long long Exponent = 0;
};

// Exponents are read up to this size; far beyond any number a double holds.
constexpr long long ExponentLimit = 1'000'000'000'000'000LL;

// Walks the leading numeric part of a text, skipping blanks, and gathers it in the
// compact form that std::from_chars reads (which never looks at the locale).
class NumberScanner {
public:
    explicit NumberScanner(std::string_view text) : text_(text) {}

#if defined(__cpp_lib_to_chars)
    double read() {
        if (!scan())
            return 0.0;

        std::string number = mantissa_;
        number += exponentText_;

        double value = 0.0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        (void)end;
        if (error == std::errc::result_out_of_range)
            value = magnitude() > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        return negative_ ? -value : value;
    }
#endif

    // The same number without rounding.
    Decimal readExactly() {
        Decimal decimal;
        if (!scan())
            return decimal;
        decimal.Negative = negative_;
        std::string& digits = decimal.Digits;
        for (char c : mantissa_) {
            if (c != '.' && !(digits.empty() && c == '0'))
                digits += c;
        }
        decimal.Exponent = exponent_ - fractionDigits_;
        std::size_t kept = digits.find_last_not_of('0') + 1; // 0 when all are zeros
        decimal.Exponent += static_cast<long long>(digits.size() - kept);
        digits.resize(kept);
        return decimal;
    }

private:
    // Gathers the number; false when the text does not begin with one.
    bool scan() {
        if (peek() == '+' || peek() == '-')
            negative_ = take() == '-';

        bool seenDigit = false;
        while (isDigit(peek())) {
            noteSignificantDigit(peek(), false);
            mantissa_ += take();
            seenDigit = true;
        }
        if (peek() == '.') {
            take();
            mantissa_ += '.';
            while (isDigit(peek())) {
                noteSignificantDigit(peek(), true);
                mantissa_ += take();
                seenDigit = true;
            }
        }
        if (!seenDigit)
            return false;
        readExponent();
        return true;
    }

    void skipBlanks() {
        while (position_ < text_.size() && text_[position_] == ' ')
            ++position_;
    }
    char peek() {
        skipBlanks();
        return position_ < text_.size() ? text_[position_] : '\0';
    }
    char take() { return text_[position_++]; }

    // Remembers where the first nonzero digit stands, which tells an overflow from an
    // underflow when the number does not fit in a double.
    void noteSignificantDigit(char digit, bool afterPoint) {
        if (afterPoint)
            ++fractionDigits_;
        else
            ++integerDigits_;
        if (digit != '0' && !firstDigitPlace_)
            firstDigitPlace_ = afterPoint ? -fractionDigits_ : integerDigits_;
    }

    // An exponent counts only when at least one digit follows "e" and its sign.
    void readExponent() {
        if (peek() != 'e' && peek() != 'E')
            return;
        std::size_t rollback = position_;
        take();
        bool negative = false;
        if (peek() == '+' || peek() == '-')
            negative = take() == '-';
        if (!isDigit(peek())) {
            position_ = rollback;
            return;
        }
        std::string digits;
        while (isDigit(peek()))
            digits += take();
        exponentText_ = negative ? "e-" : "e";
        exponentText_ += digits;
        // Enough to tell overflow from underflow without overflowing ourselves.
        long long exponent = 0;
        for (char c : digits)
            exponent = std::min(exponent * 10 + (c - '0'), ExponentLimit);
        exponent_ = negative ? -exponent : exponent;
    }

    // Roughly log10 of the number: above 0 for one that overflowed, below for one that
    // underflowed.
    long long magnitude() const {
        if (!firstDigitPlace_)
            return 0;
        // An integer digit's place counts from the left; its power of ten from the point.
        long long place =
            *firstDigitPlace_ > 0 ? integerDigits_ - *firstDigitPlace_ : *firstDigitPlace_;
        return place + exponent_;
    }

    std::string_view text_;
    std::size_t position_ = 0;
    bool negative_ = false;
    std::string mantissa_;
    std::string exponentText_;
    long long integerDigits_ = 0;
    long long fractionDigits_ = 0;
    std::optional<long long>
        firstDigitPlace_; // 1-based from the left, or -k for k-th after the point
    long long exponent_ = 0;
};

// Adds the terms' digits at their places and carries. Only the places some term covers
// are laid out; each stretch between them takes one place, which is all a carry into it can
// fill (three digits and a carry stay below 40), so the sum there is zero exactly when the
// full sum is.
class PlaceTable {
public:
    explicit PlaceTable(const std::vector<Decimal>& terms) {
        for (const Decimal& term : terms)
            spans_.push_back({term.Exponent, lastPlace(term), 0});
        std::sort(spans_.begin(), spans_.end(),
                  [](const Span& a, const Span& b) { return a.First < b.First; });
        std::vector<Span> merged;
        for (const Span& span : spans_) {
            if (!merged.empty() && span.First <= merged.back().Last + 1)
                merged.back().Last = std::max(merged.back().Last, span.Last);
            else
                merged.push_back(span);
        }
        std::size_t index = 0;
        for (Span& span : merged) {
            span.Index = index;
            index += static_cast<std::size_t>(span.Last - span.First) + 2; // and the stretch above
        }
        spans_ = std::move(merged);
        size_ = index + 1;
    }

    // The digits of the terms added place by place, carried, lowest place first.
    std::vector<int> sum(const std::vector<Decimal>& terms) const {
        std::vector<int> places(size_, 0);
        for (const Decimal& term : terms) {
            std::size_t index = indexOf(term.Exponent);
            // Lowest place first: the digits from the last.
            for (std::size_t at = term.Digits.size(); at-- > 0;)
                places[index++] += term.Digits[at] - '0';
        }
        int carry = 0;
        for (int& place : places) {
            place += carry;
            carry = place / 10;
            place %= 10;
        }
        return places;
    }

private:
    struct Span {
        long long First;
        long long Last;
        std::size_t Index;
    };

    static long long lastPlace(const Decimal& term) {
        return term.Exponent + static_cast<long long>(term.Digits.size()) - 1;
    }

    std::size_t indexOf(long long place) const {
        auto span = std::upper_bound(spans_.begin(), spans_.end(), place,
                                     [](long long p, const Span& s) { return p < s.First; });
        --span;
        return span->Index + static_cast<std::size_t>(place - span->First);
    }

    std::vector<Span> spans_;
    std::size_t size_ = 0;
};

// Which of two decimal numbers, both without zeros at either end, is the larger: below 0 when
// a is, 0 when they are the same.
int compareMagnitudes(std::string_view a, long long aExponent, std::string_view b,
                      long long bExponent) {
    if (a.empty() || b.empty())
        return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
    const long long aTop = aExponent + static_cast<long long>(a.size());
    const long long bTop = bExponent + static_cast<long long>(b.size());
    if (aTop != bTop)
        return aTop < bTop ? -1 : 1;
    // From the same first place on, digit by digit; where one ends (no trailing zeros) the
    // other, going on, is the larger.
    const int order = a.substr(0, std::min(a.size(), b.size()))
                          .compare(b.substr(0, std::min(a.size(), b.size())));
    if (order != 0)
        return order;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The double nearest to the number, a tie going to the one with an even mantissa: a first
// guess in doubles, then moved one double at a time while the number lies beyond a halfway
// point to a neighbour, each point's exact decimal digits compared with the number's.
double nearestDouble(const Decimal& number) {
    const std::string& digits = number.Digits;
    if (digits.empty())
        return 0.0;
    const long long top = number.Exponent + static_cast<long long>(digits.size());
    if (top > 310) // at least 10^309
        return std::numeric_limits<double>::infinity();
    if (top < -323) // below 10^-324, less than half the smallest double above zero
        return 0.0;

    // The guess: the first 19 digits, scaled by powers of ten in two steps so that neither
    // overflows; a few doubles off at most.
    const std::size_t lead = std::min<std::size_t>(digits.size(), 19);
    std::uint64_t leading = 0;
    for (std::size_t i = 0; i < lead; ++i)
        leading = leading * 10 + static_cast<std::uint64_t>(digits[i] - '0');
    const auto scale =
        static_cast<int>(number.Exponent + static_cast<long long>(digits.size() - lead));
    const int half = scale / 2;
    double guess =
        static_cast<double>(leading) * std::pow(10.0, half) * std::pow(10.0, scale - half);
    constexpr double Largest = std::numeric_limits<double>::max();
    constexpr double Smallest = std::numeric_limits<double>::denorm_min();
    guess = std::clamp(guess, Smallest, Largest);

    // Once moved, the number lies beyond the halfway point just crossed: only the one ahead
    // is left to look at, and the search never turns back.
    constexpr std::uint64_t HiddenBit = std::uint64_t{1} << 52;
    bool rising = false;
    bool falling = false;
    for (;;) {
        const auto bits = std::bit_cast<std::uint64_t>(guess);
        const auto field = static_cast<int>(bits >> 52);
        const std::uint64_t fraction = bits & (HiddenBit - 1);
        const std::uint64_t mantissa = field == 0 ? fraction : fraction | HiddenBit;
        const int exponent = field == 0 ? -1074 : field - 1075;
        const bool tieHolds = mantissa % 2 == 0;

        if (!falling) {
            const ExactDecimal above = exactDecimal(2 * mantissa + 1, exponent - 1);
            const int overAbove =
                compareMagnitudes(digits, number.Exponent, above.Digits, above.Exponent);
            if (overAbove > 0 || (overAbove == 0 && !tieHolds)) {
                if (guess == Largest)
                    return std::numeric_limits<double>::infinity();
                guess = std::nextafter(guess, std::numeric_limits<double>::infinity());
                rising = true;
                continue;
            }
        }
        if (rising)
            return guess;
        // Below a power of two the next double lies half as far away.
        const ExactDecimal below = fraction == 0 && field > 1
                                       ? exactDecimal(4 * mantissa - 1, exponent - 2)
                                       : exactDecimal(2 * mantissa - 1, exponent - 1);
        const int overBelow =
            compareMagnitudes(digits, number.Exponent, below.Digits, below.Exponent);
        if (overBelow < 0 || (overBelow == 0 && !tieHolds)) {
            if (guess == Smallest)
                return 0.0;
            guess = std::nextafter(guess, 0.0);
            falling = true;
            continue;
        }
        return guess;
    }
}

} // namespace

double readNumber(std::string_view text) {
#if defined(__cpp_lib_to_chars)
    return NumberScanner(text).read();
#else
    return readNumberByOwnCode(text);
#endif
}

double readNumberByOwnCode(std::string_view text) {
    const Decimal number = NumberScanner(text).readExactly();
    const double magnitude = nearestDouble(number);
    return number.Negative ? -magnitude : magnitude;
}

bool addUpExactly(std::span<const std::string> texts, long long total) {
    // The numbers and minus the total, sorted by sign: the sums of both sides must agree.
    std::vector<Decimal> positive;
    std::vector<Decimal> negative;
    std::vector<Decimal> all;
    auto add = [&](Decimal term) {
        if (term.Digits.empty())
            return;
        (term.Negative ? negative : positive).push_back(term);
        all.push_back(std::move(term));
    };
    for (const std::string& text : texts)
        add(NumberScanner(text).readExactly());
    std::array<char, 24> digits{};
    auto written = std::to_chars(digits.data(), digits.data() + digits.size(), total);
    Decimal target = NumberScanner(std::string_view(digits.data(), written.ptr)).readExactly();
    target.Negative = !target.Negative;
    add(std::move(target));

    const PlaceTable table(all);
    return table.sum(positive) == table.sum(negative);
}

} // namespace quorbel
