#include "files/SubmissionFile.h"

#include "files/TextFile.h"

namespace quorbel {

std::string submissionFileName(const Date& date) { return "Quorbel_" + dateText(date) + ".txt"; }

std::string submissionFileContent(const std::vector<std::string>& rowSignTexts, int lastRowIndex) {
    std::string content = "Stryktipset,Dubbelvinsten=Nej,Antal=" + rowCountText(lastRowIndex + 1);
    content += "\r\n";
    content.reserve(content.size() + static_cast<std::size_t>(lastRowIndex + 1) * 29);
    for (int row = 0; row <= lastRowIndex; ++row) {
        content += 'E';
        for (char sign : rowSignTexts[row]) {
            content += ',';
            content += sign;
        }
        content += "\r\n";
    }
    return content;
}

std::optional<FileFault> writeSubmissionFile(const std::filesystem::path& folder, const Date& date,
                                             const std::vector<std::string>& rowSignTexts,
                                             int lastRowIndex) {
    return writeFileSafely(folder, submissionFileName(date),
                           submissionFileContent(rowSignTexts, lastRowIndex));
}

} // namespace quorbel
