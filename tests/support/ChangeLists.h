// A row's changed matches as its slot keeps them, for tests that fill the tables by hand:
// the match of each draw in the byte of its slot, the first draw lowest.
#pragma once

#include "model/WindowTables.h"

#include <array>
#include <cstdint>

namespace quorbel::test {

inline ChangeList changeListOf(const std::array<int, ChangesPerRow>& matches) {
    ChangeList list{0};
    for (int slot = 0; slot < ChangesPerRow; ++slot)
        list.Matches |= static_cast<std::uint64_t>(matches[slot]) << (8 * slot);
    return list;
}

} // namespace quorbel::test
