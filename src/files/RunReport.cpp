#include "files/RunReport.h"

#include "files/TextFile.h"

namespace quorbel {

namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view BlankLine = " \r\n";

// Rows, signs and counts are ASCII, so the text is built in UTF-8 and turned into
// Windows-1252 once: a character the code page lacks then fails loudly in one place.
void addSignLine(std::string& text, const std::string& signs) {
    text += "   ";
    for (std::size_t match = 0; match < signs.size(); ++match) {
        if (match > 0)
            text += " , ";
        text += signs[match];
    }
    text += LineEnd;
}

void addCountsLine(std::string& text, char sign, const SignCountTable& signCounts, int column) {
    text += sign;
    text += ':';
    for (int match = 0; match < MatchCount; ++match) {
        if (match > 0)
            text += " ,";
        text += numberText(signCounts[match][column]);
    }
    text += LineEnd;
}

} // namespace

std::string runReportFileName(const Date& date) {
    return "Quorbel_rapport_" + dateText(date) + ".txt";
}

std::string runReportContent(const std::vector<std::string>& rowSignTexts,
                             const std::vector<std::string>& changeListTexts,
                             const SignCountTable& signCounts, const MatchTable<int>& changeCounts,
                             std::string_view singleRowText, const MatchTable<int>& lockTable,
                             int lastRowIndex) {
    std::string text;
    text.reserve(static_cast<std::size_t>(lastRowIndex + 1) * 110 + 600);
    for (int row = 0; row <= lastRowIndex; ++row)
        addSignLine(text, rowSignTexts[row]);
    text += BlankLine;
    text += SignCountsHeading;
    text += LineEnd;
    addCountsLine(text, '1', signCounts, 0);
    addCountsLine(text, 'X', signCounts, 1);
    addCountsLine(text, '2', signCounts, 2);
    text += BlankLine;

    text += RowCountLead;
    text += rowCountText(lastRowIndex + 1);
    text += LineEnd;
    text += SingleRowLead;
    text += singleRowText;
    text += LineEnd;
    text += LockedMatchesLead;
    bool anyLocked = false;
    for (int match = 0; match < MatchCount; ++match) {
        if (lockTable[match] == 1) {
            text += numberText(match + 1);
            anyLocked = true;
        }
    }
    if (!anyLocked)
        text += NoLockedMatches;
    text += LineEnd;
    text += BlankLine;
    text += BlankLine;

    for (int row = 0; row <= lastRowIndex; ++row) {
        text += ChangedRowLead;
        text += numberText(row + 1);
        text += ChangedMatchesLead;
        text += changeListTexts[row];
        text += LineEnd;
    }
    text += BlankLine;
    text += ChangeCountsLead;
    for (int match = 0; match < MatchCount; ++match)
        text += numberText(changeCounts[match]);
    text += LineEnd;
    return toWindows1252(text);
}

std::optional<FileFault> writeRunReport(const std::filesystem::path& folder, const Date& date,
                                        const std::vector<std::string>& rowSignTexts,
                                        const std::vector<std::string>& changeListTexts,
                                        const SignCountTable& signCounts,
                                        const MatchTable<int>& changeCounts,
                                        std::string_view singleRowText,
                                        const MatchTable<int>& lockTable, int lastRowIndex) {
    return writeFileSafely(folder, runReportFileName(date),
                           runReportContent(rowSignTexts, changeListTexts, signCounts, changeCounts,
                                            singleRowText, lockTable, lastRowIndex));
}

} // namespace quorbel
