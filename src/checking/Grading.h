// "Rätta": grading the rows of the rows file against the correct row.
#pragma once

#include "files/FileFault.h"
#include "model/NumberText.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel {

// The input box the window shows after the rows file has been read.
inline constexpr std::string_view CorrectRowTitle = "Mata in rätt rad";
inline constexpr std::string_view CorrectRowPrompt = "Ange rätt rad Exempel/ 111xxx2221111";

enum class GradingEnd {
    WrongLength, // nothing written
    WrongSign,   // nothing written
    FileFailed,  // the result file could not be written; Message is the file fault
    Graded,      // the result file is written; Message tells the best score
};

struct GradingResult {
    GradingEnd End = GradingEnd::WrongLength;
    std::string Message; // the one message the window shows
    int BestRight = 0;
};

// Grades loadedRows slots 0 to rowCount - 1 against the typed text (UTF-8; empty when the
// box was cancelled), fills rightCounts and writes the result file into folder.
GradingResult gradeRows(std::string_view typedText, const std::vector<std::string>& loadedRows,
                        int rowCount, std::vector<int>& rightCounts,
                        const std::filesystem::path& folder, const Date& date);

} // namespace quorbel
