// Faults that Windows has and wine never shows, for the Windows disk's own calls: a file that
// another program holds, one whose deletion is pending, an access list the drive will not
// take, a file system that cannot name a handle's path, names the system refuses late. The
// test program is linked with -Wl,--wrap=__imp_<name> for each call here, so that the disk's
// calls reach these wrappers, which fail as a script says and otherwise go on to the system.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace quorbel::test {

enum class DiskCall { CreateFile, MoveFile, DeleteFile, SetSecurity, FinalPath };

// The next Times calls of one kind whose path holds Within (any path where it is empty) fail
// with Error, and CreateFile only where every right of Access is asked for.
struct DiskFailure {
    DiskCall Call;
    DWORD Error;
    int Times = 1;
    std::wstring Within;
    DWORD Access = 0;
};

// The failures, from its making until it ends; then every call goes to the system.
class DiskFaults {
public:
    explicit DiskFaults(std::vector<DiskFailure> failures);
    ~DiskFaults();
    DiskFaults(const DiskFaults&) = delete;
    DiskFaults& operator=(const DiskFaults&) = delete;

    int failed() const; // how many calls it made fail

    // What the last SetSecurityInfo was asked to give, failed or not: which parts, and the
    // access list's bytes (empty for none).
    SECURITY_INFORMATION givenParts() const;
    std::vector<unsigned char> givenList() const;

    // From now on GetSecurityInfo names this SID (text form) as every file's owner, as it would
    // for another user's files.
    void ownersAre(const std::wstring& sid);
};

} // namespace quorbel::test
