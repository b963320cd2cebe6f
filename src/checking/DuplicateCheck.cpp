// "Verifiera att alla rader unika": one pass over the rows file's rows, from the last to the
// first, remembering the rows already met, so that 10000 rows take about as long as reading
// them. A row of 13 signs is remembered as one bit among all 3^13 possible rows; any other
// text (a hand-edited file) in a set of exact texts.
#include "checking/DuplicateCheck.h"

#include "model/FastPath.h"
#include "model/NumberText.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#if defined(QUORBEL_HAS_SSE2)
#include <emmintrin.h>
#endif

namespace quorbel {

namespace {

#if defined(QUORBEL_HAS_SSE2)
// The place rowPlace gives, from a row line as a run writes it: the 13 bytes at line and three
// more that may be read (its CR LF and the next line's first byte, or the end mark a
// std::string keeps). All 13 signs are looked at in one step.
inline std::uint32_t placeOfLineSse2(const char* line) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
    const __m128i ones = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('1'));
    const __m128i xs = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('X'));
    const __m128i twos = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('2'));
    constexpr int AllSigns = (1 << MatchCount) - 1;
    if ((_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(ones, xs), twos)) & AllSigns) != AllSigns)
        return RowPlaceCount;
    // Moved up three bytes, the 13 digits are a 16-digit number in base 3 whose top three
    // digits are 0, and the bytes after the signs fall off. Neighbours are then weighed and
    // added, each step within 16-bit lanes: pairs of digits (3), of pairs (9), of fours (81),
    // and last the two halves (3^8 = 6561).
    const __m128i digits = _mm_slli_si128(
        _mm_or_si128(_mm_and_si128(xs, _mm_set1_epi8(1)), _mm_and_si128(twos, _mm_set1_epi8(2))),
        3);
    const __m128i zero = _mm_setzero_si128();
    const __m128i pairWeights = _mm_set1_epi32(1 << 16 | 3);
    const __m128i pairs =
        _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), pairWeights),
                        _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), pairWeights));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(1 << 16 | 9));
    const __m128i eights =
        _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(1 << 16 | 81));
    const auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights));
    const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
    return high * 6561 + low;
}
#endif

// The 3^13-bit set of the rows met, made once per thread and kept clear between checks: a
// check clears only the words it set, which it lists, rather than making and clearing 199 kB
// each time. More places set than the list holds (a file's rows fill at most its slots) clear
// the whole set.
struct PlaceSet {
    std::vector<std::uint64_t> Bits = std::vector<std::uint64_t>((RowPlaceCount + 63) / 64);
    std::vector<std::uint32_t> SetPlaces = std::vector<std::uint32_t>(RowSlotCount);

    // Clears what the check set, set places in all, however it ends.
    class Clearing {
    public:
        Clearing(PlaceSet& places, const std::size_t& set) : places_(places), set_(set) {}
        ~Clearing() {
            if (set_ > places_.SetPlaces.size()) {
                std::fill(places_.Bits.begin(), places_.Bits.end(), 0);
            } else {
                for (std::size_t k = 0; k < set_; ++k)
                    places_.Bits[places_.SetPlaces[k] / 64] = 0;
            }
        }
        Clearing(const Clearing&) = delete;
        Clearing& operator=(const Clearing&) = delete;

    private:
        PlaceSet& places_;
        const std::size_t& set_;
    };
};

PlaceSet& placeSet() {
    thread_local PlaceSet places;
    return places;
}

