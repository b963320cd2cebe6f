// What one run takes from the window, as plain values, so that any caller can fill it.
#pragma once

#include "model/WindowTables.h"

#include <array>
#include <string>

namespace quorbel {

struct RunSettings {
    // The captions of the sign labels Label1 to Label13: "1", "X" or "2".
    MatchTable<std::string> BaseRow{"1", "1", "1", "1", "1", "1", "1",
                                    "1", "1", "1", "1", "1", "1"};
    // The texts of the percentage boxes Text1 to Text39: box 3m + s + 1 holds match m, sign s.
    std::array<std::string, PercentBoxCount> PercentTable{};
    // The values of the lock boxes Check1 to Check13: 0 unticked, 1 ticked, 2 greyed.
    MatchTable<int> LockTable{};
    // The row-count slider's value.
    int RowCount = 1;
    // Whether the percentage grid is switched on. No row depends on it.
    bool PercentMode = false;
};

} // namespace quorbel
