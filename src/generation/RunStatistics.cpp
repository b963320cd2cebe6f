#include "generation/RunStatistics.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace quorbel {

namespace {

// Both texts are written into their slots in place: a run of 10000 rows then reuses the
// slots' storage instead of building a new string per row.
void writeRowSignText(const Row& row, std::string& text) {
    text.resize(MatchCount);
    for (int match = 0; match < MatchCount; ++match)
        text[match] = signLetter(row[match]);
}

void writeChangeListText(const ChangedMatches& changedMatches, std::string& text) {
    // At most " 13," seven times: built in a buffer, then stored with one copy.
    std::array<char, std::size_t{4} * ChangesPerRow> buffer{};
    std::size_t length = 0;
    for (int slot = 0; slot < ChangesPerRow; ++slot) {
        if (slot > 0)
            buffer[length++] = ',';
        const int matchNumber = changedMatches[slot] + 1;
        buffer[length++] = ' ';
        if (matchNumber >= 10)
            buffer[length++] = static_cast<char>('0' + matchNumber / 10);
        buffer[length++] = static_cast<char>('0' + matchNumber % 10);
    }
    text.assign(buffer.data(), length);
}

} // namespace

std::string rowSignText(const Row& row) {
    std::string text;
    writeRowSignText(row, text);
    return text;
}

std::string changeListText(const ChangedMatches& changedMatches) {
    std::string text;
    writeChangeListText(changedMatches, text);
    return text;
}

void recordAcceptedRow(WindowTables& tables, int rowIndex, const Row& row,
                       const ChangedMatches& changedMatches, MatchTable<int>& changeCounts) {
    for (int match : changedMatches)
        ++changeCounts[match];
    writeChangeListText(changedMatches, tables.ChangeListTexts[rowIndex]);
    writeRowSignText(row, tables.RowSignTexts[rowIndex]);
}

void countSigns(const std::vector<std::string>& rowSignTexts, int lastRowIndex,
                SignCountTable& signCounts) {
    // Counted without a branch per sign: the signs of random rows defeat branch prediction.
    // Column 3 takes whatever is not a sign, which only an edited table could hold.
    static constexpr auto Column = [] {
        std::array<std::uint8_t, 256> column{};
        column.fill(3);
        column['1'] = 0;
        column['X'] = 1;
        column['2'] = 2;
        return column;
    }();
    MatchTable<std::array<int, SignKinds + 1>> counts{};
    for (int row = 0; row <= lastRowIndex; ++row) {
        const std::string& text = rowSignTexts[row];
        const int matches = std::min(MatchCount, static_cast<int>(text.size()));
        for (int match = 0; match < matches; ++match)
            ++counts[match][Column[static_cast<unsigned char>(text[match])]];
    }
    for (int match = 0; match < MatchCount; ++match)
        std::copy_n(counts[match].begin(), SignKinds, signCounts[match].begin());
}

} // namespace quorbel
