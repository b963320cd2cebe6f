// Faults that Windows has and wine never shows: a replace that a virus scanner or a sync client
// gets in the way of, a replace that leaves the new file under its temporary name, a file
// system that cannot name a handle's path, a listed name that is not valid UTF-16. mingw-w64
// calls a DLL's function through its import pointer __imp_<name>; the test program is linked
// with -Wl,--wrap=__imp_<name>, so that the program's calls reach the wrappers here, which fail
// as a script says and otherwise go on to the system.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace quorbel::test {

enum class WrappedCall { ReplaceFile, MoveFile, FinalPath };

// The next Times calls of one kind that the entries before it leave over end with Error; with
// PassOn they go to the system.
struct ScriptedFailure {
    WrappedCall Call;
    DWORD Error;
    int Times;
};

inline constexpr DWORD PassOn = ERROR_SUCCESS;
inline constexpr int EveryTime = 1 << 30;

// The failures, from its making until it ends. ReplaceFileW's failures leave the files as
// Windows leaves them: after ERROR_UNABLE_TO_MOVE_REPLACEMENT the old file is gone, after
// ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 it has another name (its own with "~" after it), and
// every other error leaves both as they were.
class FaultScript {
public:
    explicit FaultScript(std::vector<ScriptedFailure> failures);
    ~FaultScript() { end(); }
    FaultScript(const FaultScript&) = delete;
    FaultScript& operator=(const FaultScript&) = delete;

    void end(); // from now on every call goes to the system

    int failed() const; // how many calls it made fail

    // The next FindNextFileW reports a plain file of this name, which is not there, before it
    // goes on with the folder's own entries.
    void listAlso(std::wstring name);
    bool listed() const; // that name was reported

    std::vector<std::wstring> deleted() const; // the paths DeleteFileW was given, in order
};

} // namespace quorbel::test
