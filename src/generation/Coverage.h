// How much of the premise a run's rows cover. If the locked matches are right and the
// correct row gives six right against the base row, the correct row is one of the rows that
// change exactly seven unlocked matches; a run's distinct rows are that many of them.
#pragma once

#include <cstdint>
#include <string>

namespace quorbel {

// The rows that change exactly seven of the 13 − lockCount unlocked matches, each to one of
// its two other signs: C(13 − lockCount, 7) · 2^7. 219648 with no lock, 128 with six; 0 when
// more than six matches are locked.
std::int64_t possibleRows(int lockCount);

// The window's coverage label: "Täckning: 4,55 %" over "10000 av 219648 rader", or over
// "Bara 128 rader finns" when more rows are asked for than exist. With more than six locks the
// first line is "Max sex låsta matcher" and the second is empty.
struct CoverageText {
    std::string First;
    std::string Second;
};

CoverageText coverageText(int rowCount, int lockCount);

} // namespace quorbel
