// Grading and the duplicate check on whatever rows file lies in the working folder.
#include "ScratchFolder.h"
#include "checking/DuplicateCheck.h"
#include "checking/Grading.h"
#include "files/RowsFile.h"
#include "model/WindowTables.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

// Turns the input into rows, then runs the duplicate search and the grading on that same table,
// aborting when a result breaks what is expected of it. Input the reader faults ends early. The
// table, counts and folder are made once and shared by later inputs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = fuzzScratchFolder("quorbel-fuzz-checking");
    static quorbel::LoadedRowTable loadedRows;
    static std::vector<int> rightCounts(quorbel::RowSlotCount);

    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    quorbel::RowsReading reading = quorbel::readRowsText(bytes, loadedRows);
    if (reading.Fault)
        return 0;

    int reported = quorbel::findDuplicateRow(loadedRows, reading.RowCount);
    // Both ends pass: with 3 rows, 0 to 3 are accepted, while -1 or 4 aborts.
    if (reported < 0 || reported > reading.RowCount)
        std::abort();
    if (quorbel::duplicateCheckMessage(reported).empty())
        std::abort();

    quorbel::GradingResult result = quorbel::gradeRows(
        "1X21x2112X2X1", loadedRows, reading.RowCount, rightCounts, folder, {2026, 12, 22});
    if (result.End != quorbel::GradingEnd::Graded)
        std::abort();
    return 0;
}
