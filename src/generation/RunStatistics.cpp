#include "generation/RunStatistics.h"

#include "model/NumberText.h"

namespace quorbel {

std::string rowSignText(const Row& row) {
    std::string text(MatchCount, ' ');
    for (int match = 0; match < MatchCount; ++match)
        text[match] = signLetter(row[match]);
    return text;
}

std::string changeListText(const ChangedMatches& changedMatches) {
    std::string text;
    for (int slot = 0; slot < ChangesPerRow; ++slot) {
        if (slot > 0)
            text += ',';
        text += numberText(changedMatches[slot] + 1);
    }
    return text;
}

void recordAcceptedRow(WindowTables& tables, int rowIndex, const Row& row,
                       const ChangedMatches& changedMatches, MatchTable<int>& changeCounts) {
    for (int match : changedMatches)
        ++changeCounts[match];
    tables.ChangeListTexts[rowIndex] = changeListText(changedMatches);
    tables.RowSignTexts[rowIndex] = rowSignText(row);
}

void countSigns(const std::vector<std::string>& rowSignTexts, int lastRowIndex,
                SignCountTable& signCounts) {
    for (auto& counts : signCounts)
        counts.fill(0);
    for (int row = 0; row <= lastRowIndex; ++row) {
        const std::string& text = rowSignTexts[row];
        for (int match = 0; match < MatchCount && match < static_cast<int>(text.size()); ++match) {
            if (auto sign = signFromText(std::string_view(&text[match], 1)))
                ++signCounts[match][signCode(*sign) - 1];
        }
    }
}

} // namespace quorbel
