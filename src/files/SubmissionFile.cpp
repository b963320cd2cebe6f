#include "files/SubmissionFile.h"

#include "model/Sign.h"

#include <algorithm>

namespace quorbel {

std::string submissionFileName(const Date& date) { return "Quorbel_" + dateText(date) + ".txt"; }

std::string submissionFileContent(const std::vector<std::string>& rowSignTexts, int lastRowIndex) {
    const std::string header =
        "Stryktipset,Dubbelvinsten=Nej,Antal=" + rowCountText(lastRowIndex + 1) + "\r\n";
    // Sized exactly first, then written in one pass: "E", a comma before every sign, CR LF.
    std::size_t size = header.size();
    for (int row = 0; row <= lastRowIndex; ++row)
        size += 1 + 2 * rowSignTexts[row].size() + 2;
    std::string content(size, ',');
    char* out = content.data();
    out = std::copy_n(header.data(), header.size(), out);
    for (int row = 0; row <= lastRowIndex; ++row) {
        // Taken out first: every store into the content might otherwise, for all the
        // compiler knows, have changed the row's text.
        const char* signs = rowSignTexts[row].data();
        const std::size_t count = rowSignTexts[row].size();
        *out = 'E';
        if (count == MatchCount) {
            // The run's rows: a loop of known length, unrolled.
            for (std::size_t match = 0; match < MatchCount; ++match)
                out[2 + 2 * match] = signs[match];
        } else {
            for (std::size_t match = 0; match < count; ++match)
                out[2 + 2 * match] = signs[match];
        }
        out += 1 + 2 * count;
        out = std::copy_n("\r\n", 2, out);
    }
    return content;
}

} // namespace quorbel
