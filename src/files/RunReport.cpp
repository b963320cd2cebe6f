#include "files/RunReport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "model/FastPath.h"

#if defined(QUORBEL_HAS_SSE2)
#include <emmintrin.h>
#endif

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

// One line per row: "   " and the signs with " , " between neighbours, 54 bytes with CR LF.
constexpr std::size_t SignLineSize = 3 + 4 * MatchCount - 3 + 2;
// How far the writing of the row lines may reach past the last one: the whole stores of a sign
// line's end and of a list's last piece. What follows overwrites it; the room has it to spare.
constexpr std::size_t RowLinesOverreach = 8;

// A copy of a pattern with the signs put in.
constexpr std::string_view SignLinePattern =
    "   ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ?\r\n";
static_assert(SignLinePattern.size() == SignLineSize);

char* writeSignLinesPlain(char* out, const RowSignText* rows, int rowCount) {
    for (int row = 0; row < rowCount; ++row, out += SignLineSize) {
        // The letters are read before any is written: a store into the report might
        // otherwise, for all the compiler knows, have changed the row's letters.
        const RowSignText letters = rows[row];
        std::copy(SignLinePattern.begin(), SignLinePattern.end(), out);
        for (int match = 0; match < MatchCount; ++match)
            out[3 + 4 * match] = letters.Letters[match];
    }
    return out;
}

#if defined(QUORBEL_HAS_SSE2)
// Each sign becomes four bytes, the sign and " , ": the row's 16 bytes are widened to four
// lanes of 32 bits and the separator put in by one OR per 16 bytes of line. The 13th sign ends
// the line with CR LF and starts the next one with its three blanks in one 8-byte store, so a
// line costs one load and five stores.
char* writeSignLinesSse2(char* out, const RowSignText* rows, int rowCount) {
    static_assert(sizeof(RowSignText::Letters) == 16 && SignLineSize == 54);
    const __m128i zero = _mm_setzero_si128();
    const __m128i separator = _mm_set1_epi32(0x202C2000);     // the sign's byte, " , "
    constexpr std::uint64_t LineTurn = 0x0000'2020'200A'0D00; // the sign's byte, CR LF, "   "
    std::fill_n(out, 3, ' ');
    for (int row = 0; row < rowCount; ++row, out += SignLineSize) {
        const __m128i letters =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[row].Letters.data()));
        const __m128i low = _mm_unpacklo_epi8(letters, zero);  // signs 1 to 8, 16 bits each
        const __m128i high = _mm_unpackhi_epi8(letters, zero); // signs 9 to 13 and the slack
        const __m128i signs1to4 = _mm_or_si128(_mm_unpacklo_epi16(low, zero), separator);
        const __m128i signs5to8 = _mm_or_si128(_mm_unpackhi_epi16(low, zero), separator);
        const __m128i signs9to12 = _mm_or_si128(_mm_unpacklo_epi16(high, zero), separator);
        const std::uint64_t end = LineTurn | static_cast<std::uint64_t>(_mm_extract_epi16(high, 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3), signs1to4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 19), signs5to8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 35), signs9to12);
        std::memcpy(out + 51, &end, sizeof end);
    }
    return out;
}
#endif

char* writeSignLines(char* out, const RowSignText* rows, int rowCount, FastPath path) {
#if defined(QUORBEL_HAS_SSE2)
    if (path == FastPath::Sse2)
        return writeSignLinesSse2(out, rows, rowCount);
#endif
    (void)path;
    return writeSignLinesPlain(out, rows, rowCount);
}

// The pieces of a change list, each copied as eight bytes whole and followed where its length
// says: " 5, 12," for the matches of two neighbouring slots, and " 6" with the line end for the
// last slot. A list of seven is three pairs and a last piece. Indexed by what four bits a
// match takes, or eight a pair.
template <std::size_t Count> struct ChangePieces {
    std::array<std::array<char, 8>, Count> Characters{};
    std::array<std::uint8_t, Count> Lengths{};
};

// A match's number after a blank, and what follows it.
constexpr char* putMatchNumber(char* out, int match, std::string_view after) {
    const int number = match + 1;
    *out++ = ' ';
    if (number >= 10)
        *out++ = static_cast<char>('0' + number / 10);
    *out++ = static_cast<char>('0' + number % 10);
    return std::copy(after.begin(), after.end(), out);
}

// Matches 0 to 12 take four bits each: a pair is indexed by the first match and the second
// one times 16.
constexpr ChangePieces<256> ChangePairPieces = [] {
    ChangePieces<256> pieces;
    for (int first = 0; first < MatchCount; ++first) {
        for (int second = 0; second < MatchCount; ++second) {
            const int index = first | second << 4;
            char* const start = pieces.Characters[index].data();
            const char* end = putMatchNumber(putMatchNumber(start, first, ","), second, ",");
            pieces.Lengths[index] = static_cast<std::uint8_t>(end - start);
        }
    }
    return pieces;
}();

