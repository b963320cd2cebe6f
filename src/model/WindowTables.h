// The tables the window keeps for as long as the program runs. Each has a fixed size and is
// allocated once; a run or a reading overwrites the slots it uses and leaves the rest alone.
#pragma once

#include "model/RowTables.h"
#include "model/Sign.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorbel {

inline constexpr int PercentBoxCount = MatchCount * SignKinds;

using Percentages = MatchTable<std::array<double, SignKinds>>;
using SignCountTable = MatchTable<std::array<int, SignKinds>>;

// The changed matches of a row, 0 to 12, one byte each in the order they were drawn: slot s
// in bits 8s to 8s + 7. The report writes them as its list " 5, 12, 1, 8, 3, 10, 6" while it
// writes the row's line, so a run stores one word a row and no text. Trivial, so that the
// table of them is made without writing a byte.
struct ChangeList {
    std::uint64_t Matches;

    int match(int slot) const { return static_cast<int>((Matches >> (8 * slot)) & 0xFF); }
};

// The percentage evaluation's thresholds, entries 1 to 5; the window sets them when it loads.
using PercentThresholdTable = std::array<int, 5>;
inline constexpr PercentThresholdTable StartPercentThresholds{89, 89, 79, 69, 59};

// One entry per change slot 0 to 6 of a row.
template <typename T> using SlotTable = std::array<T, ChangesPerRow>;

// What the percentage evaluation recorded for each row slot and change slot. An entry no
// attempt has recorded reads 0; a later run overwrites only what it records.
struct PercentStatisticTables {
    std::vector<SlotTable<int>> RetakeFlags = std::vector<SlotTable<int>>(RowSlotCount);
    std::vector<SlotTable<int>> CompareDraws = std::vector<SlotTable<int>>(RowSlotCount);
    std::vector<SlotTable<double>> SlotMaxPercents = std::vector<SlotTable<double>>(RowSlotCount);
};

struct WindowTables {
    Row BaseRow;
    Row SavedBaseRow;
    MatchTable<int> LockTable{}; // 1 for a locked match, 0 for a free one
    Percentages PercentTable{};
    SignCountTable SignCounts{};
    PercentThresholdTable PercentThresholds{};
    // Made with the first run in percent mode, and kept from then on.
    std::optional<PercentStatisticTables> PercentStatistics;

    // The rows of the latest run: 13 sign letters, and the changed matches, which the report
    // writes as each row's list of changed matches.
    // None of the row tables is written when it is made: their pages are only faulted in as
    // a run or a reading fills them.
    RowSignTable RowSignTexts;
    SlotArray<ChangeList> ChangeListTexts;

    // The rows as the checking tools last read them from the rows file, and their scores.
    LoadedRowTable LoadedRows;
    SlotArray<int> RightCounts;

    WindowTables() {
        BaseRow.fill(Sign::One);
        SavedBaseRow.fill(Sign::One);
    }
};

} // namespace quorbel
