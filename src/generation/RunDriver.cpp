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

// A caption that gives no sign leaves its match as the table had it. The table also serves as the
// working row of a run, so it must be read anew before the next one.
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
    bool firstPlain = true; // match 1's three texts are all plain whole numbers
    int firstSum = 0;
    for (int box = 0; box < PercentBoxCount; ++box) {
        const std::optional<int> plain = plainWholePercent(settings.PercentTable[box]);
        values[box] = plain ? *plain : readNumber(settings.PercentTable[box]);
        if (values[box] < 0 || values[box] > 100)
            return PercentFault;
        if (box < SignKinds) {
            firstPlain = firstPlain && plain.has_value();
            firstSum += plain.value_or(0);
        }
    }
    const bool addsUp = firstPlain
                            ? firstSum == 100
                            : addUpExactly(std::span(settings.PercentTable).first(SignKinds), 100);
    if (!addsUp)
        return PercentFault;
    for (int box = 0; box < PercentBoxCount; ++box)
        percentTable[box / SignKinds][box % SignKinds] = values[box];
    return std::nullopt;
}

std::optional<Fault> checkLocks(const RunSettings& settings, MatchTable<int>& lockTable) {
    // Only a ticked box locks its match; a greyed one, 2, becomes 0 and does not count towards the
    // limit.
    for (int match = 0; match < MatchCount; ++match)
        lockTable[match] = settings.LockTable[match] == 1 ? 1 : 0;
    if (std::count(lockTable.begin(), lockTable.end(), 1) > MaxLockedMatches)
        return LockFault;
    return std::nullopt;
}

// Both limits pass. The run uses its row index directly as a table slot, so this must hold before
// the loop starts.
std::optional<Fault> checkRowCount(int rowCount) {
    if (rowCount < 1 || rowCount > MaxRowCount)
        return RowCountFault;
    return std::nullopt;
}

// LastRowIndex keeps its default of -1, so a refused run reports 0 accepted rows.
RunResult refused(const Fault& fault) {
    RunResult result;
    result.End = RunEnd::Refused;
    result.FaultMessage = fault.Message;
    result.FaultCaption = fault.Caption;
    return result;
}

} // namespace

std::optional<int> plainWholePercent(std::string_view text) {
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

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
    std::array<char, 16> baseSlot{}; // a row slot's 16 bytes: the letters, then zeros
    std::copy(baseLetters.begin(), baseLetters.end(), baseSlot.begin());

    int rowIndex = 0;
    if (evaluation) {
        while (rowIndex < settings.RowCount) {
            evaluation->RowIndex = rowIndex;
            const std::uint32_t number =
                buildCandidate(rules, random, workingRow, changedMatches, *evaluation);
            const Judgement judgement = judgeRowNumber(guard, number);
            if (judgement == Judgement::Accepted) {
                recordAcceptedRow(tables, rowIndex, baseLetters, workingRow, changedMatches,
                                  result.ChangeCounts);
                ++rowIndex;
            } else if (judgement == Judgement::CutShort) {
                result.End = RunEnd::CutShort;
                break;
            }
        }
    } else {
        // Only the rows kept are built: a repeat is judged by its number alone. The working
        // row ends up holding the last candidate drawn, as if each had been built there.
        SignChoices signChoices = 0;
        bool cutShort = false;
        rowIndex = keepDistinctRows(
            guard, settings.RowCount,
            [&] { return drawCandidate(rules, random, changedMatches, signChoices); },
            [&](int row) {
                recordDrawnRow(tables, row, baseSlot, rules, changedMatches, signChoices,
                               result.ChangeCounts);
            },
            cutShort);
        if (cutShort)
            result.End = RunEnd::CutShort;
        buildDrawnCandidate(rules, changedMatches, signChoices, workingRow);
    }
    if (result.End == RunEnd::CutShort)
        result.CutShortMessage = cutShortMessage(rowIndex);
    result.LastRowIndex = rowIndex - 1;
    return result;
}

} // namespace quorbel