constexpr ChangePieces<16> LastChangePieces = [] {
    ChangePieces<16> pieces;
    for (int match = 0; match < MatchCount; ++match) {
        char* const start = pieces.Characters[match].data();
        const char* end = putMatchNumber(start, match, LineEnd);
        pieces.Lengths[match] = static_cast<std::uint8_t>(end - start);
    }
    return pieces;
}();

static_assert(std::string_view(ChangePairPieces.Characters[4 | 11 << 4].data()) == " 5, 12," &&
              std::string_view(LastChangePieces.Characters[12].data()) == " 13\r\n");

// The longest line "Rad", the row number, " ändrade matcher är " and the change list can
// make: seven numbers with ", " between them, of which at most the four of matches 10 to 13
// have two digits.
constexpr std::size_t LongestChangeList = ChangesPerRow * 3 - 1 + (MatchCount - 9);
static_assert(LongestChangeList == std::string_view(" 13, 12, 11, 10, 9, 8, 7").size());

// The start of the "Rad" lines of the row numbers 10 * tens to 10 * tens + 9: "Rad", the
// number and " ändrade matcher är ", the number's last digit left for each row to put in. Ten
// rows share one, so that no row works out its number's digits.
struct ChangedRowHead {
    std::array<char, 32> Bytes{}; // copied whole: the list that follows overwrites the rest
    std::size_t Size = 0;
    std::size_t LastDigit = 0; // where the number's last digit stands
};

// Room for every row number up to MaxRowCount.
static_assert(ChangedRowLead.size() + 1 + 5 + ChangedMatchesBytes.Size <=
                  sizeof ChangedRowHead::Bytes &&
              MaxRowCount < 100000);

ChangedRowHead changedRowHead(int tens) {
    ChangedRowHead head;
    char* const start = head.Bytes.data();
    char* out = std::copy_n(ChangedRowLead.data(), ChangedRowLead.size(), start);
    *out++ = ' ';
    if (tens > 0)
        out = std::to_chars(out, start + head.Bytes.size(), tens).ptr;
    head.LastDigit = static_cast<std::size_t>(out - start);
    *out++ = '0';
    out = std::copy_n(ChangedMatchesBytes.Bytes.data(), ChangedMatchesBytes.Size, out);
    head.Size = static_cast<std::size_t>(out - start);
    return head;
}

// The longest "Rad" line of rows 0 to rowCount - 1, which the writing reaches no further than:
// the head of the largest row number, whose whole 32 bytes the list overwrites, the list and
// the line end.
std::size_t changedRowLineBound(int rowCount) {
    return changedRowHead(rowCount / 10).Size + LongestChangeList + LineEnd.size();
}

// The list of a row's seven changed matches and the line end. The slots' matches are taken
// from the list's word two at a time, each in the low four bits of its byte.
char* writeChangeList(char* out, const ChangeList& changes) {
    static_assert(ChangesPerRow == 7 && MatchCount <= 16);
    std::uint64_t matches = changes.Matches;
    for (int pair = 0; pair < 3; ++pair, matches >>= 16) {
        const auto twoBytes = static_cast<unsigned>(matches & 0x0F0F);
        const unsigned index = (twoBytes | twoBytes >> 4) & 0xFF;
        std::memcpy(out, ChangePairPieces.Characters[index].data(), 8);
        out += ChangePairPieces.Lengths[index];
    }
    const auto last = static_cast<unsigned>(matches & 0x0F);
    std::memcpy(out, LastChangePieces.Characters[last].data(), 8);
    return out + LastChangePieces.Lengths[last];
}

