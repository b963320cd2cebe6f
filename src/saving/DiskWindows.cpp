// The disk's calls on Windows, each one system call or a few, and no step of a save. Every
// name is found below the open folder's own final path in its \\?\ form, so a long path works
// like a short one and the current folder never matters; paths are wide text made from UTF-8
// by the program's own conversion, never through the ANSI code page.
#include "saving/Disk.h"
#include "saving/FileSystem.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quorbel {

namespace fs = std::filesystem;

namespace {

// Error numbers that mingw-w64's headers lack.
constexpr DWORD DiskQuotaExceeded = 1295;      // ERROR_DISK_QUOTA_EXCEEDED
constexpr DWORD VirusInfected = 225;           // ERROR_VIRUS_INFECTED
constexpr DWORD VirusDeleted = 226;            // ERROR_VIRUS_DELETED
constexpr DWORD CloudProviderNotRunning = 362; // ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING
constexpr DWORD BadPathName = 161;             // ERROR_BAD_PATHNAME
constexpr DWORD CantAccessFile = 1920;         // ERROR_CANT_ACCESS_FILE

// The system's error numbers by the cause the user is told.
constexpr auto CauseOfError = std::to_array<std::pair<DWORD, FaultCauseKind>>({
    {ERROR_ACCESS_DENIED, FaultCauseKind::NoAccess},
    {ERROR_PRIVILEGE_NOT_HELD, FaultCauseKind::NoAccess},
    {ERROR_NETWORK_ACCESS_DENIED, FaultCauseKind::NoAccess},
    {ERROR_SHARING_VIOLATION, FaultCauseKind::InUse},
    {ERROR_LOCK_VIOLATION, FaultCauseKind::InUse},
    {ERROR_DISK_FULL, FaultCauseKind::DiskFull},
    {ERROR_HANDLE_DISK_FULL, FaultCauseKind::DiskFull},
    {DiskQuotaExceeded, FaultCauseKind::DiskFull},
    {ERROR_NOT_ENOUGH_QUOTA, FaultCauseKind::DiskFull},
    {ERROR_WRITE_PROTECT, FaultCauseKind::ReadOnlyDrive},
    {ERROR_FILE_NOT_FOUND, FaultCauseKind::FileMissing},
    {ERROR_PATH_NOT_FOUND, FaultCauseKind::NotFound},
    {ERROR_INVALID_DRIVE, FaultCauseKind::NotFound},
    {ERROR_BAD_NETPATH, FaultCauseKind::NotFound},
    {ERROR_DIRECTORY, FaultCauseKind::NotFound}, // a file where the path needs a folder
    {ERROR_CRC, FaultCauseKind::InputOutput},
    {ERROR_READ_FAULT, FaultCauseKind::InputOutput},
    {ERROR_WRITE_FAULT, FaultCauseKind::InputOutput},
    {ERROR_GEN_FAILURE, FaultCauseKind::InputOutput},
    {ERROR_IO_DEVICE, FaultCauseKind::InputOutput},
    {ERROR_FILENAME_EXCED_RANGE, FaultCauseKind::NameTooLong},
    {ERROR_BUFFER_OVERFLOW, FaultCauseKind::NameTooLong},
    {ERROR_CANT_RESOLVE_FILENAME, FaultCauseKind::TooManyLinks},
    {ERROR_TOO_MANY_OPEN_FILES, FaultCauseKind::TooManyOpenFiles},
    {ERROR_FILE_TOO_LARGE, FaultCauseKind::FileTooLarge},
    {ERROR_BUSY, FaultCauseKind::Busy},
    {ERROR_DRIVE_LOCKED, FaultCauseKind::Busy},
    {ERROR_USER_MAPPED_FILE, FaultCauseKind::Busy},
    {ERROR_NOT_ENOUGH_MEMORY, FaultCauseKind::OutOfMemory},
    {ERROR_OUTOFMEMORY, FaultCauseKind::OutOfMemory},
    {ERROR_NO_SYSTEM_RESOURCES, FaultCauseKind::OutOfMemory},
    {ERROR_NOT_READY, FaultCauseKind::DriveNotReady},
    {ERROR_DEVICE_NOT_CONNECTED, FaultCauseKind::DriveNotReady},
    {ERROR_DEV_NOT_EXIST, FaultCauseKind::NetworkFailed},
    {ERROR_UNEXP_NET_ERR, FaultCauseKind::NetworkFailed},
    {ERROR_NETNAME_DELETED, FaultCauseKind::NetworkFailed},
    {ERROR_BAD_NET_NAME, FaultCauseKind::NetworkFailed},
    {ERROR_FILE_EXISTS, FaultCauseKind::AlreadyExists},
    {ERROR_ALREADY_EXISTS, FaultCauseKind::AlreadyExists},
    {ERROR_INVALID_NAME, FaultCauseKind::InvalidName},
    {BadPathName, FaultCauseKind::InvalidName},
    {ERROR_INVALID_PARAMETER, FaultCauseKind::Unsupported},
    {ERROR_NOT_SUPPORTED, FaultCauseKind::Unsupported},
    // A reparse point whose file system filter is not there (a cloud file, a deduplicated
    // one, a link of another system): the drive cannot give the file as it stands.
    {CantAccessFile, FaultCauseKind::Unsupported},
    {VirusInfected, FaultCauseKind::BlockedByScanner},
    {VirusDeleted, FaultCauseKind::BlockedByScanner},
    {ERROR_DELETE_PENDING, FaultCauseKind::DeletePending},
    {CloudProviderNotRunning, FaultCauseKind::CloudUnavailable},
    {ERROR_ENCRYPTION_FAILED, FaultCauseKind::EncryptionFailed},
});

} // namespace

