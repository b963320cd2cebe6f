// The forms of a function with a fast path that this machine runs, for the tests that hold
// each of them to the same expectation: the plain one everywhere, SSE2 where the processor
// has it.
#pragma once

#include "model/FastPath.h"

#include <string>
#include <vector>

namespace quorbel::test {

inline std::vector<FastPath> pathsHere() {
    std::vector<FastPath> paths{FastPath::Plain};
    if (HasSse2)
        paths.push_back(FastPath::Sse2);
    return paths;
}

inline std::string pathName(FastPath path) { return path == FastPath::Sse2 ? "SSE2" : "plain"; }

} // namespace quorbel::test
