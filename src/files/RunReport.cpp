#include "files/RunReport.h"

#include <array>
#include <charconv>
#include <type_traits>

namespace quorbel {

namespace {

// A text of the report as its Windows-1252 bytes, converted when the program is compiled:
// the report's few letters beyond ASCII (å ä ö) go into the file as they are written,
// with no conversion pass over the finished text. The report needs only Latin-1 letters,
// which Windows-1252 holds at their own code points; any other character stops the build.
template <std::size_t Capacity> struct Windows1252Text {
    std::array<char, Capacity> Bytes{};
    std::size_t Size = 0;

    constexpr operator std::string_view() const { return {Bytes.data(), Size}; }
};

template <std::size_t Capacity>
consteval Windows1252Text<Capacity> windows1252(std::string_view utf8) {
    Windows1252Text<Capacity> text;
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        if (lead < 0x80) {
            text.Bytes[text.Size++] = utf8[at];
            continue;
        }
        if ((lead != 0xC2 && lead != 0xC3) || at + 1 == utf8.size())
            throw "the report holds only ASCII and Latin-1 letters";
        const auto follower = static_cast<unsigned char>(utf8[++at]);
        const unsigned codePoint = ((lead & 0x1FU) << 6) | (follower & 0x3FU);
        if ((follower & 0xC0) != 0x80 || codePoint < 0xA0)
            throw "the report holds only ASCII and Latin-1 letters";
        text.Bytes[text.Size++] = static_cast<char>(codePoint);
    }
    return text;
}

constexpr auto LockedMatchesBytes = windows1252<LockedMatchesLead.size()>(LockedMatchesLead);
constexpr auto NoLockedMatchesBytes = windows1252<NoLockedMatches.size()>(NoLockedMatches);
constexpr auto ChangedMatchesBytes = windows1252<ChangedMatchesLead.size()>(ChangedMatchesLead);
constexpr auto ChangeCountsBytes = windows1252<ChangeCountsLead.size()>(ChangeCountsLead);
constexpr auto RetakeFlagsBytes = windows1252<RetakeFlagsLead.size()>(RetakeFlagsLead);
constexpr auto CompareDrawsBytes = windows1252<CompareDrawsLead.size()>(CompareDrawsLead);
constexpr auto SlotMaxPercentsBytes = windows1252<SlotMaxPercentsLead.size()>(SlotMaxPercentsLead);
static_assert(std::string_view(LockedMatchesBytes) == "L\xE5sta match nr \xE4r: ");

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view BlankLine = " \r\n";

// A whole number as NumberText, without a string of its own per number.
void addNumber(std::string& text, long long value) {
    char digits[24];
    digits[0] = ' ';
    auto [end, error] = std::to_chars(digits + 1, digits + sizeof digits, value);
    (void)error; // 23 characters hold every long long
    const char* start = value < 0 ? digits + 1 : digits;
    text.append(start, static_cast<std::size_t>(end - start));
}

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
        addNumber(text, signCounts[match][column]);
    }
    text += LineEnd;
}

// The seven values of a row's change slots, one blank between neighbours.
template <typename T>
void addSlotLine(std::string& text, std::string_view lead, const SlotTable<T>& values) {
    text += lead;
    for (int slot = 0; slot < ChangesPerRow; ++slot) {
        if (slot > 0)
            text += ' ';
        if constexpr (std::is_same_v<T, double>)
            text += decimalNumberText(values[slot]);
        else
            addNumber(text, values[slot]);
    }
    text += LineEnd;
}

} // namespace

std::string runReportFileName(const Date& date) {
    return "Quorbel_rapport_" + dateText(date) + ".txt";
}

std::string runReportContent(const std::vector<std::string>& rowSignTexts,
                             const std::vector<ChangeListText>& changeListTexts,
                             const SignCountTable& signCounts, const MatchTable<int>& changeCounts,
                             std::string_view singleRowText, const MatchTable<int>& lockTable,
                             int lastRowIndex, const PercentStatisticTables* percentStatistics) {
    // Room for all of it at once: a 10000-row report is about a megabyte.
    std::size_t size = 1024;
    for (int row = 0; row <= lastRowIndex; ++row)
        size += 4 * rowSignTexts[row].size() + changeListTexts[row].Length + 40;
    if (percentStatistics != nullptr)
        size += static_cast<std::size_t>(lastRowIndex + 1) * 220;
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
    text += LockedMatchesBytes;
    bool anyLocked = false;
    for (int match = 0; match < MatchCount; ++match) {
        if (lockTable[match] == 1) {
            addNumber(text, match + 1);
            anyLocked = true;
        }
    }
    if (!anyLocked)
        text += NoLockedMatchesBytes;
    text += LineEnd;
    text += BlankLine;
    if (percentStatistics != nullptr) {
        for (int row = 0; row <= lastRowIndex; ++row) {
            addSlotLine(text, RetakeFlagsBytes, percentStatistics->RetakeFlags[row]);
            addSlotLine(text, CompareDrawsBytes, percentStatistics->CompareDraws[row]);
            addSlotLine(text, SlotMaxPercentsBytes, percentStatistics->SlotMaxPercents[row]);
        }
    }
    text += BlankLine;

    for (int row = 0; row <= lastRowIndex; ++row) {
        text += ChangedRowLead;
        addNumber(text, row + 1);
        text += ChangedMatchesBytes;
        text += changeListTexts[row].text();
        text += LineEnd;
    }
    text += BlankLine;
    text += ChangeCountsBytes;
    for (int match = 0; match < MatchCount; ++match)
        addNumber(text, changeCounts[match]);
    text += LineEnd;
    return text;
}

} // namespace quorbel
