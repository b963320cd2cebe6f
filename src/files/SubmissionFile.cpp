#include "files/SubmissionFile.h"

namespace quorbel {

std::string submissionFileName(const Date& date) { return "Quorbel_" + dateText(date) + ".txt"; }

std::string submissionFileContent(const std::vector<std::string>& rowSignTexts, int lastRowIndex) {
    std::string content = "Stryktipset,Dubbelvinsten=Nej,Antal=" + rowCountText(lastRowIndex + 1);
    content += "\r\n";
    content.reserve(content.size() + static_cast<std::size_t>(lastRowIndex + 1) * 29);
    // Each line is laid out in place: "E", then a comma before every sign, then CR LF.
    for (int row = 0; row <= lastRowIndex; ++row) {
        const std::string& signs = rowSignTexts[row];
        std::size_t at = content.size();
        content.resize(at + 1 + 2 * signs.size(), ',');
        content[at] = 'E';
        for (std::size_t match = 0; match < signs.size(); ++match)
            content[at + 2 + 2 * match] = signs[match];
        content += "\r\n";
    }
    return content;
}

} // namespace quorbel