// The "Rad" lines of rows from to to - 1, ten row numbers to a head.
char* writeChangedRowLines(char* out, const ChangeList* lists, int from, int to) {
    for (int first = from; first < to;) {
        const int tens = (first + 1) / 10;
        const ChangedRowHead head = changedRowHead(tens);
        const int end = std::min(10 * tens + 9, to); // the rows whose number has these tens
        char lastDigit = static_cast<char>('0' + (first + 1) % 10);
        for (int row = first; row < end; ++row, ++lastDigit) {
            std::memcpy(out, head.Bytes.data(), head.Bytes.size());
            out[head.LastDigit] = lastDigit;
            out = writeChangeList(out + head.Size, lists[row]);
        }
        first = end;
    }
    return out;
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

// How many rows' lines are written at a time before a whole block is handed on: few enough
// that what is left over after a block, moved to the front for the next, stays small.
constexpr int RowsAtATime = 64;

// The report's bytes as they are written, handed to put a block of ReportBlockSize at a time,
// counted from the file's start: a disk takes whole pages fastest. Room for one block and for
// the most one step writes after it is taken once.
class BlockPutter {
public:
    BlockPutter(const PutPiece& put, std::size_t mostPerStep)
        : put_(put), room_(ReportBlockSize + mostPerStep) {}

    // Where the next bytes go; there is room for the most one step writes.
    char* end() { return room_.data() + filled_; }

    // The bytes up to end are written: every whole block goes on. False once put refused one.
    bool wrote(const char* end) {
        filled_ = static_cast<std::size_t>(end - room_.data());
        if (filled_ < ReportBlockSize)
            return true;
        if (!put_(std::string_view(room_.data(), ReportBlockSize)))
            return false;
        filled_ -= ReportBlockSize;
        std::memmove(room_.data(), room_.data() + ReportBlockSize, filled_);
        return true;
    }

    // Bytes of any length, a block's room at a time.
    bool append(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t taken = std::min(bytes.size(), ReportBlockSize - filled_);
            if (!wrote(std::copy_n(bytes.data(), taken, end())))
                return false;
            bytes.remove_prefix(taken);
        }
        return true;
    }

    // What is left, the file's last block.
    void finish() {
        if (filled_ > 0)
            (void)put_(std::string_view(room_.data(), filled_));
    }

private:
    const PutPiece& put_;
    FileBytes room_;
    std::size_t filled_ = 0;
};

// The report in order: the sign lines, the lines between the two row loops, the "Rad" lines
// and the last lines, each loop over the rows written RowsAtATime rows at a time straight into
// the block's room: no growing and no call per line. Stops once put refuses a block.
void putReport(const RowSignTable& rowSignTexts, const SlotArray<ChangeList>& changeLists,
               const SignCountTable& signCounts, const MatchTable<int>& changeCounts,
               std::string_view singleRowText, const MatchTable<int>& lockTable, int lastRowIndex,
               const PercentStatisticTables* percentStatistics, FastPath path,
               const PutPiece& put) {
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

    const int rowCount = std::max(lastRowIndex + 1, 0);
    const std::size_t lineRoom = std::max(SignLineSize, changedRowLineBound(rowCount));
    BlockPutter blocks(put, RowsAtATime * lineRoom + RowLinesOverreach);
    for (int first = 0; first < rowCount; first += RowsAtATime) {
        const int count = std::min(RowsAtATime, rowCount - first);
        if (!blocks.wrote(writeSignLines(blocks.end(), rowSignTexts.data() + first, count, path)))
            return;
    }
    if (!blocks.append(middle))
        return;
    for (int first = 0; first < rowCount; first += RowsAtATime) {
        const int to = std::min(first + RowsAtATime, rowCount);
        if (!blocks.wrote(writeChangedRowLines(blocks.end(), changeLists.data(), first, to)))
            return;
    }
    if (blocks.append(tail))
        blocks.finish();
}

} // namespace

std::string runReportFileName(const Date& date) {
    return "Quorbel_rapport_" + dateText(date) + ".txt";
}

std::string runReportContent(const RowSignTable& rowSignTexts,
                             const SlotArray<ChangeList>& changeLists,
                             const SignCountTable& signCounts, const MatchTable<int>& changeCounts,
                             std::string_view singleRowText, const MatchTable<int>& lockTable,
                             int lastRowIndex, const PercentStatisticTables* percentStatistics,
                             FastPath path) {
    // Room for the row lines and a few hundred bytes more is taken at once; only the
    // percentage section makes it grow.
    const auto rows = static_cast<std::size_t>(std::max(lastRowIndex + 1, 0));
    std::string text;
    text.reserve(rows * (SignLineSize + changedRowLineBound(lastRowIndex + 1)) + 1024);
    putReport(rowSignTexts, changeLists, signCounts, changeCounts, singleRowText, lockTable,
              lastRowIndex, percentStatistics, path, [&text](std::string_view piece) {
                  text += piece;
                  return true;
              });
    return text;
}

void putRunReport(const RowSignTable& rowSignTexts, const SlotArray<ChangeList>& changeLists,
                  const SignCountTable& signCounts, const MatchTable<int>& changeCounts,
                  std::string_view singleRowText, const MatchTable<int>& lockTable,
                  int lastRowIndex, const PercentStatisticTables* percentStatistics,
                  const PutPiece& put) {
    putReport(rowSignTexts, changeLists, signCounts, changeCounts, singleRowText, lockTable,
              lastRowIndex, percentStatistics, FastestPath, put);
}

} // namespace quorbel