FaultCause systemFaultCause(int error) {
    const auto code = static_cast<DWORD>(error);
    const auto* known = std::find_if(CauseOfError.begin(), CauseOfError.end(),
                                     [code](const auto& entry) { return entry.first == code; });
    return {known == CauseOfError.end() ? FaultCauseKind::Other : known->second, error};
}

namespace {

HANDLE handleOf(DiskHandle handle) { return std::bit_cast<HANDLE>(handle); }
DiskHandle diskHandleOf(HANDLE handle) { return std::bit_cast<DiskHandle>(handle); }

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
// A handle this code opened and closes; empty where the call that made it failed.
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

OwnedHandle own(HANDLE handle) {
    return OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The thing with the name itself, a folder as well as a file, a link as a link.
constexpr DWORD ItSelf = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

OwnedHandle openExisting(const fs::path& path, DWORD access, DWORD flags) {
    return own(
        ::CreateFileW(path.c_str(), access, ShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
}

DiskFault faultOf(DWORD error) { return {systemFaultCause(static_cast<int>(error)), false}; }
DiskFault faultOf(FaultCauseKind kind, DWORD error) {
    return {{kind, static_cast<int>(error)}, false};
}
DiskFault lastFault() { return faultOf(::GetLastError()); }

// UTF-8 to UTF-16 and back by the program's own hand: the system's conversions go by the code
// page where a name is not valid text, and std::filesystem's throw. A name that is not valid
// text is none of the program's own, and is never cut to one.
std::optional<std::wstring> wideOf(std::string_view utf8) {
    constexpr std::array<char32_t, 5> Least{0, 0, 0x80, 0x800, 0x10000}; // by sequence length
    std::wstring wide;
    wide.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || utf8.size() - i < length)
            return std::nullopt;
        char32_t point = lead & (0xFFU >> (length == 1 ? 1 : length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next >> 6) != 0x2)
                return std::nullopt;
            point = (point << 6) | (next & 0x3FU);
        }
        if (point < Least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return std::nullopt;
        if (point >= 0x10000) {
            point -= 0x10000;
            wide += static_cast<wchar_t>(0xD800 + (point >> 10));
            wide += static_cast<wchar_t>(0xDC00 + (point & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(point);
        }
        i += length;
    }
    return wide;
}

std::optional<std::string> utf8Of(std::wstring_view wide) {
    std::string utf8;
    utf8.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t point = wide[i];
        if (point >= 0xDC00 && point <= 0xDFFF)
            return std::nullopt;
        if (point >= 0xD800 && point <= 0xDBFF) {
            if (i + 1 == wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF)
                return std::nullopt;
            point = 0x10000 + ((point - 0xD800) << 10) + (wide[++i] - 0xDC00);
        }
        if (point < 0x80) {
            utf8 += static_cast<char>(point);
        } else if (point < 0x800) {
            utf8 += static_cast<char>(0xC0 | (point >> 6));
            utf8 += static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (point >> 12));
            utf8 += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (point & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (point >> 18));
            utf8 += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (point & 0x3F));
        }
    }
    return utf8;
}

// The full name of what a handle has open, as the system resolved it: links followed, and in
// the \\?\ form that lifts the limit on a path's length.
std::optional<fs::path> finalPath(HANDLE handle) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(
            handle, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
        if (length == 0)
            return std::nullopt;
        if (length < name.size()) {
            name.resize(length);
            return fs::path(name);
        }
        name.resize(length); // the length needed, terminator included
    }
}

// The path in the form the system takes beyond 260 characters: absolute, behind \\?\.
fs::path withoutLengthLimit(const fs::path& path) {
    std::error_code failed;
    const fs::path full = fs::absolute(path, failed);
    const std::wstring& text = full.native();
    if (failed || text.starts_with(LR"(\\?\)"))
        return failed ? path : full;
    if (text.starts_with(LR"(\\)"))
        return LR"(\\?\UNC\)" + text.substr(2);
    return LR"(\\?\)" + text;
}