// The check's loop, with the line's place worked out by placeOfLine: a template taking each
// form as a lambda of its own type, so that the loop has it inline whichever form it is.
template <typename PlaceOfLine>
int findDuplicate(const LoadedRowTable& loadedRows, int rowCount, PlaceOfLine placeOfLine) {
    // Walking from the end, the sets hold the rows after the current one; the first row met
    // that is already there is the last row with an equal row after it. A text of 13 signs can
    // only equal another such text, so the two kinds of rows never need comparing.
    PlaceSet& later = placeSet();
    std::size_t set = 0; // the places set so far
    const PlaceSet::Clearing clearing(later, set);
    std::uint64_t* const later13Signs = later.Bits.data();
    std::uint32_t* const setPlaces = later.SetPlaces.data();
    const std::size_t room = later.SetPlaces.size();
    std::unique_ptr<std::unordered_set<std::string_view>> laterOthers;
    // Whether the row with this place and text was met already; remembers it when not.
    auto metBefore = [&](std::uint32_t place, std::string_view text) {
        if (place < RowPlaceCount) {
            std::uint64_t& word = later13Signs[place / 64];
            const std::uint64_t bit = std::uint64_t{1} << (place % 64);
            const bool met = (word & bit) != 0;
            word |= bit;
            if (!met) {
                if (set < room)
                    setPlaces[set] = place;
                ++set;
            }
            return met;
        }
        if (!laterOthers)
            laterOthers = std::make_unique<std::unordered_set<std::string_view>>();
        return !laterOthers->insert(text).second;
    };
    const char* bytes = loadedRows.Bytes.data();
    const int lineRows = std::clamp(loadedRows.LineRows, 0, std::max(rowCount, 0));
    const char* lines = bytes + loadedRows.LineStart;
    // A file a run wrote holds nothing but such lines, all of signs, and no row twice: one pass
    // from the first line on finds that, with each place looked up as soon as it is worked out.
    // Only a file where it finds a repeat or a line that is no row of signs is walked again,
    // from the last row back, for the row to report.
    if (lineRows == rowCount) {
        bool plain = true;
        for (int i = 0; i < lineRows && plain; ++i) {
            const std::uint32_t place =
                placeOfLine(lines + static_cast<std::size_t>(i) * LoadedRowTable::LineSize);
            plain =
                place < RowPlaceCount &&
                !metBefore(place, {lines + static_cast<std::size_t>(i) * LoadedRowTable::LineSize,
                                   static_cast<std::size_t>(MatchCount)});
        }
        if (plain)
            return 0;
        for (std::size_t k = 0; k < std::min(set, room); ++k)
            later13Signs[setPlaces[k] / 64] = 0;
        if (set > room)
            std::fill(later.Bits.begin(), later.Bits.end(), 0);
        set = 0;
        laterOthers.reset();
    }
    // The rows after the lines a run writes, each where its place says.
    for (int i = rowCount - 1; i >= lineRows; --i) {
        const TextPlace where = loadedRows.place(i);
        const std::string_view text(bytes + where.Start, where.Length);
        const std::uint32_t place = text.size() == static_cast<std::size_t>(MatchCount)
                                        ? rowPlace(text.data())
                                        : RowPlaceCount;
        if (metBefore(place, text))
            return i + 1;
    }
    // The lines: 13 bytes, CR LF, and the next line's first byte or the bytes' end mark. Their
    // places are worked out a block at a time before any is looked up, so that the look-ups,
    // each likely to miss the cache, follow each other closely enough to overlap.
    constexpr int Block = 64;
    std::array<std::uint32_t, Block> places;
    for (int end = lineRows; end > 0; end -= Block) {
        const int start = std::max(end - Block, 0);
        for (int i = start; i < end; ++i)
            places[static_cast<std::size_t>(i - start)] =
                placeOfLine(lines + static_cast<std::size_t>(i) * LoadedRowTable::LineSize);
        for (int i = end - 1; i >= start; --i) {
            const char* line = lines + static_cast<std::size_t>(i) * LoadedRowTable::LineSize;
            if (metBefore(places[static_cast<std::size_t>(i - start)],
                          {line, static_cast<std::size_t>(MatchCount)}))
                return i + 1;
        }
    }
    return 0;
}

} // namespace

int findDuplicateRow(const LoadedRowTable& loadedRows, int rowCount, FastPath path) {
#if defined(QUORBEL_HAS_SSE2)
    if (path == FastPath::Sse2)
        return findDuplicate(loadedRows, rowCount,
                             [](const char* line) { return placeOfLineSse2(line); });
#endif
    (void)path;
    return findDuplicate(loadedRows, rowCount, [](const char* line) { return rowPlace(line); });
}

std::string duplicateCheckMessage(int reportedRow) {
    if (reportedRow == 0)
        return "Du har inga dublett rader och detta är som det ska vara.";
    return "Du har fler än 1 av samma rad se rad " + numberText(reportedRow) +
           ". En bugg i programmet. Rättning kommer i nästa version.";
}

} // namespace quorbel
