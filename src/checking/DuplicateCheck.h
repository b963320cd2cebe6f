// "Verifiera att alla rader unika": whether the rows file holds any row twice.
#pragma once

#include "model/FastPath.h"
#include "model/RowTables.h"
#include "model/Sign.h"

#include <array>
#include <cstdint>
#include <string>

namespace quorbel {

// The number of different rows of 13 signs: 3^13, numbered as rowNumber numbers them.
inline constexpr std::uint32_t RowPlaceCount = PossibleRows;

// The place of a row among all rows of 13 signs, 0 to RowPlaceCount - 1, from the 13 bytes at
// signs; RowPlaceCount when one of them is not "1", "X" or "2" (exact: "x" is no sign).
inline std::uint32_t rowPlace(const char* signs) {
    // The row's digits in base 3, in two halves whose chains run side by side.
    std::uint32_t front = 0;
    std::uint32_t back = 0;
    std::uint32_t notSigns = 0;
    for (int match = 0; match < 7; ++match) {
        const std::uint32_t digit = SignDigitOfByte[static_cast<unsigned char>(signs[match])];
        front = front * 3 + digit;
        notSigns |= digit;
    }
    for (int match = 7; match < MatchCount; ++match) {
        const std::uint32_t digit = SignDigitOfByte[static_cast<unsigned char>(signs[match])];
        back = back * 3 + digit;
        notSigns |= digit;
    }
    return (notSigns & NotASignDigit) != 0 ? RowPlaceCount : front * 729 + back;
}

// The 1-based position of the last row that has an equal row after it (exact, case-sensitive
// comparison), or 0 when all of loadedRows slots 0 to rowCount - 1 differ. path picks the form
// that works out the places of the lines a run writes.
int findDuplicateRow(const LoadedRowTable& loadedRows, int rowCount, FastPath path = FastestPath);

// The one message of the check, for the position findDuplicateRow gave.
std::string duplicateCheckMessage(int reportedRow);

} // namespace quorbel
