// The submission file: every row of a run in the form the pool operator takes in.
#pragma once

#include "model/FastPath.h"
#include "model/NumberText.h"
#include "model/RowTables.h"
#include "saving/FileBytes.h"

#include <string>

namespace quorbel {

// "Quorbel_" + mm-dd-yyyy + ".txt": one file per day, a later run that day replaces it.
std::string submissionFileName(const Date& date);

// The header with the row count, then "E," and the signs of rows 0 to lastRowIndex,
// comma-separated, every line ending in CR LF. path picks the form of the lines' writer, for
// the test that holds the two to the same bytes.
std::string submissionFileContent(const RowSignTable& rowSignTexts, int lastRowIndex,
                                  FastPath path = FastestPath);
// The same bytes, for the save.
FileBytes submissionFileBytes(const RowSignTable& rowSignTexts, int lastRowIndex);

} // namespace quorbel
