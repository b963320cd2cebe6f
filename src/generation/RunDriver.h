// One run of "Starta uträkning": check the settings, then make the rows. The caller shows
// what the result asks for and then has the files written.
#pragma once

#include "generation/RunSettings.h"
#include "model/WindowTables.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorbel {

enum class RunEnd {
    Refused,   // a check failed: show FaultMessage, then FaultCaption in enkelrad
    Completed, // every row asked for was made
    CutShort,  // no new rows turned up: show CutShortMessage before the files are written
};

struct RunResult {
    RunEnd End = RunEnd::Refused;
    std::string FaultMessage;
    std::string FaultCaption;
    std::string SingleRowText; // the base row for enkelrad, "1 X 2 ..." (all but Refused)
    std::string CutShortMessage;
    int LastRowIndex = -1;    // the index of the last stored row
    bool PercentMode = false; // the run weighed its rows against the percentages
    MatchTable<int> ChangeCounts{};

    int acceptedRowCount() const { return LastRowIndex + 1; }
};

// Checks the settings in the order percentages, locks, row count, and on success fills
// RowSignTexts and ChangeListTexts slots 0 to LastRowIndex, in percent mode also what the
// percentage evaluation records in PercentStatistics. The tables keep what a refused
// run leaves behind: BaseRow re-read from the labels; PercentTable and LockTable this run's
// values when the percentages passed, else the previous run's.
RunResult startRun(const RunSettings& settings, WindowTables& tables, std::uint64_t seed);

// The value of a percentage box's text of one to three plain digits ("100", "0", "033"), as
// readNumber reads it, without its general reading; nothing for any other text, which
// readNumber reads. Nearly every box holds such a text, and a run reads all 39.
std::optional<int> plainWholePercent(std::string_view text);

// The base row as 13 signs with one blank between neighbours.
std::string singleRowText(const Row& row);

} // namespace quorbel
