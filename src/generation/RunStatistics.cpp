#include "generation/RunStatistics.h"

#include <algorithm>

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
    text.clear();
    for (int slot = 0; slot < ChangesPerRow; ++slot) {
        if (slot > 0)
            text += ',';
        int matchNumber = changedMatches[slot] + 1;
        text += ' ';
        if (matchNumber >= 10)
            text += static_cast<char>('0' + matchNumber / 10);
        text += static_cast<char>('0' + matchNumber % 10);
    }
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
    for (auto& counts : signCounts)
        counts.fill(0);
    for (int row = 0; row <= lastRowIndex; ++row) {
        const std::string& text = rowSignTexts[row];
        const int matches = std::min(MatchCount, static_cast<int>(text.size()));
        for (int match = 0; match < matches; ++match) {
            switch (text[match]) {
            case '1':
                ++signCounts[match][0];
                break;
            case 'X':
                ++signCounts[match][1];
                break;
            case '2':
                ++signCounts[match][2];
                break;
            default:
                break;
            }
        }
    }
}

} // namespace quorbel
