// Any bytes lying in the working folder under the rows file's name.
#include "files/RowsFile.h"
#include "model/WindowTables.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

// Reads each input as a rows file's text and aborts on a row count outside 0 to RowSlotCount or a
// fault without a message.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Kept between inputs, so a reading meets the slots and bytes earlier ones left.
    static quorbel::LoadedRowTable loadedRows;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    quorbel::RowsReading reading = quorbel::readRowsText(bytes, loadedRows);
    if (reading.RowCount < 0 || reading.RowCount > quorbel::RowSlotCount)
        std::abort();
    if (reading.Fault && reading.Fault->Message.empty())
        std::abort();
    return 0;
}
