// The platform's own error numbers and the words the user reads for each: every platform's
// test file gives its table, and one test checks whichever table the build has.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace quorbel::test {

struct CauseCase {
    const char* name;
    int error;
    std::string cause;
};

inline void PrintTo(const CauseCase& c, std::ostream* os) { *os << c.name; }

std::vector<CauseCase> platformCauses();

} // namespace quorbel::test
