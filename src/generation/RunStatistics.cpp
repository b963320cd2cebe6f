#include "generation/RunStatistics.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace quorbel {

RowLetters rowLetters(const Row& row) {
    RowLetters letters{};
    for (int match = 0; match < MatchCount; ++match)
        letters[match] = detail::Letters[signCode(row[match])];
    return letters;
}

std::string rowSignText(const Row& row) {
    const RowLetters letters = rowLetters(row);
    return {letters.begin(), letters.end()};
}

ChangeListText changeListText(const ChangedMatches& changedMatches) {
    ChangeListText list{};
    std::size_t length = 0;
    for (int match : changedMatches)
        detail::writeChangePiece(match, list.Characters.data(), length);
    detail::endChangeList(list, length);
    return list;
}

void countSigns(const RowSignTable& rowSignTexts, int lastRowIndex, SignCountTable& signCounts) {
    // Counted without a branch per sign: the signs of random rows defeat branch prediction.
    // Column 3 takes whatever is not a sign, which only an edited table could hold.
    static constexpr auto Column = [] {
        std::array<std::uint8_t, 256> column{};
        for (std::size_t byte = 0; byte < column.size(); ++byte)
            column[byte] = std::min<std::uint8_t>(SignDigitOfByte[byte], SignKinds);
        return column;
    }();
    MatchTable<std::array<int, SignKinds + 1>> counts{};
    for (int row = 0; row <= lastRowIndex; ++row) {
        const char* letters = rowSignTexts[row].Letters.data();
        for (int match = 0; match < MatchCount; ++match)
            ++counts[match][Column[static_cast<unsigned char>(letters[match])]];
    }
    for (int match = 0; match < MatchCount; ++match)
        std::copy_n(counts[match].begin(), SignKinds, signCounts[match].begin());
}

} // namespace quorbel
