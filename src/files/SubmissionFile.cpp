#include "files/SubmissionFile.h"

#include "model/Sign.h"

#include <algorithm>

namespace quorbel {

std::string submissionFileName(const Date& date) { return "Quorbel_" + dateText(date) + ".txt"; }

std::string submissionFileContent(const RowSignTable& rowSignTexts, int lastRowIndex) {
    const std::string header =
        "Stryktipset,Dubbelvinsten=Nej,Antal=" + rowCountText(lastRowIndex + 1) + "\r\n";
    // Sized exactly first, then written in one pass: "E", a comma before every sign, CR LF.
    constexpr std::size_t LineSize = 1 + 2 * MatchCount + 2;
    const auto rows = static_cast<std::size_t>(std::max(lastRowIndex + 1, 0));
    std::string content(header.size() + rows * LineSize, ',');
    char* out = content.data();
    out = std::copy_n(header.data(), header.size(), out);
    for (int row = 0; row <= lastRowIndex; ++row) {
        // Taken out first: every store into the content might otherwise, for all the
        // compiler knows, have changed the row's letters.
        const RowSignText signs = rowSignTexts[row];
        *out = 'E';
        for (std::size_t match = 0; match < MatchCount; ++match)
            out[2 + 2 * match] = signs.Letters[match];
        out += LineSize - 2;
        out = std::copy_n("\r\n", 2, out);
    }
    return content;
}

} // namespace quorbel
