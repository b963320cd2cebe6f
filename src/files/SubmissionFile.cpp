#include "files/SubmissionFile.h"

#include "model/Sign.h"

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorbel {

namespace {

// "E", a comma and a sign for each match, CR LF.
constexpr std::size_t LineSize = 1 + 2 * MatchCount + 2;

#if defined(__SSE2__)
// A row's line from its slot in two stores of 16 bytes: the letters interleaved with commas
// give ",1,X,..." for the first eight signs and the last five, the first store puts "E" before
// the first part, the second covers the rest of the line and ends it with CR LF. The stores
// overlap by three bytes, which both write alike, and none reaches past the line.
inline void writeLine(const RowSignText& signs, char* line) {
    static_assert(LineSize == 29 && sizeof signs.Letters == 16);
    const __m128i letters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(signs.Letters.data()));
    const __m128i commas = _mm_set1_epi8(',');
    const __m128i front = _mm_unpacklo_epi8(commas, letters); // line bytes 1 to 16
    const __m128i back = _mm_unpackhi_epi8(commas, letters);  // line bytes 17 to 26, and slack
    const __m128i start = _mm_or_si128(_mm_slli_si128(front, 1), _mm_cvtsi32_si128('E'));
    // Line bytes 13 to 28: the end of the front part, the back part's ten, CR LF in place of
    // the two bytes the slot's slack gave.
    const __m128i keep =
        _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0);
    const __m128i lineEnd = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\r', '\n');
    const __m128i rest = _mm_or_si128(
        _mm_and_si128(_mm_or_si128(_mm_srli_si128(front, 12), _mm_slli_si128(back, 4)), keep),
        lineEnd);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line), start);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 13), rest);
}
#else
// The commas are in place already: the content is made full of them.
inline void writeLine(const RowSignText& signs, char* line) {
    line[0] = 'E';
    for (std::size_t match = 0; match < MatchCount; ++match)
        line[2 + 2 * match] = signs.Letters[match];
    line[LineSize - 2] = '\r';
    line[LineSize - 1] = '\n';
}
#endif

} // namespace

std::string submissionFileName(const Date& date) { return "Quorbel_" + dateText(date) + ".txt"; }

std::string submissionFileContent(const RowSignTable& rowSignTexts, int lastRowIndex) {
    const std::string header =
        "Stryktipset,Dubbelvinsten=Nej,Antal=" + rowCountText(lastRowIndex + 1) + "\r\n";
    // Sized exactly first, then written in one pass: "E", a comma before every sign, CR LF.
    const auto rows = static_cast<std::size_t>(std::max(lastRowIndex + 1, 0));
    std::string content(header.size() + rows * LineSize, ',');
    char* out = std::copy_n(header.data(), header.size(), content.data());
    const RowSignText* row = rowSignTexts.data();
    for (std::size_t line = 0; line < rows; ++line, out += LineSize)
        writeLine(row[line], out);
    return content;
}

} // namespace quorbel
