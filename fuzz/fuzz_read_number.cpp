// Any text a user types into a percentage box.
#include "model/ReadNumber.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    double value = quorbel::readNumber(text);
    if (std::isnan(value))
        std::abort(); // nothing typed may read as "not a number": range checks would pass it
    return 0;
}
