#include "model/ReadNumber.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

namespace quorbel {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Walks the leading numeric part of a text, skipping blanks, and gathers it in the
// compact form that std::from_chars reads (which never looks at the locale).
class NumberScanner {
public:
    explicit NumberScanner(std::string_view text) : text_(text) {}

    double read() {
        bool negative = false;
        if (peek() == '+' || peek() == '-')
            negative = take() == '-';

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
            return 0.0;

        std::string number = mantissa_;
        readExponent(number);

        double value = 0.0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        (void)end;
        if (error == std::errc::result_out_of_range)
            value = magnitude() > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -value : value;
    }

private:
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
    void readExponent(std::string& number) {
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
        number += negative ? "e-" : "e";
        number += digits;
        // Enough to tell overflow from underflow without overflowing ourselves.
        long long exponent = 0;
        for (char c : digits)
            exponent = std::min(exponent * 10 + (c - '0'), 1'000'000LL);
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
    std::string mantissa_;
    long long integerDigits_ = 0;
    long long fractionDigits_ = 0;
    std::optional<long long>
        firstDigitPlace_; // 1-based from the left, or -k for k-th after the point
    long long exponent_ = 0;
};

} // namespace

double readNumber(std::string_view text) { return NumberScanner(text).read(); }

} // namespace quorbel
