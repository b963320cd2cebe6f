#include "generation/RunStatistics.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(QUORBEL_HAS_SSE2)
#include <emmintrin.h>
#endif

namespace quorbel {

RowLetters rowLetters(const Row& row) {
    RowLetters letters{};
    for (int match = 0; match < MatchCount; ++match)
        letters[match] = detail::Letters[signCode(row[match])];
    return letters;
}

namespace {

// Letter by letter: each sign adds one to its column of its match. A byte that is no sign,
// which only an edited table could hold, is counted nowhere.
void countSignsPlain(const RowSignTable& rowSignTexts, int lastRowIndex, SignCountTable& counts) {
    for (int row = 0; row <= lastRowIndex; ++row) {
        const RowSignText& text = rowSignTexts[row];
        for (int match = 0; match < MatchCount; ++match) {
            const char letter = text.Letters[match];
            counts[match][0] += letter == '1' ? 1 : 0;
            counts[match][1] += letter == 'X' ? 1 : 0;
            counts[match][2] += letter == '2' ? 1 : 0;
        }
    }
}

#if defined(QUORBEL_HAS_SSE2)
// A counter lane holds at most 255 before it is added to the totals.
constexpr int RowsPerBlock = 255;

// All 13 matches of a row are counted at once, each sign in its own sixteen byte lanes: no
// branch and no counter in memory per letter. A comparison gives 0 or -1 in each lane, so
// subtracting it counts. The three lanes past the letters are never read out.
void countSignsSse2(const RowSignTable& rowSignTexts, int lastRowIndex, SignCountTable& counts) {
    static_assert(sizeof(RowSignText::Letters) == 16);
    const __m128i one = _mm_set1_epi8('1');
    const __m128i cross = _mm_set1_epi8('X');
    const __m128i two = _mm_set1_epi8('2');
    for (int first = 0; first <= lastRowIndex; first += RowsPerBlock) {
        const int end = std::min(lastRowIndex + 1, first + RowsPerBlock);
        __m128i ones = _mm_setzero_si128();
        __m128i crosses = _mm_setzero_si128();
        __m128i twos = _mm_setzero_si128();
        for (int row = first; row < end; ++row) {
            const __m128i letters =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowSignTexts[row].Letters.data()));
            ones = _mm_sub_epi8(ones, _mm_cmpeq_epi8(letters, one));
            crosses = _mm_sub_epi8(crosses, _mm_cmpeq_epi8(letters, cross));
            twos = _mm_sub_epi8(twos, _mm_cmpeq_epi8(letters, two));
        }
        std::array<std::array<unsigned char, 16>, 3> lanes;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[0].data()), ones);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[1].data()), crosses);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[2].data()), twos);
        for (int match = 0; match < MatchCount; ++match) {
            counts[match][0] += lanes[0][match];
            counts[match][1] += lanes[1][match];
            counts[match][2] += lanes[2][match];
        }
    }
}
#endif

} // namespace

void countSigns(const RowSignTable& rowSignTexts, int lastRowIndex, SignCountTable& signCounts,
                FastPath path) {
    SignCountTable counts{};
#if defined(QUORBEL_HAS_SSE2)
    if (path == FastPath::Sse2) {
        countSignsSse2(rowSignTexts, lastRowIndex, counts);
        signCounts = counts;
        return;
    }
#endif
    (void)path;
    countSignsPlain(rowSignTexts, lastRowIndex, counts);
    signCounts = counts;
}

} // namespace quorbel
