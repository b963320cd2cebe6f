// The possible rows of the premise and the coverage of a request, in whole numbers only, so
// that no rounding of a fraction ever tells a user that every row is covered when it is not.
#include "generation/Coverage.h"

#include "generation/RowGenerator.h"
#include "model/NumberText.h"

#include <algorithm>

namespace quorbel {

namespace {

// 100 · covered / possible with two decimals and a decimal comma; possible > 0.
std::string percentText(std::int64_t covered, std::int64_t possible) {
    if (covered >= possible)
        return "100";
    if (covered > 0 && covered * 10000 < possible)
        return "< 0,01";
    // Hundredths of a percent, rounded half up; never up to 100 while a row is missing.
    const std::int64_t hundredths =
        std::min<std::int64_t>((covered * 20000 + possible) / (2 * possible), 9999);
    const std::int64_t fraction = hundredths % 100;
    return rowCountText(hundredths / 100) + (fraction < 10 ? ",0" : ",") + rowCountText(fraction);
}

} // namespace

std::int64_t possibleRows(int lockCount) {
    if (lockCount < 0 || lockCount > MaxLockedMatches)
        return 0;
    const int free = MatchCount - lockCount;
    // C(free, 7), built up so that every intermediate quotient is exact.
    std::int64_t choices = 1;
    for (int k = 1; k <= ChangesPerRow; ++k)
        choices = choices * (free - ChangesPerRow + k) / k;
    return choices << ChangesPerRow;
}

CoverageText coverageText(int rowCount, int lockCount) {
    const std::int64_t possible = possibleRows(lockCount);
    if (possible == 0)
        return {"Max sex låsta matcher", {}};
    const std::int64_t asked = std::max(rowCount, 0);
    CoverageText text;
    text.First = "Täckning: " + percentText(std::min(asked, possible), possible) + " %";
    text.Second = asked > possible
                      ? "Bara " + rowCountText(possible) + " rader finns"
                      : rowCountText(asked) + " av " + rowCountText(possible) + " rader";
    return text;
}

} // namespace quorbel