// The path each open folder was opened by. Some network redirectors and file systems of other
// makers cannot name a handle's final path; the path the folder was opened by then leads to it
// as well, unless the folder is moved while it is open.
class OpenedPaths {
public:
    void add(DiskHandle handle, fs::path path) {
        const std::scoped_lock guard(mutex_);
        paths_[handle] = std::move(path);
    }
    void remove(DiskHandle handle) {
        const std::scoped_lock guard(mutex_);
        paths_.erase(handle);
    }
    std::optional<fs::path> find(DiskHandle handle) {
        const std::scoped_lock guard(mutex_);
        const auto found = paths_.find(handle);
        if (found == paths_.end())
            return std::nullopt;
        return found->second;
    }

private:
    std::mutex mutex_;
    std::map<DiskHandle, fs::path> paths_;
};

// A name in a folder as a path, or why there is none.
struct NamedPath {
    fs::path Path;
    std::optional<DiskFault> Fault;
};

// Attributes as the system's view of the folder shows them, without opening the thing: they
// show a file that is being deleted as well, which nothing can open any more.
DWORD attributesOf(const fs::path& path) { return ::GetFileAttributesW(path.c_str()); }

bool isFolder(const fs::path& path) {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// "Not there" is told only of the name itself: a folder on the way that is gone (one moved
// while open, reached by the path it was opened by) says nothing of the name.
DiskFault faultAt(DWORD error, const fs::path& path) {
    DiskFault fault = faultOf(error);
    fault.Missing = error == ERROR_FILE_NOT_FOUND ||
                    (error == ERROR_PATH_NOT_FOUND && isFolder(path.parent_path()));
    return fault;
}

// A name the system has its own meaning for, or that another platform's program could never
// read back, never reaches it: ':' names a stream of a file, '/' and '\\' separate parts.
bool takenAsItIs(std::string_view name) {
    return !name.empty() && name.find_first_of(std::string_view("\0/\\:", 4)) == name.npos;
}

// A path in the \\?\ form goes to the file system as it stands, "." and ".." taken for names:
// the two names every folder has are resolved here, on the folder's final path, which has no
// link in it. A drive's root is its own parent.
fs::path lexicallyIn(const fs::path& folder, const std::wstring& name) {
    if (name == L".")
        return folder;
    if (name == L"..")
        return folder.has_filename() ? folder.parent_path() : folder;
    return folder / name;
}

// A name-surrogate reparse point stands for another file or folder: a symbolic link, a
// junction, a mount point. Others (a cloud file, a deduplicated one) are the file itself.
bool isLinkTag(DWORD tag) { return IsReparseTagNameSurrogate(tag); }

DWORD reparseTagOf(HANDLE handle, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return 0;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        return IO_REPARSE_TAG_SYMLINK; // not known: taken for a link, which is never followed
    return tag.ReparseTag;
}

std::optional<std::string> sidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text))
        return std::nullopt;
    std::optional<std::string> utf8 = utf8Of(text);
    ::LocalFree(text);
    return utf8;
}

const std::string& tokenUser();
const std::string& tokenOwner();

// The owner's SID as text, this process's own files named by its user; empty where the handle
// may not read it.
std::string ownerOf(HANDLE handle) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return {};
    std::string text = owner != nullptr ? sidText(owner).value_or(std::string()) : std::string();
    ::LocalFree(descriptor);
    if (!text.empty() && text == tokenOwner())
        return tokenUser();
    return text;
}

// FILETIME counts 100 ns from 1601; the program counts nanoseconds from 1970, which fit.
constexpr std::int64_t TicksFrom1601To1970 = 116444736000000000;

