#include "files/RunReport.h"

#include "files/TextFile.h"

namespace quorbel {

namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view BlankLine = " \r\n";

void addSignLine(std::string& text, const std::string& signs) {
    // The line is laid out in place: a report of 10000 rows is built in a few milliseconds.
    const std::size_t start = text.size();
    const std::size_t width = signs.empty() ? 3 : 3 + 4 * signs.size() - 3;
    text.resize(start + width, ' ');
    for (std::size_t match = 0; match < signs.size(); ++match) {
        text[start + 3 + 4 * match] = signs[match];
        if (match > 0)
            text[start + 4 * match + 1] = ',';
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

// Built in UTF-8 like every text of the program and turned into Windows-1252 once at the
// end, so that a character the code page lacks fails loudly in one place.
std::string runReportContent(const std::vector<std::string>& rowSignTexts,
                             const std::vector<ChangeListText>& changeListTexts,
                             const SignCountTable& signCounts, const MatchTable<int>& changeCounts,
                             std::string_view singleRowText, const MatchTable<int>& lockTable,
                             int lastRowIndex) {
    // Room for all of it at once: a 10000-row report is about a megabyte.
    std::size_t size = 1024;
    for (int row = 0; row <= lastRowIndex; ++row)
        size += 4 * rowSignTexts[row].size() + changeListTexts[row].Length + 40;
    std::string text;
    text.reserve(size);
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
        text += changeListTexts[row].text();
        text += LineEnd;
    }
    text += BlankLine;
    text += ChangeCountsLead;
    for (int match = 0; match < MatchCount; ++match)
        text += numberText(changeCounts[match]);
    text += LineEnd;
    toWindows1252InPlace(text);
    return text;
}

std::optional<FileFault> writeRunReport(const std::filesystem::path& folder, const Date& date,
                                        const std::vector<std::string>& rowSignTexts,
                                        const std::vector<ChangeListText>& changeListTexts,
                                        const SignCountTable& signCounts,
                                        const MatchTable<int>& changeCounts,
                                        std::string_view singleRowText,
                                        const MatchTable<int>& lockTable, int lastRowIndex) {
    return writeFileSafely(folder, runReportFileName(date),
                           runReportContent(rowSignTexts, changeListTexts, signCounts, changeCounts,
                                            singleRowText, lockTable, lastRowIndex));
}

} // namespace quorbel
