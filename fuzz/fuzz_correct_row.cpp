// Any text typed into the "Mata in rätt rad" box, graded against a few stored rows.
#include "ScratchFolder.h"
#include "checking/Grading.h"
#include "model/WindowTables.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

// Grades each input as the typed correct row and aborts when the result has no message or a best
// score outside 0 to 13.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = fuzzScratchFolder("quorbel-fuzz-correct-row");
    static const quorbel::LoadedRowTable rows = [] {
        quorbel::LoadedRowTable table;
        // Lengths 13, 3 and 17: a full row, one with no sign after its third, and one compared on
        // its first 13.
        table.assign(std::vector<std::string>{"1X21X211X2X12", "111", "22222222222222222"});
        return table;
    }();
    static std::vector<int> rightCounts(quorbel::RowSlotCount);

    std::string_view typed(reinterpret_cast<const char*>(data), size);
    // The date is fixed, so accepted inputs share one result file name.
    quorbel::GradingResult result =
        quorbel::gradeRows(typed, rows, 3, rightCounts, folder, quorbel::Date{2026, 12, 22});
    if (result.Message.empty() || result.BestRight < 0 || result.BestRight > 13)
        std::abort();
    return 0;
}
