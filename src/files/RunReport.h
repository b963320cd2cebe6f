// The run report: the rows of a run, the signs per match, the settings and what each row
// changed, for the user to read. Windows-1252, as the users' other tools expect.
#pragma once

#include "model/FastPath.h"
#include "model/NumberText.h"
#include "model/WindowTables.h"
#include "saving/FileBytes.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel {

// The report's own wording, UTF-8 here; each must have a Windows-1252 byte per character,
// which the report's writer makes sure of when the program is compiled.
inline constexpr std::string_view SignCountsHeading = "Nedan visas antal tecken per match";
inline constexpr std::string_view RowCountLead = "Antal rader ";
inline constexpr std::string_view SingleRowLead = "Singelrad: ";
inline constexpr std::string_view LockedMatchesLead = "Låsta match nr är: ";
inline constexpr std::string_view NoLockedMatches = "Finns inga låsta matcher";
inline constexpr std::string_view ChangedRowLead = "Rad";
inline constexpr std::string_view ChangedMatchesLead = " ändrade matcher är ";
inline constexpr std::string_view ChangeCountsLead =
    "Antal resp match som ändrats tecken från singelrad ";
// The percentage section, three lines per row in percent mode.
inline constexpr std::string_view RetakeFlagsLead = "Antal omtag tecken per ändrad match pga % ";
inline constexpr std::string_view CompareDrawsLead = "Slumptalets värde som jmfr med grundtecken";
inline constexpr std::string_view SlotMaxPercentsLead =
    "Grundradens utvalda match största procent ";

// "Quorbel_rapport_" + mm-dd-yyyy + ".txt".
std::string runReportFileName(const Date& date);

// The report of rows 0 to lastRowIndex as Windows-1252 bytes, every line ending in CR LF.
// A run in percent mode hands over what its evaluation recorded, and the report then shows
// it for every row; without it the report has no percentage section. path picks the form
// of the sign lines' writer, for the test that holds the two to the same bytes.
std::string runReportContent(const RowSignTable& rowSignTexts,
                             const SlotArray<ChangeList>& changeLists,
                             const SignCountTable& signCounts, const MatchTable<int>& changeCounts,
                             std::string_view singleRowText, const MatchTable<int>& lockTable,
                             int lastRowIndex,
                             const PercentStatisticTables* percentStatistics = nullptr,
                             FastPath path = FastestPath);

// The size of the pieces the save gets the report in. The report of 10000 rows is a megabyte,
// which the save so gets as it is made, and never holds whole; a piece of whole pages is what a
// disk takes fastest.
inline constexpr std::size_t ReportBlockSize = std::size_t{128} * 1024;

// The same bytes for the save, handed to put as they are made, ReportBlockSize bytes at a time
// from the file's start and the rest last. Once put refuses a piece, no more is made.
void putRunReport(const RowSignTable& rowSignTexts, const SlotArray<ChangeList>& changeLists,
                  const SignCountTable& signCounts, const MatchTable<int>& changeCounts,
                  std::string_view singleRowText, const MatchTable<int>& lockTable,
                  int lastRowIndex, const PercentStatisticTables* percentStatistics,
                  const PutPiece& put);

} // namespace quorbel
