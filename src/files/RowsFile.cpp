#include "files/RowsFile.h"

#include "model/NumberText.h"
#include "model/ReadNumber.h"
#include "model/WindowTables.h"
#include "saving/FileSet.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(QUORBEL_HAS_SSE2)
#include <emmintrin.h>
#endif

namespace quorbel {

namespace {

const std::string RowsFileText(RowsFileName);

constexpr std::size_t LineSize = MatchCount + 2; // the signs and CR LF

// Walks the fields of a rows file. The files the program writes hold one field per line; a
// file edited by hand still reads the way the checking tools have always read it: blanks
// before a field skipped, a field ending at a comma or a line end (CR LF, LF or CR, taken
// with it), and a field in double quotes running to the closing quote.
class FieldReader {
public:
    FieldReader(std::string_view bytes, FastPath path) : bytes_(bytes), path_(path) {}

    // Where the next field lies into place; false when the bytes hold no more fields.
    bool next(TextPlace& place) {
        // The position goes in and out by value, so that it can stay in a register instead of
        // in memory that every step would wait for.
        const std::size_t after = takeField(bytes_, position_, place);
        position_ = after == NoField ? bytes_.size() : after;
        return after != NoField;
    }

    // Where the next fields lie into slots 0 to count - 1, in order; how many were read,
    // fewer than count when the bytes ran out of fields. The lines a run writes go the short
    // way: as many as come first are only counted, into lineRows, and lie from lineStart on;
    // their slots are not written.
    int nextInto(TextPlace* slots, int count, int& lineRows, std::uint32_t& lineStart) {
        lineStart = static_cast<std::uint32_t>(position_);
        lineRows = countRowLines(count);
        int filled = lineRows;
        while (filled < count) {
            filled = takeRowLines(slots, filled, count);
            if (filled == count || !next(slots[filled]))
                break;
            ++filled;
        }
        return filled;
    }

    // How far the fields read so far reach into the bytes.
    std::size_t position() const { return position_; }

private:
    static constexpr std::size_t NoField = std::string_view::npos;
    static constexpr std::size_t Signs = 13;
    static constexpr std::size_t RowLine = Signs + 2; // the signs, CR and LF

    // Any field, by the rules above, from at on: where it lies into place, and the position
    // after it, or NoField when the bytes hold no more fields.
    static std::size_t takeField(std::string_view bytes, std::size_t at, TextPlace& place) {
        while (at < bytes.size() && bytes[at] == ' ')
            ++at;
        if (at >= bytes.size())
            return NoField;
        if (bytes[at] == '"') {
            std::size_t start = at + 1;
            std::size_t end = bytes.find('"', start);
            if (end == std::string_view::npos)
                end = bytes.size();
            place = placeOf(start, end - start);
            // An unclosed quote leaves the position at the end.
            return takeFieldEnd(bytes, fieldEnd(bytes, std::min(end + 1, bytes.size())));
        }
        const std::size_t end = fieldEnd(bytes, at);
        place = placeOf(at, end - at);
        return takeFieldEnd(bytes, end);
    }

    static bool isFieldEnd(char c) { return c == ',' || c == '\r' || c == '\n'; }

    // The line the program writes for a row, 13 signs and CR LF, read in one step: when none of
    // the 13 bytes is a blank, a quote, a comma, CR or LF (all below "-"), the rules give
    // exactly those 13 bytes as the field and take the line end with it. False when the
    // RowLine bytes at line are not such a line.
    static bool isRowLine(const char* line) {
        constexpr auto CrLf = std::bit_cast<std::uint16_t>(std::array<char, 2>{'\r', '\n'});
        std::uint64_t front;
        std::uint64_t back;
        std::uint16_t end;
        std::memcpy(&front, line, sizeof front);
        std::memcpy(&back, line + Signs - sizeof back, sizeof back);
        std::memcpy(&end, line + Signs, sizeof end);
        return plainBytes(front, back) && end == CrLf;
    }

    // 32 bits hold every place: a rows file is read no further than its first megabyte.
    static TextPlace placeOf(std::size_t start, std::size_t length) {
        return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length)};
    }