bool isReparsePoint(HANDLE handle) {
    FILE_BASIC_INFO basic{};
    return ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
           (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

DiskResult<NodeInfo> infoOf(HANDLE handle) {
    DiskResult<NodeInfo> result;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandle(handle, &info) ||
        !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        result.Fault = lastFault();
        return result;
    }
    NodeInfo& node = result.Got;
    if (isLinkTag(reparseTagOf(handle, info.dwFileAttributes)))
        node.Kind = NodeKind::Link;
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        node.Kind = NodeKind::Folder;
    else if (::GetFileType(handle) == FILE_TYPE_DISK)
        node.Kind = NodeKind::File;
    else
        node.Kind = NodeKind::Other;
    node.Id = {info.dwVolumeSerialNumber,
               (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    node.Owner = ownerOf(handle);
    node.Size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    node.Changed = (basic.ChangeTime.QuadPart - TicksFrom1601To1970) * 100;
    return result;
}

// Opened to be looked at: with the right to read its owner where the user has it, else
// without (the owner is then not known).
OwnedHandle openToLookAt(const fs::path& path, DWORD flags) {
    OwnedHandle handle = openExisting(path, FILE_READ_ATTRIBUTES | READ_CONTROL, flags);
    if (!handle && ::GetLastError() == ERROR_ACCESS_DENIED) {
        handle = openExisting(path, FILE_READ_ATTRIBUTES, flags);
        if (!handle)
            ::SetLastError(ERROR_ACCESS_DENIED);
    }
    return handle;
}

// The attributes a user gives a file in Explorer that a new file of the same name keeps.
// Read-only is not among them: a read-only file is never replaced.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::uint64_t startOf(HANDLE process) {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

// One of the process token's SIDs, as text: its user's (TokenUser) or the owner it gives the
// files it makes (TokenOwner).
std::string tokenSid(TOKEN_INFORMATION_CLASS which) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    const OwnedHandle owned(token);
    DWORD size = 0;
    ::GetTokenInformation(token, which, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token, which, buffer.data(), size, &size))
        return {};
    PSID sid = nullptr;
    if (which == TokenUser) {
        TOKEN_USER user{};
        std::memcpy(&user, buffer.data(), sizeof user);
        sid = user.User.Sid;
    } else {
        TOKEN_OWNER owner{};
        std::memcpy(&owner, buffer.data(), sizeof owner);
        sid = owner.Owner;
    }
    return sid != nullptr ? sidText(sid).value_or(std::string()) : std::string();
}

const std::string& tokenUser() {
    static const std::string user = tokenSid(TokenUser);
    return user;
}

// An administrator's elevated process makes its files with the Administrators group as their
// owner, not its user: those are this user's files all the same.
const std::string& tokenOwner() {
    static const std::string owner = tokenSid(TokenOwner);
    return owner;
}

std::string computerName() {
    std::array<wchar_t, MAX_COMPUTERNAME_LENGTH + 1> name{};
    auto size = static_cast<DWORD>(name.size());
    if (!::GetComputerNameW(name.data(), &size))
        return {};
    return utf8Of(std::wstring_view(name.data(), size)).value_or(std::string());
}

// A folder or a link at the lock's name is named as what it is, and never taken for the lock.
std::optional<DiskFault> notALockFile(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return faultOf(FaultCauseKind::FolderInTheWay, ERROR_ACCESS_DENIED);
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return faultOf(FaultCauseKind::NotARegularFile, ERROR_ACCESS_DENIED);
    return std::nullopt;
}

bool writeAll(HANDLE file, std::string_view bytes) {
    constexpr std::size_t LargestWrite = 1 << 30;
    for (std::size_t done = 0; done < bytes.size();) {
        const auto chunk = static_cast<DWORD>(std::min(bytes.size() - done, LargestWrite));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr))
            return false;
        if (written == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += written;
    }
    return true;
}

} // namespace

class WindowsDisk final : public Disk {
public:
    WriterId self() override {
        static const WriterId me{tokenUser(), computerName(), ::GetCurrentProcessId(),
                                 startOf(::GetCurrentProcess())};
        return me;
    }

    bool privileged() override { return false; }

