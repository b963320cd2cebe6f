#include "files/RunReport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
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

// "   " and the signs with " , " between neighbours: a copy of a pattern with the signs put in.
constexpr std::string_view SignLinePattern =
    "   ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ?\r\n";

char* writeSignLine(char* out, const RowSignText& signs) {
    // The letters are read before any is written: a store into the report might otherwise,
    // for all the compiler knows, have changed the row's letters.
    const RowSignText letters = signs;
    std::copy(SignLinePattern.begin(), SignLinePattern.end(), out);
    for (int match = 0; match < MatchCount; ++match)
        out[3 + 4 * match] = letters.Letters[match];
    return out + SignLinePattern.size();
}

int decimalDigits(int value) {
    int digits = 1;
    for (; value >= 10; value /= 10)
        ++digits;
    return digits;
}

// The pieces of a change list, one per match: a blank, the match number and a comma, padded
// to four characters so that each is copied whole.
struct ChangePiece {
    std::array<char, 4> Characters;
    std::uint8_t Length;
};

constexpr std::array<ChangePiece, MatchCount> ChangePieces = [] {
    std::array<ChangePiece, MatchCount> pieces{};
    for (int match = 0; match < MatchCount; ++match) {
        const int number = match + 1;
        ChangePiece& piece = pieces[match];
        if (number < 10)
            piece = {{' ', static_cast<char>('0' + number), ',', ' '}, 3};
        else
            piece = {{' ', static_cast<char>('0' + number / 10),
                      static_cast<char>('0' + number % 10), ','},
                     4};
    }
    return pieces;
}();

// The longest line "Rad", the row number, " ändrade matcher är " and the change list can
// make: seven numbers with ", " between them, of which at most the four of matches 10 to 13
// have two digits.
constexpr std::size_t LongestChangeList = ChangesPerRow * 3 - 1 + (MatchCount - 9);
static_assert(LongestChangeList == std::string_view(" 13, 12, 11, 10, 9, 8, 7").size());

std::size_t changedRowLineBound(int rowNumberDigits) {
    return ChangedRowLead.size() + 1 + static_cast<std::size_t>(rowNumberDigits) +
           ChangedMatchesBytes.Size + LongestChangeList + LineEnd.size();
}

char* writeChangedRowLine(char* out, int row, const ChangeList& changes) {
    // Read before any is written, as with the sign letters.
    const ChangeList list = changes;
    out = std::copy_n(ChangedRowLead.data(), ChangedRowLead.size(), out);
    *out++ = ' ';
    out = std::to_chars(out, out + 8, row + 1).ptr;
    out = std::copy_n(ChangedMatchesBytes.Bytes.data(), ChangedMatchesBytes.Size, out);
#pragma GCC unroll 7
    for (int slot = 0; slot < ChangesPerRow; ++slot) {
        const ChangePiece& piece = ChangePieces[list.match(slot)];
        std::memcpy(out, piece.Characters.data(), 4);
        out += piece.Length;
    }
    // The line end takes the place of the last piece's comma.
    return std::copy(LineEnd.begin(), LineEnd.end(), out - 1);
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

std::string runReportContent(const RowSignTable& rowSignTexts,
                             const SlotArray<ChangeList>& changeLists,
                             const SignCountTable& signCounts, const MatchTable<int>& changeCounts,
                             std::string_view singleRowText, const MatchTable<int>& lockTable,
                             int lastRowIndex, const PercentStatisticTables* percentStatistics) {
    // The lines between the two row loops and after them, a few hundred bytes (or three
    // lines a row more in percent mode).
    std::string middle;
    middle += BlankLine;
    middle += SignCountsHeading;
    middle += LineEnd;
    addCountsLine(middle, '1', signCounts, 0);
    addCountsLine(middle, 'X', signCounts, 1);
    addCountsLine(middle, '2', signCounts, 2);
    middle += BlankLine;

    middle += RowCountLead;
    middle += rowCountText(lastRowIndex + 1);
    middle += LineEnd;
    middle += SingleRowLead;
    middle += singleRowText;
    middle += LineEnd;
    middle += LockedMatchesBytes;
    bool anyLocked = false;
    for (int match = 0; match < MatchCount; ++match) {
        if (lockTable[match] == 1) {
            addNumber(middle, match + 1);
            anyLocked = true;
        }
    }
    if (!anyLocked)
        middle += NoLockedMatchesBytes;
    middle += LineEnd;
    middle += BlankLine;
    if (percentStatistics != nullptr) {
        for (int row = 0; row <= lastRowIndex; ++row) {
            addSlotLine(middle, RetakeFlagsBytes, percentStatistics->RetakeFlags[row]);
            addSlotLine(middle, CompareDrawsBytes, percentStatistics->CompareDraws[row]);
            addSlotLine(middle, SlotMaxPercentsBytes, percentStatistics->SlotMaxPercents[row]);
        }
    }
    middle += BlankLine;

    std::string tail;
    tail += BlankLine;
    tail += ChangeCountsBytes;
    for (int match = 0; match < MatchCount; ++match)
        addNumber(tail, changeCounts[match]);
    tail += LineEnd;

    // The two loops over the rows, a megabyte for 10000 rows, get room enough for their
    // longest lines first and are then written in one pass each: no growing and no call per
    // line. What is left over is cut off at the end.
    const int rowCount = lastRowIndex + 1;
    const auto rows = static_cast<std::size_t>(rowCount);
    const std::size_t room =
        middle.size() + tail.size() +
        rows * (SignLinePattern.size() + changedRowLineBound(decimalDigits(rowCount)));
    std::string text(room, '\0');
    char* out = text.data();
    for (int row = 0; row <= lastRowIndex; ++row)
        out = writeSignLine(out, rowSignTexts[row]);
    out = std::copy_n(middle.data(), middle.size(), out);
    for (int row = 0; row <= lastRowIndex; ++row)
        out = writeChangedRowLine(out, row, changeLists[row]);
    out = std::copy(tail.begin(), tail.end(), out);
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

} // namespace quorbel