    // Row lines into slots from filled on, as long as they come; the slots filled after them.
    // Only lines that lie wholly within the bytes are looked at, so that the loop needs no
    // other bound, and the place in the bytes is a local: the stores into the slots might
    // alias anything, and would make every step read a member back from memory. Kept out of
    // the caller, so that the loop has the registers to itself instead of sharing them with
    // everything readRows holds.
    [[gnu::noinline]] int takeRowLines(TextPlace* slots, int filled, int count) {
        const std::size_t wholeLines = (bytes_.size() - position_) / RowLine;
        TextPlace* slot = slots + filled;
        TextPlace* const stop =
            slot + std::min(wholeLines, static_cast<std::size_t>(count - filled));
        const char* const start = bytes_.data();
        std::size_t at = position_;
        while (slot != stop && isRowLine(start + at)) {
            *slot++ = placeOf(at, Signs);
            at += RowLine;
        }
        position_ = at;
        return static_cast<int>(slot - slots);
    }

    // The row lines from here on, at most count, as long as they come; how many.
    [[gnu::noinline]] int countRowLines(int count) {
        const std::size_t wholeLines = (bytes_.size() - position_) / RowLine;
        const std::size_t most = std::min(wholeLines, static_cast<std::size_t>(count));
        const char* const start = bytes_.data() + position_;
        std::size_t lines = 0;
#if defined(QUORBEL_HAS_SSE2)
        // Four lines at a time, each looked at as 16 bytes (the next line's first byte comes
        // along), as long as all 64 bytes lie within the bytes; the line where a look finds
        // anything else is then found one line at a time.
        if (path_ == FastPath::Sse2) {
            while (lines + 4 < most && rowLines(start + lines * RowLine))
                lines += 4;
        }
#endif
        while (lines != most && isRowLine(start + lines * RowLine))
            ++lines;
        position_ += lines * RowLine;
        return static_cast<int>(lines);
    }

#if defined(QUORBEL_HAS_SSE2)
    // Whether the four lines from line on are row lines, by the test isRowLine makes: their
    // first 13 bytes in "-" to DEL (above 0x2C as signed bytes), then CR LF. Each test is
    // gathered over the four lines first, and only then kept to the bytes it is about.
    // Reads 61 bytes.
    static bool rowLines(const char* line) {
        const __m128i above = _mm_set1_epi8(0x2C);
        const __m128i lineEnd = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\r', '\n', 0);
        const __m128i signPart =
            _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0);
        auto at = [line](int k) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + k * RowLine));
        };
        const __m128i first = at(0);
        const __m128i second = at(1);
        const __m128i third = at(2);
        const __m128i fourth = at(3);
        const __m128i signs = _mm_and_si128(
            _mm_and_si128(_mm_cmpgt_epi8(first, above), _mm_cmpgt_epi8(second, above)),
            _mm_and_si128(_mm_cmpgt_epi8(third, above), _mm_cmpgt_epi8(fourth, above)));
        const __m128i ends = _mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi8(first, lineEnd), _mm_cmpeq_epi8(second, lineEnd)),
            _mm_and_si128(_mm_cmpeq_epi8(third, lineEnd), _mm_cmpeq_epi8(fourth, lineEnd)));
        const __m128i good =
            _mm_or_si128(_mm_and_si128(signs, signPart), _mm_andnot_si128(signPart, ends));
        return (_mm_movemask_epi8(good) & 0x7FFF) == 0x7FFF;
    }
#endif

    // Whether all 16 bytes of the two words lie in "-" to DEL (0x2D to 0x7F): adding 0x53 lifts
    // exactly those to 0x80 and above without a carry into the next byte.
    static bool plainBytes(std::uint64_t first, std::uint64_t second) {
        constexpr std::uint64_t Lanes = 0x0101010101010101ULL;
        const std::uint64_t lifted =
            (first + 0x53 * Lanes) & ~first & (second + 0x53 * Lanes) & ~second;
        return (lifted & 0x80 * Lanes) == 0x80 * Lanes;
    }

    // Every byte of word that equals the byte in each lane of pattern gets its top bit set,
    // the others none (exact for every lane: no borrow runs between them).
    static std::uint64_t equalBytes(std::uint64_t word, std::uint64_t pattern) {
        constexpr std::uint64_t Low7 = 0x7F7F7F7F7F7F7F7FULL;
        const std::uint64_t differ = word ^ pattern;
        return ~(((differ & Low7) + Low7) | differ | Low7);
    }

    // The first field end at or after from, or the end of the bytes. A row line is 13 signs
    // and its line end, so the bytes are looked at eight at a time where the machine stores
    // the first byte lowest, which is where the first set top bit then points.
    static std::size_t fieldEnd(std::string_view bytes, std::size_t from) {
        if constexpr (std::endian::native == std::endian::little) {
            constexpr std::uint64_t Lanes = 0x0101010101010101ULL;
            for (; from + 8 <= bytes.size(); from += 8) {
                std::uint64_t word;
                std::memcpy(&word, bytes.data() + from, sizeof word);
                const std::uint64_t ends = equalBytes(word, ',' * Lanes) |
                                           equalBytes(word, '\r' * Lanes) |
                                           equalBytes(word, '\n' * Lanes);
                if (ends != 0)
                    return from + static_cast<std::size_t>(std::countr_zero(ends)) / 8;
            }
        }
        while (from < bytes.size() && !isFieldEnd(bytes[from]))
            ++from;
        return from;
    }

    // The position after the field end at at: CR LF counts as one end.
    static std::size_t takeFieldEnd(std::string_view bytes, std::size_t at) {
        if (at >= bytes.size())
            return at;
        const char end = bytes[at++];
        if (end == '\r' && at < bytes.size() && bytes[at] == '\n')
            ++at;
        return at;
    }

    std::string_view bytes_;
    FastPath path_;
    std::size_t position_ = 0;
};

