// Row slots whose three bytes after the letters hold junk, as a slot written some other way
// might: whatever reads a slot whole must still write only its thirteen letters.
#pragma once

#include "model/WindowTables.h"

namespace quorbel::test {

// Slot 0 "222222222222X" and slot 1 "1X21X21X21X21", each with junk after its letters.
inline RowSignTable slotsWithJunkAfterLetters() {
    RowSignTable rows;
    rows[0].Letters = {'2', '2', '2', '2', '2', '2', '2', '2',
                       '2', '2', '2', '2', 'X', '#', '@', '!'};
    rows[1].Letters = {'1', 'X', '2', '1', 'X', '2',  '1',  'X',
                       '2', '1', 'X', '2', '1', '\n', '\0', ','};
    return rows;
}

} // namespace quorbel::test