    WriterState stateOf(const WriterId& writer) override {
        const WriterId me = self();
        if (writer.Machine != me.Machine || me.Machine.empty())
            return WriterState::Unknown;
        if (writer.Process == me.Process && writer.Started == me.Started)
            return WriterState::Running;
        if (writer.Process > 0xFFFFFFFFU)
            return WriterState::Gone; // no process id of Windows
        const OwnedHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                                static_cast<DWORD>(writer.Process)));
        if (!process) {
            // No such process; any other failure (one another user runs) proves nothing.
            return ::GetLastError() == ERROR_INVALID_PARAMETER ? WriterState::Gone
                                                               : WriterState::Running;
        }
        const std::uint64_t started = startOf(process.get());
        if (started == 0)
            return WriterState::Running;
        if (started != writer.Started)
            return WriterState::Gone; // the id is another process's now
        DWORD code = 0;
        if (::GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE)
            return WriterState::Gone; // ended; its handle is still open somewhere
        return WriterState::Running;
    }

    std::string userName(const UserId& user) override {
        const std::optional<std::wstring> text = wideOf(user);
        PSID sid = nullptr;
        if (!text || !::ConvertStringSidToSidW(text->c_str(), &sid))
            return user;
        std::array<wchar_t, 256> name{};
        std::array<wchar_t, 256> domain{};
        auto nameSize = static_cast<DWORD>(name.size());
        auto domainSize = static_cast<DWORD>(domain.size());
        SID_NAME_USE use{};
        const bool found = ::LookupAccountSidW(nullptr, sid, name.data(), &nameSize, domain.data(),
                                               &domainSize, &use) != 0;
        ::LocalFree(sid);
        if (!found)
            return user;
        return utf8Of(std::wstring_view(name.data(), nameSize)).value_or(user);
    }

    DiskResult<OpenFolder> openFolder(const fs::path& path) override {
        // Links on the way are followed, as the system follows them for the user.
        return openFolderBy(withoutLengthLimit(path), FILE_FLAG_BACKUP_SEMANTICS);
    }

    DiskResult<OpenFolder> openFolderAt(DiskHandle folder, std::string_view name) override {
        NamedPath named = pathIn(folder, name);
        if (named.Fault)
            return {{}, named.Fault};
        return openFolderBy(named.Path, ItSelf);
    }

    DiskResult<OpenFolder> openRoot() override {
        return {{}, faultOf(FaultCauseKind::Unsupported, ERROR_NOT_SUPPORTED)};
    }

    void close(DiskHandle handle) override {
        if (handle == NoDiskHandle)
            return;
        opened_.remove(handle);
        ::CloseHandle(handleOf(handle));
    }

    DiskResult<NodeInfo> lookAt(DiskHandle folder, std::string_view name) override {
        NamedPath named = pathIn(folder, name);
        if (named.Fault)
            return {{}, named.Fault};
        const OwnedHandle handle = openToLookAt(named.Path, ItSelf);
        if (!handle)
            return {{}, faultAt(::GetLastError(), named.Path)};
        return infoOf(handle.get());
    }

    DiskResult<NodeInfo> lookAtOpen(DiskHandle handle) override { return infoOf(handleOf(handle)); }

    DiskResult<std::string> readLink(DiskHandle /*folder*/, std::string_view /*name*/) override {
        return {{}, faultOf(FaultCauseKind::Unsupported, ERROR_NOT_SUPPORTED)};
    }

    DiskResult<std::vector<std::string>> list(DiskHandle folder) override {
        DiskResult<std::vector<std::string>> result;
        const std::optional<fs::path> path = folderPath(folder);
        if (!path) {
            result.Fault = lastFault();
            return result;
        }
        WIN32_FIND_DATAW entry{};
        HANDLE search = ::FindFirstFileExW((*path / L"*").c_str(), FindExInfoBasic, &entry,
                                           FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE) {
            if (::GetLastError() != ERROR_FILE_NOT_FOUND)
                result.Fault = lastFault();
            return result;
        }
        for (;;) {
            const std::wstring_view name(entry.cFileName);
            // A name that is not valid text is no name the program gives, nor one it can
            // give back to the system.
            if (name != L"." && name != L"..") {
                if (std::optional<std::string> utf8 = utf8Of(name))
                    result.Got.push_back(std::move(*utf8));
            }
            if (!::FindNextFileW(search, &entry))
                break;
        }
        const DWORD error = ::GetLastError();
        ::FindClose(search);
        if (error != ERROR_NO_MORE_FILES)
            result.Fault = faultOf(error);
        return result;
    }

    std::optional<DiskFault> mayReplace(DiskHandle folder, std::string_view name,
                                        bool exists) override {
        if (!exists)
            return std::nullopt;
        NamedPath named = pathIn(folder, name);
        if (named.Fault)
            return named.Fault;
        const DWORD attributes = attributesOf(named.Path);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_NOT_FOUND)
                return std::nullopt; // gone meanwhile: nothing stands in the way
            return faultAt(error, named.Path);
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return faultOf(FaultCauseKind::FolderInTheWay, ERROR_ACCESS_DENIED);
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            return faultOf(FaultCauseKind::WriteProtected, ERROR_ACCESS_DENIED);
        if (!openExisting(named.Path, GENERIC_WRITE | DELETE, FILE_FLAG_OPEN_REPARSE_POINT)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_ACCESS_DENIED)
                return faultOf(FaultCauseKind::WriteProtected, error);
            if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
                return faultOf(FaultCauseKind::InUse, error);
            if (error == ERROR_FILE_NOT_FOUND)
                return std::nullopt;
            return faultAt(error, named.Path);
        }
        return std::nullopt;
    }

    DiskResult<DiskHandle> createFile(DiskHandle folder, std::string_view name,
                                      const NewFile& how) override {
        NamedPath named = pathIn(folder, name);
        if (named.Fault)
            return {NoDiskHandle, named.Fault};
        const DWORD attributes = how.Hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
        // Nobody else writes or deletes a file on its way, but anyone may read it: a reading in
        // another window reads the commit record that a save is writing, as it does on POSIX.
        // The rights to read and give its access list, which its owner has, let the old file's
        // list be given to it; where they are not granted, giving it fails as it would.
        HANDLE file = INVALID_HANDLE_VALUE;
        for (const DWORD access :
             std::array<DWORD, 2>{GENERIC_WRITE | READ_CONTROL | WRITE_DAC, GENERIC_WRITE}) {
            file = ::CreateFileW(named.Path.c_str(), access, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                 attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_ACCESS_DENIED)
                break;
        }
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                return {NoDiskHandle, faultOf(FaultCauseKind::AlreadyExists, error)};
            return {NoDiskHandle, faultAt(error, named.Path)};
        }
        return {diskHandleOf(file), std::nullopt};
    }

    std::optional<DiskFault> copyAttributes(DiskHandle folder, std::string_view oldName,
                                            DiskHandle file) override {
        NamedPath named = pathIn(folder, oldName);
        if (named.Fault)
            return named.Fault;
        const OwnedHandle old =
            openExisting(named.Path, READ_CONTROL | FILE_READ_ATTRIBUTES, ItSelf);
        if (!old)
            return faultOf(FaultCauseKind::AccessListNotKept, ::GetLastError());
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(old.get(), &info))
            return lastFault();

        // Exactly the old file's entries, and none that the folder would have it inherit.
        PACL list = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        DWORD error = ::GetSecurityInfo(old.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, &list, nullptr, &descriptor);
        if (error != ERROR_SUCCESS)
            return faultOf(FaultCauseKind::AccessListNotKept, error);
        error = ::SetSecurityInfo(handleOf(file), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, list, nullptr);
        ::LocalFree(descriptor);
        if (error != ERROR_SUCCESS)
            return faultOf(FaultCauseKind::AccessListNotKept, error);

        // 0 would leave the new file's own attributes (hidden, as it was made) as they are.
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = (info.dwFileAttributes & KeptAttributes) != 0
                                   ? info.dwFileAttributes & KeptAttributes
                                   : FILE_ATTRIBUTE_NORMAL;
        if (!::SetFileInformationByHandle(handleOf(file), FileBasicInfo, &basic, sizeof basic))
            return lastFault();
        return std::nullopt;
    }

    std::optional<DiskFault> writeAt(DiskHandle file, std::uint64_t offset,
                                     std::string_view bytes) override {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(offset);
        if (!::SetFilePointerEx(handleOf(file), at, nullptr, FILE_BEGIN) ||
            !writeAll(handleOf(file), bytes))
            return lastFault();
        return std::nullopt;
    }

    void startWriteBack(DiskHandle /*file*/) override {}

    std::optional<DiskFault> syncFile(DiskHandle file) override {
        if (!::FlushFileBuffers(handleOf(file)))
            return lastFault();
        return std::nullopt;
    }

    std::optional<DiskFault> closeFile(DiskHandle file) override {
        if (!::CloseHandle(handleOf(file)))
            return lastFault();
        return std::nullopt;
    }

    // NTFS writes a folder's entries through its journal: there is nothing to sync.
    std::optional<DiskFault> syncFolder(DiskHandle /*folder*/) override { return std::nullopt; }

    DiskResult<Reading> readFile(DiskHandle folder, std::string_view name, std::size_t bound,
                                 std::string room) override {
        DiskResult<Reading> result;
        Reading& reading = result.Got;
        reading.Bytes = std::move(room);
        reading.Bytes.clear();
        const auto fail = [&](DiskFault fault) {
            reading.Bytes.clear();
            reading.Cut = false;
            result.Fault = fault;
            return std::move(result);
        };
        NamedPath named = pathIn(folder, name);
        if (named.Fault)
            return fail(*named.Fault);
        OwnedHandle handle = openExisting(named.Path, GENERIC_READ | READ_CONTROL,
                                          ItSelf | FILE_FLAG_SEQUENTIAL_SCAN);
        if (!handle && ::GetLastError() == ERROR_ACCESS_DENIED)
            handle = openExisting(named.Path, GENERIC_READ, ItSelf | FILE_FLAG_SEQUENTIAL_SCAN);
        if (!handle) {
            const DWORD error = ::GetLastError();
            if (isFolder(named.Path))
                return fail(faultOf(FaultCauseKind::FolderInTheWay, error));
            return fail(faultAt(error, named.Path));
        }
        DiskResult<NodeInfo> info = infoOf(handle.get());
        if (!info.ok())
            return fail(*info.Fault);
        if (info.Got.Kind == NodeKind::File && isReparsePoint(handle.get())) {
            // A cloud or deduplicated file, no link: its bytes come through its file system
            // filter, which the opening of the reparse point itself goes around.
            OwnedHandle through = openExisting(named.Path, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
            if (!through)
                return fail(faultAt(::GetLastError(), named.Path));
            const DiskResult<NodeInfo> same = infoOf(through.get());
            if (!same.ok())
                return fail(*same.Fault);
            if (same.Got.Id != info.Got.Id)
                return fail(faultOf(FaultCauseKind::Moved, ERROR_SUCCESS));
            handle = std::move(through);
        }
        reading.Info = info.Got;
        if (info.Got.Kind == NodeKind::Folder)
            return fail(faultOf(FaultCauseKind::FolderInTheWay, ERROR_SUCCESS));
        if (info.Got.Kind != NodeKind::File)
            return fail(faultOf(FaultCauseKind::NotARegularFile, ERROR_SUCCESS));

        // One byte past the bound tells a file that holds more from one that ends there.
        const auto told = static_cast<std::size_t>(std::min<std::uint64_t>(info.Got.Size, bound));
        std::string& bytes = reading.Bytes;
        bytes.resize(told + 1);
        std::size_t filled = 0;
        for (;;) {
            if (filled == bytes.size()) {
                if (bytes.size() > bound)
                    break;
                bytes.resize(std::min(bound + 1, bytes.size() * 2));
            }
            DWORD got = 0;
            const auto wanted =
                static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1 << 30));
            if (!::ReadFile(handle.get(), bytes.data() + filled, wanted, &got, nullptr))
                return fail(lastFault());
            if (got == 0)
                break;
            filled += got;
        }
        reading.Cut = filled > bound;
        bytes.resize(std::min(filled, bound));
        return result;
    }

    std::optional<DiskFault> replace(DiskHandle folder, std::string_view from,
                                     std::string_view to) override {
        NamedPath source = pathIn(folder, from);
        if (source.Fault)
            return source.Fault;
        NamedPath target = pathIn(folder, to);
        if (target.Fault)
            return target.Fault;
        const auto move = [&] {
            return ::MoveFileExW(source.Path.c_str(), target.Path.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        };
        if (move())
            return std::nullopt;
        DWORD error = ::GetLastError();
        // Where a file system will not put a file in the place of one with a handle open on
        // it, the handle this disk holds on the old file is let go and the move made again.
        if (error == ERROR_ACCESS_DENIED && letGoHeld(target.Path)) {
            if (move())
                return std::nullopt;
            error = ::GetLastError();
        }
        if (error == ERROR_ACCESS_DENIED) {
            const Refusal old = whyRefused(target.Path);
            if (old != Refusal::Absent)
                return old == Refusal::Denied ? faultOf(error) : *passingFault(old);
            if (std::optional<DiskFault> passing = passingFault(whyRefused(source.Path)))
                return passing;
        }
        if (error == ERROR_FILE_NOT_FOUND && isThere(source.Path) && !isThere(target.Path))
            return faultOf(error); // the source is there: it says nothing of a missing name
        return faultAt(error, source.Path);
    }

    std::optional<DiskFault> remove(DiskHandle folder, std::string_view name) override {
        NamedPath named = pathIn(folder, name);
        if (named.Fault)
            return named.Fault;
        if (::DeleteFileW(named.Path.c_str()))
            return std::nullopt;
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED) {
            if (std::optional<DiskFault> passing = passingFault(whyRefused(named.Path)))
                return passing;
            if (isFolder(named.Path))
                return faultOf(FaultCauseKind::FolderInTheWay, error);
        }
        return faultAt(error, named.Path);
    }

    bool passing(const DiskFault& fault) override {
        if (fault.Cause.Kind == FaultCauseKind::InUse ||
            fault.Cause.Kind == FaultCauseKind::DeletePending)
            return true;
        const auto error = static_cast<DWORD>(fault.Cause.Number);
        return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
               error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_DELETE_PENDING;
    }

    DiskHandle hold(DiskHandle folder, std::string_view name) override {
        NamedPath named = pathIn(folder, name);
        if (named.Fault)
            return NoDiskHandle;
        HANDLE file = ::CreateFileW(named.Path.c_str(), 0, ShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return NoDiskHandle;
        const std::scoped_lock guard(heldMutex_);
        held_.emplace(diskHandleOf(file), named.Path);
        return diskHandleOf(file);
    }

    void closeLater(std::vector<DiskHandle> handles) override {
        // Closing a handle without access waits on nothing.
        const std::scoped_lock guard(heldMutex_);
        for (const DiskHandle handle : handles) {
            if (held_.erase(handle) != 0)
                ::CloseHandle(handleOf(handle));
        }
    }

    LockTry tryLock(DiskHandle folder) override {
        LockTry result;
        const std::optional<fs::path> path = folderPath(folder);
        if (!path)
            return result; // where no lock file can be made the save goes on without one
        const fs::path lock = *path / *wideOf(LockFileName);
        // Whatever else has the lock's name is the user's: opened to be deleted on closing, it
        // would go.
        if (const DWORD attributes = attributesOf(lock); attributes != INVALID_FILE_ATTRIBUTES) {
            if (std::optional<DiskFault> fault = notALockFile(attributes)) {
                result.Fault = fault;
                return result;
            }
        }
        HANDLE held = ::CreateFileW(lock.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY |
                                        FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr);
        if (held != INVALID_HANDLE_VALUE) {
            result.Lock = diskHandleOf(held);
            return result;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_SHARING_VIOLATION) {
            result.Taken = true; // another writer holds it open
            return result;
        }
        const DWORD attributes = attributesOf(lock);
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            // Put there between the look and the opening.
            if (std::optional<DiskFault> fault = notALockFile(attributes)) {
                result.Fault = fault;
                return result;
            }
        }
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES) {
            // Its holder has just closed it and its deletion is pending (nothing opens it then),
            // or it is another user's, left where this user may not open it: that one never
            // keeps this user out.
            const OwnedHandle looked = openToLookAt(lock, ItSelf);
            if (!looked) {
                result.Taken = true;
                return result;
            }
            const std::string owner = ownerOf(looked.get());
            if (!owner.empty() && owner == self().User)
                result.Fault = faultOf(FaultCauseKind::NoAccess, error);
            return result;
        }
        // A user who may not write the folder keeps nobody out, and a drive that cannot keep a
        // file that goes with its holder has no lock: the folder is not locked.
        if (error == ERROR_ACCESS_DENIED || error == ERROR_NETWORK_ACCESS_DENIED ||
            error == ERROR_WRITE_PROTECT || error == ERROR_NOT_SUPPORTED ||
            error == ERROR_INVALID_PARAMETER)
            return result;
        result.Fault = faultAt(error, lock);
        return result;
    }

    void unlock(DiskHandle lock) override {
        if (lock != NoDiskHandle)
            ::CloseHandle(handleOf(lock));
    }

    std::chrono::steady_clock::time_point now() override {
        return std::chrono::steady_clock::now();
    }

    void pause(std::chrono::milliseconds length) override { std::this_thread::sleep_for(length); }

