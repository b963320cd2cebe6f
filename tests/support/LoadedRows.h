// Rows for the checking tools' tests, as the tools get them: read from a rows file.
#pragma once

#include "files/RowsFile.h"
#include "model/WindowTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorbel::test {

// The texts, in their slots, as the reading of a rows file holding them leaves them: each on a
// line of its own, in quotes where the line would not read as the text. The rows of signs
// are then lines as a run writes them, which the reader does not store one by one.
inline LoadedRowTable loaded(const std::vector<std::string>& texts, int count = RowSlotCount) {
    count = std::min(count, static_cast<int>(texts.size()));
    std::string file = std::to_string(count) + "\r\n";
    for (int i = 0; i < count; ++i) {
        const std::string& text = texts[i];
        const bool plain = text.find_first_of(",\r\n") == std::string::npos &&
                           (text.empty() || (text[0] != ' ' && text[0] != '"'));
        EXPECT_EQ(text.find('"'), std::string::npos) << "no file holds this text as a row";
        file += plain ? text + "\r\n" : '"' + text + "\"\r\n";
    }
    LoadedRowTable table;
    const RowsReading reading = readRowsText(file, table);
    EXPECT_EQ(reading.RowCount, count);
    return table;
}

} // namespace quorbel::test
