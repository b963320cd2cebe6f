// The tables the window keeps for as long as the program runs. Each has a fixed size and is
// allocated once; a run or a reading overwrites the slots it uses and leaves the rest alone.
#pragma once

#include "model/Sign.h"

#include <string>
#include <vector>

namespace quorbel {

inline constexpr int MaxRowCount = 10000;
// Row slots 0 to 10000: one more than a run can fill, as the stored files have always allowed.
inline constexpr int RowSlotCount = MaxRowCount + 1;
inline constexpr int PercentBoxCount = MatchCount * SignKinds;

using Percentages = MatchTable<std::array<double, SignKinds>>;
using SignCountTable = MatchTable<std::array<int, SignKinds>>;

struct WindowTables {
    Row BaseRow;
    Row SavedBaseRow;
    MatchTable<int> LockTable{}; // 1 for a locked match, 0 for a free one
    Percentages PercentTable{};
    SignCountTable SignCounts{};

    // The rows of the latest run: 13 sign letters, and the changed matches as report text.
    std::vector<std::string> RowSignTexts = std::vector<std::string>(RowSlotCount);
    std::vector<std::string> ChangeListTexts = std::vector<std::string>(RowSlotCount);

    // The rows as the checking tools last read them from the rows file, and their scores.
    std::vector<std::string> LoadedRows = std::vector<std::string>(RowSlotCount);
    std::vector<int> RightCounts = std::vector<int>(RowSlotCount);

    WindowTables() {
        BaseRow.fill(Sign::One);
        SavedBaseRow.fill(Sign::One);
    }
};

} // namespace quorbel