RowsReading faultReading(FileFaultKind kind, std::string message) {
    RowsReading reading;
    reading.Fault = FileFault{kind, std::move(message)};
    return reading;
}

// Up to 2^53 a whole double is the very number the count line wrote; above it, or for a
// count beyond the double range, digits would not show what the file says.
std::string tooLongMessage(double count) {
    constexpr double ExactWholeLimit = 9007199254740992.0;
    std::string amount = count <= ExactWholeLimit ? rowCountText(static_cast<long long>(count))
                                                  : std::string("ett för stort antal");
    return "Filen " + RowsFileText + " anger " + amount + " rader, men högst " +
           rowCountText(RowSlotCount) + " rader kan läsas.";
}

std::string rowsText(int count) { return rowCountText(count) + (count == 1 ? " rad" : " rader"); }

// Reads the rows of bytes into loadedRows; cut tells that the file went on beyond them, so that
// a field reaching the end of bytes may be only the start of what the file holds. Once the
// count is known to fit, keep(loadedRows) makes loadedRows.Bytes hold bytes.
template <typename Keep>
RowsReading readRows(std::string_view bytes, bool cut, LoadedRowTable& loadedRows, Keep keep,
                     FastPath path) {
    FieldReader fields(bytes, path);
    TextPlace countPlace{};
    // A file without even a count line reads like one whose count is not a number. A run
    // never writes a file without rows, so such a file was damaged or made by hand.
    double count = fields.next(countPlace)
                       ? std::trunc(readNumber(bytes.substr(countPlace.Start, countPlace.Length)))
                       : 0;
    if (!(count >= 1))
        return faultReading(FileFaultKind::RowsFileEmpty,
                            "Filen " + RowsFileText +
                                " innehåller inga rader: den är skadad eller ändrad för hand. "
                                "Skapa nya rader med Starta uträkning.");
    // Checked before any slot is touched: the slots keep what the last good reading left.
    if (count > RowSlotCount)
        return faultReading(FileFaultKind::RowsFileTooLong, tooLongMessage(count));

    const int rowCount = static_cast<int>(count);
    const int row = fields.nextInto(loadedRows.Places.data(), rowCount, loadedRows.LineRows,
                                    loadedRows.LineStart);
    // The slots read now lie in these bytes, whatever the reading ends in.
    keep(loadedRows);
    if (cut && (row < rowCount || fields.position() >= bytes.size()))
        return faultReading(FileFaultKind::RowsFileTooLarge,
                            "Filen " + RowsFileText +
                                " är för stor: raderna den anger måste rymmas i filens första "
                                "megabyte.");
    if (row < rowCount)
        return faultReading(FileFaultKind::RowsFileIncomplete,
                            "Filen " + RowsFileText + " är ofullständig: den anger " +
                                rowsText(rowCount) + " men innehåller bara " + rowCountText(row) +
                                ".");
    RowsReading reading;
    reading.RowCount = rowCount;
    return reading;
}

// Sized exactly first, then written in one pass: no growing, no call per line.
// One line, the letters and CR LF, for each row: the slot's 16 bytes with CR LF over its
// slack, so that the next line's start covers the byte after it.
char* writeRowLinesPlain(char* out, const RowSignText* rows, std::size_t count) {
    for (std::size_t line = 0; line < count; ++line, out += LineSize) {
        std::array<char, 16> bytes = rows[line].Letters;
        bytes[MatchCount] = '\r';
        bytes[MatchCount + 1] = '\n';
        std::memcpy(out, bytes.data(), bytes.size());
    }
    return out;
}

