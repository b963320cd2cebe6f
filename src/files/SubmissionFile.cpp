#include "files/SubmissionFile.h"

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
        const std::string& signs = rowSignTexts[row];
        *out = 'E';
        for (std::size_t match = 0; match < signs.size(); ++match)
            out[2 + 2 * match] = signs[match];
        out += 1 + 2 * signs.size();
        out = std::copy_n("\r\n", 2, out);
    }
    return content;
}

} // namespace quorbel
