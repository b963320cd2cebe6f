// What one run takes from the window, as plain values, so that any caller can fill it.
#pragma once

#include "model/WindowTables.h"

#include <array>
#include <string>

namespace quorbel {

// Default-constructed, the settings are those of the window as it starts: all signs "1",
// 100, 0 and 0 percent on every match, no locks, one row.
struct RunSettings {
    // The captions of the sign labels Label1 to Label13: "1", "X" or "2".
    MatchTable<std::string> BaseRow{"1", "1", "1", "1", "1", "1", "1",
                                    "1", "1", "1", "1", "1", "1"};
    // The texts of the percentage boxes Text1 to Text39: box 3m + s + 1 holds match m, sign s.
    std::array<std::string, PercentBoxCount> PercentTable = startPercentTexts();
    // The values of the lock boxes Check1 to Check13: 0 unticked, 1 ticked, 2 greyed.
    MatchTable<int> LockTable{};
    // The row-count slider's value.
    int RowCount = 1;
    // Whether the percentage grid is switched on. No row depends on it.
    bool PercentMode = false;

    static std::array<std::string, PercentBoxCount> startPercentTexts() {
        std::array<std::string, PercentBoxCount> texts;
        for (int box = 0; box < PercentBoxCount; ++box)
            texts[box] = box % SignKinds == 0 ? "100" : "0";
        return texts;
    }
};

} // namespace quorbel