#if defined(QUORBEL_HAS_SSE2)
// One store a line.
char* writeRowLinesSse2(char* out, const RowSignText* rows, std::size_t count) {
    const __m128i keep = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0);
    const __m128i lineEnd = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\r', '\n', 0);
    for (std::size_t line = 0; line < count; ++line, out += LineSize) {
        const __m128i letters =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[line].Letters.data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_or_si128(_mm_and_si128(letters, keep), lineEnd));
    }
    return out;
}
#endif

char* writeRowLines(char* out, const RowSignText* rows, std::size_t count, FastPath path) {
#if defined(QUORBEL_HAS_SSE2)
    if (path == FastPath::Sse2)
        return writeRowLinesSse2(out, rows, count);
#endif
    (void)path;
    return writeRowLinesPlain(out, rows, count);
}

// Sized exactly first, then written in one pass: no growing, no call per line.
template <typename Bytes>
Bytes makeRowsFile(const RowSignTable& rowSignTexts, int lastRowIndex, FastPath path) {
    const std::string count = rowCountText(lastRowIndex + 1);
    const auto rows = static_cast<std::size_t>(std::max(lastRowIndex + 1, 0));
    // Each line is written as its whole slot of 16 bytes, the letters and CR LF over the
    // slack: the next line's start covers the byte after it, and one byte of room beyond the
    // content takes it after the last line.
    static_assert(sizeof(RowSignText::Letters) == LineSize + 1);
    Bytes content = withRoom<Bytes>(count.size() + 2 + rows * LineSize + 1);
    char* out = std::copy_n(count.data(), count.size(), content.data());
    out = std::copy_n("\r\n", 2, out);
    keepWritten(content, writeRowLines(out, rowSignTexts.data(), rows, path));
    return content;
}

} // namespace

std::string rowsFileContent(const RowSignTable& rowSignTexts, int lastRowIndex, FastPath path) {
    return makeRowsFile<std::string>(rowSignTexts, lastRowIndex, path);
}

FileBytes rowsFileBytes(const RowSignTable& rowSignTexts, int lastRowIndex) {
    return makeRowsFile<FileBytes>(rowSignTexts, lastRowIndex, FastestPath);
}

RowsReading readRowsText(std::string_view bytes, LoadedRowTable& loadedRows, FastPath path) {
    return readRows(
        bytes, false, loadedRows, [bytes](LoadedRowTable& table) { table.Bytes.assign(bytes); },
        path);
}

RowsReading readRowsFile(const std::filesystem::path& folder, LoadedRowTable& loadedRows) {
    return readRowsFile(platformDisk(), folder, loadedRows);
}

RowsReading readRowsFile(Disk& disk, const std::filesystem::path& folder,
                         LoadedRowTable& loadedRows) {
    // The rows are read under the folder's lock, and only once an earlier save that was cut
    // off after its commit point is finished: never from a set that is partly old, partly new.
    const SettledFolder settled = settleFolder(disk, folder, SettleFor::Reading);
    if (settled.Unfinished)
        return faultReading(FileFaultKind::EarlierSaveUnfinished,
                            unfinishedSaveMessage(*settled.Unfinished));
    if (settled.Failure && settled.LockFailed)
        return faultReading(FileFaultKind::RowsFileUnreadable, lockFaultMessage(*settled.Failure));
    FileReading file;
    if (!settled.Failure)
        file = readRegularFile(settled.Opened, RowsFileName, RowsFileReadLimit,
                               std::move(loadedRows.SpareBytes));
    const std::optional<FaultCause> failure = settled.Failure ? settled.Failure : file.Failure;
    if (file.Failure)
        loadedRows.SpareBytes = std::move(file.Bytes);
    if (failure &&
        (failure->Kind == FaultCauseKind::FileMissing || failure->Kind == FaultCauseKind::NotFound))
        return faultReading(FileFaultKind::RowsFileMissing,
                            "Hittar inte filen " + RowsFileText +
                                " i arbetsmappen. Skapa rader med Starta uträkning först.");
    if (failure)
        return faultReading(FileFaultKind::RowsFileUnreadable, "Kan inte läsa filen " +
                                                                   RowsFileText + ": " +
                                                                   causeText(*failure) + ".");
    // The bytes read become the table's: the rows are read where they lie, and never copied.
    RowsReading reading = readRows(
        file.Bytes, file.Cut, loadedRows,
        [&file](LoadedRowTable& table) { std::swap(table.Bytes, file.Bytes); }, FastestPath);
    // Whichever bytes the table no longer holds, the next reading is read into.
    loadedRows.SpareBytes = std::move(file.Bytes);
    if (!reading.Fault)
        reading.Stamp = file.Stamp;
    return reading;
}

} // namespace quorbel
