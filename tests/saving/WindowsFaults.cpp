/*
 * Stands between the program and five Windows file functions, so that a test can make them fail,
 * invent a folder entry or see what was deleted. The import pointers at the end lead to wrappers,
 * which consult one shared Script under its mutex and then either answer themselves or go on
 * through the __real___imp_ pointers. FaultScript holds no state of its own: its methods read and
 * write that same Script, so making a second one replaces the first one's script, and ending
 * either clears the failures of both.
 */
#include "WindowsFaults.h"

#include <algorithm>
#include <mutex>
#include <optional>

// The system's own functions: --wrap gives each import pointer the name __real___imp_<name>.
extern "C" {
extern decltype(&::ReplaceFileW) __real___imp_ReplaceFileW;
extern decltype(&::MoveFileExW) __real___imp_MoveFileExW;
extern decltype(&::GetFinalPathNameByHandleW) __real___imp_GetFinalPathNameByHandleW;
extern decltype(&::FindNextFileW) __real___imp_FindNextFileW;
extern decltype(&::DeleteFileW) __real___imp_DeleteFileW;
}

namespace quorbel::test {
namespace {

struct Script {
    std::mutex Mutex;
    std::vector<ScriptedFailure> Failures;
    int Failed = 0;
    std::optional<std::wstring> Listed;
    bool ListedDone = false;
    std::vector<std::wstring> Deleted;
};

Script& script() {
    static Script shared;
    return shared;
}

// The error this call ends with, or PassOn.
DWORD scriptedError(WrappedCall call) {
    // Takes the first entry for this call that has turns left; spent entries stay in the list at 0
    // and are skipped. With {MoveFile, PassOn, 1} followed by {MoveFile, ERROR_ACCESS_DENIED, 2},
    // the first move goes to the system, the second and third fail, the fourth finds no entry and
    // passes, and Failed ends at 2.
    Script& s = script();
    const std::scoped_lock guard(s.Mutex);
    const auto entry = std::find_if(s.Failures.begin(), s.Failures.end(), [call](const auto& f) {
        return f.Call == call && f.Times > 0;
    });
    if (entry == s.Failures.end())
        return PassOn;
    --entry->Times;
    if (entry->Error != PassOn)
        ++s.Failed;
    return entry->Error;
}

BOOL failWith(DWORD error) {
    ::SetLastError(error);
    return FALSE;
}

BOOL WINAPI replaceFile(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                        LPVOID exclude, LPVOID reserved) {
    const DWORD error = scriptedError(WrappedCall::ReplaceFile);
    if (error == PassOn)
        return __real___imp_ReplaceFileW(replaced, replacement, backup, flags, exclude, reserved);
    // The files are changed through the real pointers, so this deletion does not show up in
    // Deleted and the move below uses up no MoveFile entry. Both come before failWith, because
    // their own last error would otherwise hide the scripted one.
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT)
        __real___imp_DeleteFileW(replaced);
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
        __real___imp_MoveFileExW(replaced, (std::wstring(replaced) + L"~").c_str(), 0);
    return failWith(error);
}

BOOL WINAPI moveFile(LPCWSTR from, LPCWSTR to, DWORD flags) {
    const DWORD error = scriptedError(WrappedCall::MoveFile);
    return error == PassOn ? __real___imp_MoveFileExW(from, to, flags) : failWith(error);
}

DWORD WINAPI finalPath(HANDLE file, LPWSTR path, DWORD size, DWORD flags) {
    const DWORD error = scriptedError(WrappedCall::FinalPath);
    if (error == PassOn)
        return __real___imp_GetFinalPathNameByHandleW(file, path, size, flags);
    ::SetLastError(error);
    // This function returns a length, and 0 is its sign of failure.
    return 0;
}

BOOL WINAPI findNextFile(HANDLE search, LPWIN32_FIND_DATAW found) {
    Script& s = script();
    {
        // The invented entry is handed out once, and the real search does not advance for it: the
        // entry that was due comes with the next call.
        const std::scoped_lock guard(s.Mutex);
        if (s.Listed) {
            *found = WIN32_FIND_DATAW{};
            found->dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
            // copy adds no terminator; the zeroed struct supplies it, as at most MAX_PATH - 1
            // characters are written.
            s.Listed->copy(found->cFileName, MAX_PATH - 1);
            s.Listed.reset();
            s.ListedDone = true;
            return TRUE;
        }
    }
    return __real___imp_FindNextFileW(search, found);
}

BOOL WINAPI deleteFile(LPCWSTR path) {
    {
        Script& s = script();
        const std::scoped_lock guard(s.Mutex);
        // Noted before the system is asked, so paths whose deletion then fails are listed too.
        s.Deleted.emplace_back(path);
    }
    return __real___imp_DeleteFileW(path);
}

} // namespace

FaultScript::FaultScript(std::vector<ScriptedFailure> failures) {
    Script& s = script();
    const std::scoped_lock guard(s.Mutex);
    s.Failures = std::move(failures);
    s.Failed = 0;
    s.Listed.reset();
    s.ListedDone = false;
    s.Deleted.clear();
}

void FaultScript::end() {
    Script& s = script();
    const std::scoped_lock guard(s.Mutex);
    // Failed, ListedDone and Deleted are kept, so a test can still ask for them after the end; the
    // next FaultScript resets them.
    s.Failures.clear();
    s.Listed.reset();
}

int FaultScript::failed() const {
    Script& s = script();
    const std::scoped_lock guard(s.Mutex);
    return s.Failed;
}

void FaultScript::listAlso(std::wstring name) {
    Script& s = script();
    const std::scoped_lock guard(s.Mutex);
    s.Listed = std::move(name);
}

bool FaultScript::listed() const {
    Script& s = script();
    const std::scoped_lock guard(s.Mutex);
    return s.ListedDone;
}

std::vector<std::wstring> FaultScript::deleted() const {
    Script& s = script();
    const std::scoped_lock guard(s.Mutex);
    return s.Deleted;
}

} // namespace quorbel::test

// The import pointers the program's calls go through once the link has wrapped them.
extern "C" {
// Addresses of functions are constants, so these pointers are set before any static object's
// constructor runs.
decltype(&::ReplaceFileW) __wrap___imp_ReplaceFileW = &quorbel::test::replaceFile;
decltype(&::MoveFileExW) __wrap___imp_MoveFileExW = &quorbel::test::moveFile;
decltype(&::GetFinalPathNameByHandleW) __wrap___imp_GetFinalPathNameByHandleW =
    &quorbel::test::finalPath;
decltype(&::FindNextFileW) __wrap___imp_FindNextFileW = &quorbel::test::findNextFile;
decltype(&::DeleteFileW) __wrap___imp_DeleteFileW = &quorbel::test::deleteFile;
}
