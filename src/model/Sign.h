// The signs of a coupon row and the row itself, shared by every part of the program.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorbel {

inline constexpr int MatchCount = 13;
inline constexpr int SignKinds = 3;
// Every row a run makes differs from the base row in this many matches.
inline constexpr int ChangesPerRow = 7;

// A table with one entry per match, index 0 to 12 for matches 1 to 13.
template <typename T> using MatchTable = std::array<T, MatchCount>;

// The sign of one match, held as its SignCode: 1 for "1", 2 for "X", 3 for "2".
enum class Sign : std::int16_t { One = 1, X = 2, Two = 3 };

using Row = MatchTable<Sign>;

constexpr int signCode(Sign sign) { return static_cast<int>(sign); }

// The letter the program writes for a sign; "X" is always a capital.
constexpr char signLetter(Sign sign) {
    switch (sign) {
    case Sign::One:
        return '1';
    case Sign::X:
        return 'X';
    case Sign::Two:
        return '2';
    }
    return '?';
}

// Every row has its own number below 3^13: its SignCodes less one, read as digits in base 3
// with match 1 the most significant.
inline constexpr std::uint32_t PossibleRows = 1594323;

// The digit in that number of each byte a row text may hold: 0 for "1", 1 for "X", 2 for
// "2"; NotASignDigit for any other byte (exact: "x" is no sign).
inline constexpr std::uint8_t NotASignDigit = 0x80;
inline constexpr std::array<std::uint8_t, 256> SignDigitOfByte = [] {
    std::array<std::uint8_t, 256> digits{};
    digits.fill(NotASignDigit);
    digits['1'] = 0;
    digits['X'] = 1;
    digits['2'] = 2;
    return digits;
}();

inline constexpr MatchTable<std::uint32_t> RowPlaceValues = [] {
    MatchTable<std::uint32_t> values{};
    std::uint32_t value = 1;
    for (int match = MatchCount - 1; match >= 0; --match, value *= 3)
        values[match] = value;
    return values;
}();

constexpr std::uint32_t rowNumber(const Row& row) {
    std::uint32_t number = 0;
    for (int match = 0; match < MatchCount; ++match)
        number += static_cast<std::uint32_t>(signCode(row[match]) - 1) * RowPlaceValues[match];
    return number;
}

// Exact, case-sensitive: only "1", "X" and "2" are signs.
constexpr std::optional<Sign> signFromText(std::string_view text) {
    if (text == "1")
        return Sign::One;
    if (text == "X")
        return Sign::X;
    if (text == "2")
        return Sign::Two;
    return std::nullopt;
}

} // namespace quorbel
