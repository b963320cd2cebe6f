// "Verifiera att alla rader unika": one pass over the rows file's rows with a set of the texts
// already met, so that 10000 rows take no longer than reading them.
#include "checking/DuplicateCheck.h"

#include "model/NumberText.h"

#include <cstddef>
#include <string_view>
#include <unordered_set>

namespace quorbel {

int findDuplicateRow(const std::vector<std::string>& loadedRows, int rowCount) {
    // Walking from the end, the set holds the texts of the rows after the current one; the
    // first row met whose text is already there is the last row with an equal row after it.
    std::unordered_set<std::string_view> later;
    if (rowCount > 0)
        later.reserve(static_cast<std::size_t>(rowCount));
    for (int i = rowCount - 1; i >= 0; --i) {
        if (!later.insert(loadedRows[i]).second)
            return i + 1;
    }
    return 0;
}

std::string duplicateCheckMessage(int reportedRow) {
    if (reportedRow == 0)
        return "Du har inga dublett rader och detta är som det ska vara.";
    return "Du har fler än 1 av samma rad se rad " + numberText(reportedRow) +
           ". En bugg i programmet. Rättning kommer i nästa version.";
}

} // namespace quorbel
