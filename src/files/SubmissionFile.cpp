#include "files/SubmissionFile.h"

#include "model/FastPath.h"
#include "model/Sign.h"

#include <algorithm>
#include <cstddef>

#if defined(QUORBEL_HAS_SSE2)
#include <emmintrin.h>
#endif

namespace quorbel {

namespace {

// "E", a comma and a sign for each match, CR LF.
constexpr std::size_t LineSize = 1 + 2 * MatchCount + 2;

// How far the writing of the lines may reach past the last one.
constexpr std::size_t LinesOverreach = 4;

char* writeLinesPlain(char* out, const RowSignText* rows, std::size_t count) {
    for (std::size_t line = 0; line < count; ++line, out += LineSize) {
        out[0] = 'E';
        for (std::size_t match = 0; match < MatchCount; ++match) {
            out[1 + 2 * match] = ',';
            out[2 + 2 * match] = rows[line].Letters[match];
        }
        out[LineSize - 2] = '\r';
        out[LineSize - 1] = '\n';
    }
    return out;
}

#if defined(QUORBEL_HAS_SSE2)
// A row's letters interleaved with commas give ",1,X,..." for its first eight signs and for
// the last five: the first part follows the line's "E", the second ends the line with CR LF
// and starts the next one with its "E", so that a line is two stores of 16 bytes. The last
// line's second store reaches LinesOverreach bytes past it.
char* writeLinesSse2(char* out, const RowSignText* rows, std::size_t count) {
    static_assert(LineSize == 29 && sizeof(RowSignText::Letters) == 16);
    const __m128i commas = _mm_set1_epi8(',');
    // Line bytes 17 to 32: the last five signs with their commas, CR LF, the next line's "E".
    const __m128i keep = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0);
    const __m128i lineTurn = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\r', '\n', 'E', 0, 0, 0);
    *out = 'E';
    for (std::size_t line = 0; line < count; ++line, out += LineSize) {
        const __m128i letters =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[line].Letters.data()));
        const __m128i front = _mm_unpacklo_epi8(commas, letters);
        const __m128i back =
            _mm_or_si128(_mm_and_si128(_mm_unpackhi_epi8(commas, letters), keep), lineTurn);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 1), front);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 17), back);
    }
    return out;
}
#endif

char* writeLines(char* out, const RowSignText* rows, std::size_t count, FastPath path) {
#if defined(QUORBEL_HAS_SSE2)
    if (path == FastPath::Sse2)
        return writeLinesSse2(out, rows, count);
#endif
    (void)path;
    return writeLinesPlain(out, rows, count);
}

// Sized first, then written in one pass: "E", a comma before every sign, CR LF.
template <typename Bytes>
Bytes makeSubmissionFile(const RowSignTable& rowSignTexts, int lastRowIndex, FastPath path) {
    const std::string header =
        "Stryktipset,Dubbelvinsten=Nej,Antal=" + rowCountText(lastRowIndex + 1) + "\r\n";
    const auto rows = static_cast<std::size_t>(std::max(lastRowIndex + 1, 0));
    Bytes content = withRoom<Bytes>(header.size() + rows * LineSize + LinesOverreach);
    keepWritten(content, writeLines(std::copy_n(header.data(), header.size(), content.data()),
                                    rowSignTexts.data(), rows, path));
    return content;
}

} // namespace

std::string submissionFileName(const Date& date) { return "Quorbel_" + dateText(date) + ".txt"; }

std::string submissionFileContent(const RowSignTable& rowSignTexts, int lastRowIndex,
                                  FastPath path) {
    return makeSubmissionFile<std::string>(rowSignTexts, lastRowIndex, path);
}

FileBytes submissionFileBytes(const RowSignTable& rowSignTexts, int lastRowIndex) {
    return makeSubmissionFile<FileBytes>(rowSignTexts, lastRowIndex, FastestPath);
}

} // namespace quorbel
