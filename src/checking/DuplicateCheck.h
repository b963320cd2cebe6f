// "Verifiera att alla rader unika": whether the rows file holds any row twice.
#pragma once

#include <string>
#include <vector>

namespace quorbel {

// The 1-based position of the last row that has an equal row after it (exact, case-sensitive
// comparison), or 0 when all of loadedRows slots 0 to rowCount - 1 differ.
int findDuplicateRow(const std::vector<std::string>& loadedRows, int rowCount);

// The one message of the check, for the position findDuplicateRow gave.
std::string duplicateCheckMessage(int reportedRow);

} // namespace quorbel
