// The texts and counts of a run's accepted rows, as the output files print them.
#pragma once

#include "generation/RowGenerator.h"
#include "model/WindowTables.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quorbel {

using RowLetters = MatchTable<char>;

// The 13 sign letters of a row, "1", "X" or "2", match 1 first.
RowLetters rowLetters(const Row& row);
std::string rowSignText(const Row& row);

// The match numbers (1 to 13) of the changed matches in draw order, each as a blank and
// its digits, joined by commas: " 5, 12, 1, 8, 3, 10, 6".
ChangeListText changeListText(const ChangedMatches& changedMatches);

namespace detail {

inline constexpr std::array<char, SignKinds + 1> Letters{'?', '1', 'X', '2'};

// ", 5" or ", 12" for each match, padded to four characters.
struct Piece {
    std::array<char, 4> Characters;
    std::uint8_t Length;
};

inline constexpr std::array<Piece, MatchCount> Pieces = [] {
    std::array<Piece, MatchCount> pieces{};
    for (int match = 0; match < MatchCount; ++match) {
        const int number = match + 1;
        Piece& piece = pieces[match];
        piece.Characters = {',', ' ', static_cast<char>('0' + number % 10), ' '};
        piece.Length = 3;
        if (number >= 10) {
            piece.Characters[2] = static_cast<char>('0' + number / 10);
            piece.Characters[3] = static_cast<char>('0' + number % 10);
            piece.Length = 4;
        }
    }
    return pieces;
}();

// Each piece is copied with four characters, and the next starts where the piece really
// ends; the comma of the first lands before the text. The last copy ends by the 28th.
inline void writeChangePiece(int match, char* characters, std::size_t& length) {
    const Piece& piece = Pieces[match];
    std::memcpy(characters + length, piece.Characters.data(), 4);
    length += piece.Length;
}

// The text's length once all seven pieces are written: the first piece's comma is no part.
inline void endChangeList(ChangeListText& list, std::size_t length) {
    list.Length = static_cast<std::uint8_t>(length - 1);
}

} // namespace detail

// Stores an accepted row in its slot and counts its changed matches. The row differs from
// the base row, whose letters are given, only at the changed matches. Both texts are
// written in place in one pass over the changed matches, with copies of fixed size and no
// branch per letter or digit.
inline void recordAcceptedRow(WindowTables& tables, int rowIndex, const RowLetters& baseLetters,
                              const Row& row, const ChangedMatches& changedMatches,
                              MatchTable<int>& changeCounts) {
    // Straight into the slot: letters gathered in a buffer first would be read back before
    // their stores have landed, which stalls.
    char* letters = tables.RowSignTexts[rowIndex].Letters.data();
    std::memcpy(letters, baseLetters.data(), MatchCount);

    ChangeListText& list = tables.ChangeListTexts[rowIndex];
    char* characters = list.Characters.data();
    std::size_t length = 0;
#pragma GCC unroll 7
    for (int match : changedMatches) {
        ++changeCounts[match];
        letters[match] = detail::Letters[signCode(row[match])];
        detail::writeChangePiece(match, characters, length);
    }
    detail::endChangeList(list, length);
}

// Counts, per match, how many of rows 0 to lastRowIndex carry each sign.
void countSigns(const RowSignTable& rowSignTexts, int lastRowIndex, SignCountTable& signCounts);

} // namespace quorbel
