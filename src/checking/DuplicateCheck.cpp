// "Verifiera att alla rader unika": one pass over the rows file's rows, from the last to the
// first, remembering the rows already met, so that 10000 rows take about as long as reading
// them. A row of 13 signs is remembered as one bit among all 3^13 possible rows; any other
// text (a hand-edited file) in a set of exact texts.
#include "checking/DuplicateCheck.h"

#include "model/NumberText.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quorbel {

int findDuplicateRow(const LoadedRowTable& loadedRows, int rowCount) {
    // Walking from the end, the sets hold the rows after the current one; the first row met
    // that is already there is the last row with an equal row after it. A text of 13 signs can
    // only equal another such text, so the two kinds of rows never need comparing.
    std::vector<std::uint64_t> later13Signs((RowPlaceCount + 63) / 64);
    std::unique_ptr<std::unordered_set<std::string_view>> laterOthers;
    const char* bytes = loadedRows.Bytes.data();
    for (int i = rowCount - 1; i >= 0; --i) {
        const TextPlace where = loadedRows.place(i);
        const std::string_view text(bytes + where.Start, where.Length);
        const std::uint32_t place = text.size() == static_cast<std::size_t>(MatchCount)
                                        ? rowPlace(text.data())
                                        : RowPlaceCount;
        if (place < RowPlaceCount) {
            std::uint64_t& word = later13Signs[place / 64];
            const std::uint64_t bit = std::uint64_t{1} << (place % 64);
            if ((word & bit) != 0)
                return i + 1;
            word |= bit;
            continue;
        }
        if (!laterOthers)
            laterOthers = std::make_unique<std::unordered_set<std::string_view>>();
        if (!laterOthers->insert(text).second)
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
