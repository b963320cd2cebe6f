// Faults put into the program's own calls to the system, for what no disk here fails at on
// cue: a rename that fails after the commit point, a folder sync that reports an error. A test
// program that includes this is linked with -Wl,--wrap=renameat,--wrap=fsync (the CMake
// function quorbel_wrap_calls), so that the core's calls come here first; without a fault set
// they go straight on to the system.
#pragma once

#include <functional>
#include <vector>

namespace quorbel::test {

enum class Call { Rename, Sync };

struct CallFault {
    Call Which = Call::Rename;
    int First = 1; // the first call that fails, counted from 1 since the faults were set
    int Times = 1; // how many calls fail from there on; 0 for every one
    int Error = 0; // the errno the call fails with; 0 to let the call itself run after Before
    bool OnlyAfterARename = false; // counts only calls made once a rename has succeeded
    std::function<void()> Before;  // done just before the first failing call, once
};

// Calls of the kind fail with error from the first-th on, times of them (0 for every one).
inline CallFault failing(Call which, int first, int times, int error,
                         bool onlyAfterARename = false) {
    CallFault fault;
    fault.Which = which;
    fault.First = first;
    fault.Times = times;
    fault.Error = error;
    fault.OnlyAfterARename = onlyAfterARename;
    return fault;
}

// Replaces the faults and starts the counting anew; with none, every call is the system's.
void setCallFaults(std::vector<CallFault> faults);

// How many calls of the kind were made since the faults were last set.
int callsMade(Call which);

} // namespace quorbel::test
