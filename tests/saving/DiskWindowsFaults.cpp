/*
 * Puts a scripted layer between the program and six Windows calls, so that a test can make a call
 * fail or answer differently. The import pointers at the end lead the calls to the wrappers here.
 * Five of them ask scriptedError first and go on to the system when it gives ERROR_SUCCESS;
 * getSecurity asks the system first and may then swap the owner. One process-wide Script behind a
 * mutex holds the failures and what was recorded. A DiskFaults fills it when made and clears its
 * failures when destroyed, so two alive at once would overwrite each other.
 */
#include "DiskWindowsFaults.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <mutex>

// The system's own functions: --wrap gives each import pointer the name __real___imp_<name>.
extern "C" {
extern decltype(&::CreateFileW) __real___imp_CreateFileW;
extern decltype(&::MoveFileExW) __real___imp_MoveFileExW;
extern decltype(&::DeleteFileW) __real___imp_DeleteFileW;
extern decltype(&::SetSecurityInfo) __real___imp_SetSecurityInfo;
extern decltype(&::GetSecurityInfo) __real___imp_GetSecurityInfo;
extern decltype(&::GetFinalPathNameByHandleW) __real___imp_GetFinalPathNameByHandleW;
}

namespace quorbel::test {
namespace {

struct Script {
    std::mutex Mutex;
    std::vector<DiskFailure> Failures;
    int Failed = 0;
    SECURITY_INFORMATION GivenParts = 0;
    std::vector<unsigned char> GivenList;
    PSID Owner = nullptr; // LocalAlloc'd, or none
};

// Built on first use, so a wrapper called during another file's static initialisation still finds
// it ready.
Script& script() {
    static Script shared;
    return shared;
}

// The error this call ends with, or ERROR_SUCCESS where it goes to the system.
DWORD scriptedError(DiskCall call, LPCWSTR path, DWORD access = 0) {
    Script& s = script();
    const std::scoped_lock guard(s.Mutex);
    // A null path counts as empty text and so matches only entries whose Within is empty.
    const std::wstring_view text = path != nullptr ? path : L"";
    // The first matching entry with Times left wins; a later one for the same call gets its turn
    // once the earlier is spent. With Access GENERIC_WRITE | DELETE, a call asking for
    // GENERIC_WRITE alone does not match; Access 0 matches any call.
    const auto entry = std::find_if(s.Failures.begin(), s.Failures.end(), [&](const auto& f) {
        return f.Call == call && f.Times > 0 &&
               (f.Within.empty() || text.find(f.Within) != text.npos) &&
               (access & f.Access) == f.Access;
    });
    if (entry == s.Failures.end())
        return ERROR_SUCCESS;
    --entry->Times;
    ++s.Failed;
    return entry->Error;
}

HANDLE WINAPI createFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                         DWORD disposition, DWORD flags, HANDLE model) {
    if (const DWORD error = scriptedError(DiskCall::CreateFile, path, access)) {
        ::SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return __real___imp_CreateFileW(path, access, share, security, disposition, flags, model);
}

BOOL WINAPI moveFile(LPCWSTR from, LPCWSTR to, DWORD flags) {
    // The target's name is what Within is compared with, not the source's.
    if (const DWORD error = scriptedError(DiskCall::MoveFile, to)) {
        ::SetLastError(error);
        return FALSE;
    }
    return __real___imp_MoveFileExW(from, to, flags);
}

BOOL WINAPI deleteFile(LPCWSTR path) {
    if (const DWORD error = scriptedError(DiskCall::DeleteFile, path)) {
        ::SetLastError(error);
        return FALSE;
    }
    return __real___imp_DeleteFileW(path);
}

DWORD WINAPI setSecurity(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID owner,
                         PSID group, PACL dacl, PACL sacl) {
    {
        // The inner scope lets go of the mutex before scriptedError locks it again; std::mutex is
        // not recursive.
        Script& s = script();
        const std::scoped_lock guard(s.Mutex);
        s.GivenParts = what;
        const auto* bytes = reinterpret_cast<const unsigned char*>(dacl);
        // AclSize counts the whole list, header and entries. A null list gives an empty range.
        s.GivenList.assign(bytes, bytes + (dacl != nullptr ? dacl->AclSize : 0));
    }
    // SetSecurityInfo returns its error instead of setting the last error.
    if (const DWORD error = scriptedError(DiskCall::SetSecurity, nullptr))
        return error;
    return __real___imp_SetSecurityInfo(handle, type, what, owner, group, dacl, sacl);
}

DWORD WINAPI getSecurity(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID* owner,
                         PSID* group, PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) {
    const DWORD error =
        __real___imp_GetSecurityInfo(handle, type, what, owner, group, dacl, sacl, descriptor);
    Script& s = script();
    const std::scoped_lock guard(s.Mutex);
    // Only the caller's owner pointer is redirected. The SID still belongs to the script, so it is
    // valid until ownersAre is called again or the DiskFaults ends; the descriptor stays the
    // system's.
    if (error == ERROR_SUCCESS && owner != nullptr && s.Owner != nullptr)
        *owner = s.Owner;
    return error;
}

DWORD WINAPI finalPath(HANDLE file, LPWSTR path, DWORD size, DWORD flags) {
    if (const DWORD error = scriptedError(DiskCall::FinalPath, nullptr)) {
        ::SetLastError(error);
        // Zero is how this call reports failure.
        return 0;
    }
    return __real___imp_GetFinalPathNameByHandleW(file, path, size, flags);
}

} // namespace

DiskFaults::DiskFaults(std::vector<DiskFailure> failures) {
    Script& s = script();
    const std::scoped_lock guard(s.Mutex);
    s.Failures = std::move(failures);
    s.Failed = 0;
    s.GivenParts = 0;
    s.GivenList.clear();
}

DiskFaults::~DiskFaults() {
    Script& s = script();
    const std::scoped_lock guard(s.Mutex);
    s.Failures.clear();
    if (s.Owner != nullptr)
        ::LocalFree(s.Owner);
    s.Owner = nullptr;
}

void DiskFaults::ownersAre(const std::wstring& sid) {
    PSID made = nullptr;
    // Text that is no SID leaves the owner as it was.
    if (!::ConvertStringSidToSidW(sid.c_str(), &made))
        return;
    Script& s = script();
    const std::scoped_lock guard(s.Mutex);
    if (s.Owner != nullptr)
        ::LocalFree(s.Owner);
    s.Owner = made;
}

int DiskFaults::failed() const {
    Script& s = script();
    const std::scoped_lock guard(s.Mutex);
    return s.Failed;
}

SECURITY_INFORMATION DiskFaults::givenParts() const {
    Script& s = script();
    const std::scoped_lock guard(s.Mutex);
    return s.GivenParts;
}

std::vector<unsigned char> DiskFaults::givenList() const {
    Script& s = script();
    const std::scoped_lock guard(s.Mutex);
    return s.GivenList;
}

} // namespace quorbel::test

// The import pointers the disk's calls go through once the link has wrapped them.
extern "C" {
decltype(&::CreateFileW) __wrap___imp_CreateFileW = &quorbel::test::createFile;
decltype(&::MoveFileExW) __wrap___imp_MoveFileExW = &quorbel::test::moveFile;
decltype(&::DeleteFileW) __wrap___imp_DeleteFileW = &quorbel::test::deleteFile;
decltype(&::SetSecurityInfo) __wrap___imp_SetSecurityInfo = &quorbel::test::setSecurity;
decltype(&::GetSecurityInfo) __wrap___imp_GetSecurityInfo = &quorbel::test::getSecurity;
decltype(&::GetFinalPathNameByHandleW) __wrap___imp_GetFinalPathNameByHandleW =
    &quorbel::test::finalPath;
}