private:
    std::optional<fs::path> folderPath(DiskHandle folder) {
        if (std::optional<fs::path> path = finalPath(handleOf(folder)))
            return path;
        const DWORD error = ::GetLastError();
        if (std::optional<fs::path> opened = opened_.find(folder))
            return opened;
        ::SetLastError(error);
        return std::nullopt;
    }

    NamedPath pathIn(DiskHandle folder, std::string_view name) {
        const std::optional<std::wstring> wide =
            takenAsItIs(name) ? wideOf(name) : std::optional<std::wstring>();
        if (!wide)
            return {{}, faultOf(FaultCauseKind::InvalidName, ERROR_INVALID_NAME)};
        const std::optional<fs::path> path = folderPath(folder);
        if (!path)
            return {{}, lastFault()};
        return {lexicallyIn(*path, *wide), std::nullopt};
    }

    DiskResult<OpenFolder> openFolderBy(const fs::path& path, DWORD flags) {
        // A folder the user may write into but not list is opened all the same.
        // Its owner is read where the user may read it.
        bool readable = true;
        OwnedHandle folder;
        for (const DWORD access :
             std::array<DWORD, 4>{FILE_LIST_DIRECTORY | READ_CONTROL, FILE_LIST_DIRECTORY,
                                  FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_READ_ATTRIBUTES}) {
            readable = (access & FILE_LIST_DIRECTORY) != 0;
            folder = openExisting(path, access, flags);
            if (folder || ::GetLastError() != ERROR_ACCESS_DENIED)
                break;
        }
        if (!folder) {
            const DWORD error = ::GetLastError();
            DiskFault fault = faultAt(error, path);
            if (error == ERROR_FILE_NOT_FOUND)
                fault.Cause.Kind = FaultCauseKind::NotFound; // the name is a folder's
            return {{}, fault};
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(folder.get(), &info))
            return {{}, lastFault()};
        if ((flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0 &&
            isLinkTag(reparseTagOf(folder.get(), info.dwFileAttributes)))
            return {{}, faultOf(FaultCauseKind::IsLink, ERROR_CANT_RESOLVE_FILENAME)};
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return {{}, faultOf(FaultCauseKind::NotFound, ERROR_DIRECTORY)};
        const DiskHandle handle = diskHandleOf(folder.release());
        opened_.add(handle, path);
        return {{handle, readable}, std::nullopt};
    }

    static bool isThere(const fs::path& path) {
        return attributesOf(path) != INVALID_FILE_ATTRIBUTES;
    }

    // ERROR_ACCESS_DENIED says the same of a file another program holds open (a file system
    // without POSIX semantics does not put a file in the place of an open one, nor delete a
    // running program), of one being deleted, and of one the user may not touch: the first two
    // pass in a moment, the last does not. What the user may do to the file tells them apart.
    enum class Refusal { Absent, Held, Going, Denied };

    static Refusal whyRefused(const fs::path& path) {
        const DWORD attributes = attributesOf(path);
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return Refusal::Absent;
        if (!openExisting(path, FILE_READ_ATTRIBUTES, ItSelf)) {
            // Only a file whose deletion is pending refuses even this.
            return ::GetLastError() == ERROR_ACCESS_DENIED && isThere(path) ? Refusal::Going
                                                                            : Refusal::Denied;
        }
        if ((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0)
            return Refusal::Denied;
        if (openExisting(path, DELETE, ItSelf))
            return Refusal::Held; // the user may delete it: something has it open
        return ::GetLastError() == ERROR_SHARING_VIOLATION ? Refusal::Held : Refusal::Denied;
    }

    static std::optional<DiskFault> passingFault(Refusal refusal) {
        if (refusal == Refusal::Held)
            return faultOf(FaultCauseKind::InUse, ERROR_ACCESS_DENIED);
        if (refusal == Refusal::Going)
            return faultOf(FaultCauseKind::DeletePending, ERROR_ACCESS_DENIED);
        return std::nullopt;
    }

    bool letGoHeld(const fs::path& path) {
        const std::scoped_lock guard(heldMutex_);
        bool any = false;
        for (auto at = held_.begin(); at != held_.end();) {
            if (at->second == path) {
                ::CloseHandle(handleOf(at->first));
                at = held_.erase(at);
                any = true;
            } else {
                ++at;
            }
        }
        return any;
    }

    OpenedPaths opened_;
    std::mutex heldMutex_;
    std::map<DiskHandle, fs::path> held_; // by hold, until closeLater
};

Disk& platformDisk() {
    static WindowsDisk disk;
    return disk;
}

} // namespace quorbel
