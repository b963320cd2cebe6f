#include "generation/RunDriver.h"

#include "generation/RowGenerator.h"
#include "generation/RunStatistics.h"
#include "generation/UniquenessGuard.h"
#include "model/ReadNumber.h"

#include <algorithm>
#include <optional>
#include <span>

namespace quorbel {

namespace {

struct Fault {
    const char* Message;
    const char* Caption;
};

constexpr Fault PercentFault{"OBS! Du har fel i procent", "Du har fel i procent"};
constexpr Fault LockFault{"OBS! Du har fler än sex låsta matcher", "Max sex låsta matcher"};
constexpr Fault RowCountFault{"OBS! Du har inte antalet rader 1 till 10000",
                              "Antalet rader 1 - 10000"};

void readBaseRow(const RunSettings& settings, Row& baseRow) {
    for (int match = 0; match < MatchCount; ++match) {
        if (auto sign = signFromText(settings.BaseRow[match]))
            baseRow[match] = *sign;
    }
}

// Every box must hold 0 to 100, whether the grid is shown or not; only match 1 must add up
// to 100, as the decimal numbers typed, so that no order of 33.4, 33.3 and 33.3 is refused
// for the rounding of doubles. An infinity from an overlong number fails like any value
// above 100.
std::optional<Fault> checkPercentages(const RunSettings& settings, Percentages& percentTable) {
    std::array<double, PercentBoxCount> values{};
    for (int box = 0; box < PercentBoxCount; ++box) {
        values[box] = readNumber(settings.PercentTable[box]);
        if (values[box] < 0 || values[box] > 100)
            return PercentFault;
    }
    if (!addUpExactly(std::span(settings.PercentTable).first(SignKinds), 100))
        return PercentFault;
    for (int box = 0; box < PercentBoxCount; ++box)
        percentTable[box / SignKinds][box % SignKinds] = values[box];
    return std::nullopt;
}

std::optional<Fault> checkLocks(const RunSettings& settings, MatchTable<int>& lockTable) {
    for (int match = 0; match < MatchCount; ++match)
        lockTable[match] = settings.LockTable[match] == 1 ? 1 : 0;
    if (std::count(lockTable.begin(), lockTable.end(), 1) > MaxLockedMatches)
        return LockFault;
    return std::nullopt;
}

std::optional<Fault> checkRowCount(int rowCount) {
    if (rowCount < 1 || rowCount > MaxRowCount)
        return RowCountFault;
    return std::nullopt;
}

RunResult refused(const Fault& fault) {
    RunResult result;
    result.End = RunEnd::Refused;
    result.FaultMessage = fault.Message;
    result.FaultCaption = fault.Caption;
    return result;
}

} // namespace

std::string singleRowText(const Row& row) {
    std::string text;
    for (int match = 0; match < MatchCount; ++match) {
        if (match > 0)
            text += ' ';
        text += signLetter(row[match]);
    }
    return text;
}

RunResult startRun(const RunSettings& settings, WindowTables& tables, std::uint64_t seed) {
    readBaseRow(settings, tables.BaseRow);
    if (auto fault = checkPercentages(settings, tables.PercentTable))
        return refused(*fault);
    if (auto fault = checkLocks(settings, tables.LockTable))
        return refused(*fault);
    if (auto fault = checkRowCount(settings.RowCount))
        return refused(*fault);

    RunResult result;
    result.End = RunEnd::Completed;
    tables.SavedBaseRow = tables.BaseRow;
    result.SingleRowText = singleRowText(tables.SavedBaseRow);

    result.PercentMode = settings.PercentMode;

    RandomEngine random(seed);
    // Kept from run to run, so that a run clears only what the run before it used.
    thread_local UniquenessGuard guard;
    startGuard(guard);
    Row& workingRow = tables.BaseRow; // the run builds every candidate in the base-row store
    ChangedMatches changedMatches{};
    const CandidateRules rules = candidateRules(tables.SavedBaseRow, tables.LockTable);
    // The statistics tables take a megabyte: made with the first run in percent mode.
    std::optional<PercentEvaluation> evaluation;
    if (settings.PercentMode) {
        if (!tables.PercentStatistics)
            tables.PercentStatistics.emplace();
        evaluation.emplace(PercentEvaluation{tables.PercentTable, tables.PercentThresholds,
                                             *tables.PercentStatistics});
    }

    const RowLetters baseLetters = rowLetters(tables.SavedBaseRow);

    int rowIndex = 0;
    while (rowIndex < settings.RowCount) {
        std::uint32_t number = 0;
        if (evaluation) {
            evaluation->RowIndex = rowIndex;
            number = buildCandidate(rules, random, workingRow, changedMatches, *evaluation);
        } else {
            number = buildCandidate(rules, random, workingRow, changedMatches);
        }
        const Judgement judgement = judgeRowNumber(guard, number);
        if (judgement == Judgement::Accepted) {
            recordAcceptedRow(tables, rowIndex, baseLetters, workingRow, changedMatches,
                              result.ChangeCounts);
            ++rowIndex;
        } else if (judgement == Judgement::CutShort) {
            result.End = RunEnd::CutShort;
            result.CutShortMessage = cutShortMessage(rowIndex);
            break;
        }
    }
    result.LastRowIndex = rowIndex - 1;
    return result;
}

} // namespace quorbel
