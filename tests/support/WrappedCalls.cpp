/*
 * Lets a test make chosen renameat and fsync calls fail, or run code of its own just before one.
 * Both wrappers ask faultFor, which counts the call and looks for a matching fault in the shared
 * Counting; a nonzero errno ends the call with -1, and 0 sends it on to the real function. A
 * rename that succeeds sets Renamed, which starts the second set of counts.
 */
#include "WrappedCalls.h"

#include <cerrno>
#include <mutex>

#include <unistd.h>

extern "C" {
int __real_renameat(int from, const char* fromName, int to, const char* toName);
int __real_fsync(int descriptor);
int __wrap_renameat(int from, const char* fromName, int to, const char* toName);
int __wrap_fsync(int descriptor);
}

namespace quorbel::test {

namespace {

struct Counting {
    std::mutex Guard;
    std::vector<CallFault> Faults;
    // One flag per entry of Faults, at the same index.
    std::vector<bool> Begun;
    int Calls[2] = {0, 0};
    int CallsAfterARename[2] = {0, 0};
    bool Renamed = false;
};

Counting& counting() {
    static Counting state;
    return state;
}

// Counts the call; the errno it is to fail with, or 0 to let it be made.
int faultFor(Call which) {
    Counting& state = counting();
    std::function<void()> before;
    int error = 0;
    {
        const std::lock_guard<std::mutex> held(state.Guard);
        const auto kind = static_cast<std::size_t>(which);
        const int number = ++state.Calls[kind];
        // Stays 0 until a rename has succeeded, so a fault with OnlyAfterARename and First of 1 or
        // more cannot match earlier.
        const int numberAfter = state.Renamed ? ++state.CallsAfterARename[kind] : 0;
        for (std::size_t i = 0; i < state.Faults.size(); ++i) {
            const CallFault& fault = state.Faults[i];
            const int counted = fault.OnlyAfterARename ? numberAfter : number;
            // With First 2 and Times 3, calls 2, 3 and 4 match, and call 5 is past the end.
            if (fault.Which != which || counted < fault.First ||
                (fault.Times != 0 && counted >= fault.First + fault.Times))
                continue;
            if (!state.Begun[i] && fault.Before)
                before = fault.Before;
            state.Begun[i] = true;
            // The first matching fault decides, even with Error 0, which then shields the call
            // from later entries.
            error = fault.Error;
            break;
        }
    }
    // Runs on a copy and after the lock is released, so Before may itself rename, sync or set new
    // faults without a deadlock. Such calls are counted as well.
    if (before)
        before();
    return error;
}

} // namespace

void setCallFaults(std::vector<CallFault> faults) {
    Counting& state = counting();
    const std::lock_guard<std::mutex> held(state.Guard);
    // Sized before the move below, which takes the entries out of faults.
    state.Begun.assign(faults.size(), false);
    state.Faults = std::move(faults);
    state.Calls[0] = state.Calls[1] = 0;
    state.CallsAfterARename[0] = state.CallsAfterARename[1] = 0;
    state.Renamed = false;
}

int callsMade(Call which) {
    Counting& state = counting();
    const std::lock_guard<std::mutex> held(state.Guard);
    return state.Calls[static_cast<std::size_t>(which)];
}

} // namespace quorbel::test

using quorbel::test::Call;

int __wrap_renameat(int from, const char* fromName, int to, const char* toName) {
    if (const int error = quorbel::test::faultFor(Call::Rename)) {
        // Set after faultFor returns, so that nothing Before does can overwrite it.
        errno = error;
        return -1;
    }
    const int result = __real_renameat(from, fromName, to, toName);
    if (result == 0) {
        quorbel::test::Counting& state = quorbel::test::counting();
        const std::lock_guard<std::mutex> held(state.Guard);
        // Set after this call was counted, so the next rename or sync is number 1 of those after a
        // rename.
        state.Renamed = true;
    }
    return result;
}

int __wrap_fsync(int descriptor) {
    if (const int error = quorbel::test::faultFor(Call::Sync)) {
        errno = error;
        return -1;
    }
    return __real_fsync(descriptor);
}
