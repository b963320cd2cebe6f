// The file layer on Windows. Every name is found below the open folder's own final path in
// its \\?\ form, so a long path works like a short one and the current folder never matters;
// paths are wide text made from UTF-8, never from the ANSI code page. A temporary file is
// made with CREATE_NEW, a file that exists is replaced with ReplaceFileW (which keeps its
// attributes and access rules) and a new one moved into place with MoveFileExW, and the
// folder's lock is a hidden file that only one writer can hold open and that the system
// deletes when its holder closes it or dies.
#include "saving/FileSet.h"
#include "saving/FileSystem.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cwchar>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace quorbel {

namespace fs = std::filesystem;

namespace {

// Windows' ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
constexpr DWORD DiskQuotaExceeded = 1295;

// The system's error numbers by the cause the user is told.
constexpr std::array<std::pair<DWORD, FaultCauseKind>, 30> CauseOfError{{
    {ERROR_ACCESS_DENIED, FaultCauseKind::NoAccess},
    {ERROR_SHARING_VIOLATION, FaultCauseKind::NoAccess},
    {ERROR_LOCK_VIOLATION, FaultCauseKind::NoAccess},
    {ERROR_PRIVILEGE_NOT_HELD, FaultCauseKind::NoAccess},
    {ERROR_DISK_FULL, FaultCauseKind::DiskFull},
    {ERROR_HANDLE_DISK_FULL, FaultCauseKind::DiskFull},
    {DiskQuotaExceeded, FaultCauseKind::DiskFull},
    {ERROR_NOT_ENOUGH_QUOTA, FaultCauseKind::DiskFull},
    {ERROR_WRITE_PROTECT, FaultCauseKind::ReadOnlyDrive},
    {ERROR_FILE_NOT_FOUND, FaultCauseKind::NotFound},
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
}};

} // namespace

FaultCause systemFaultCause(int error) {
    const auto code = static_cast<DWORD>(error);
    const auto* known = std::find_if(CauseOfError.begin(), CauseOfError.end(),
                                     [code](const auto& entry) { return entry.first == code; });
    return {known == CauseOfError.end() ? FaultCauseKind::Other : known->second, error};
}

namespace {

FaultCause lastCause() { return systemFaultCause(static_cast<int>(::GetLastError())); }

FaultCause causeOf(FaultCauseKind kind, DWORD error) { return {kind, static_cast<int>(error)}; }

// The interface keeps a HANDLE in an integer of its size.
HANDLE handleOf(NativeHandle handle) { return std::bit_cast<HANDLE>(handle); }
NativeHandle nativeOf(HANDLE handle) { return std::bit_cast<NativeHandle>(handle); }

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
// A handle this code opened and closes; empty where the call that made it failed.
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

OwnedHandle own(HANDLE handle) {
    return OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

OwnedHandle openExisting(const fs::path& path, DWORD access, DWORD flags = 0) {
    return own(
        ::CreateFileW(path.c_str(), access, ShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
}

// A name as the program holds it (UTF-8) and as the system takes it (a wide path).
fs::path pathOf(std::string_view utf8) {
    return {std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size())};
}

std::string utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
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
        return path;
    if (text.starts_with(LR"(\\)"))
        return LR"(\\?\UNC\)" + text.substr(2);
    return LR"(\\?\)" + text;
}

std::optional<fs::path> folderPath(const Folder& folder) {
    return finalPath(handleOf(folder.handle()));
}

// The attributes a user gives a file in Explorer that a new file of the same name keeps.
// Read-only is not among them: a read-only file is never replaced.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// One file of a set on its way. Dropped before its move into place, by a failure or by an
// exception from making a later file's bytes, it takes its temporary file with it.
struct Pending {
    Pending() = default;
    ~Pending() {
        File.reset(); // a file open without sharing cannot be deleted
        if (!Temporary.empty())
            ::DeleteFileW(Temporary.c_str());
    }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    fs::path Target; // the file that gets the bytes: the named one, or the one a link leads to
    bool Exists = false;
    DWORD Attributes = 0; // the old file's
    fs::path Temporary;   // beside the target, from its making until its move into place
    OwnedHandle File;
};

// Finds the file the name stands for and makes sure it may be replaced: a folder in the way,
// a read-only file, or one that another program holds open without letting it be replaced,
// all show here, before the first target of the set is touched.
std::optional<FaultCause> findTarget(const fs::path& folder, std::string_view name,
                                     Pending& pending) {
    pending.Target = folder / pathOf(name);
    DWORD attributes = ::GetFileAttributesW(pending.Target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return std::nullopt;
        return systemFaultCause(static_cast<int>(error));
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return causeOf(FaultCauseKind::FolderInTheWay, ERROR_ACCESS_DENIED);
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A symbolic link stays: the file it leads to gets the new bytes.
        OwnedHandle linked = openExisting(pending.Target, FILE_READ_ATTRIBUTES);
        std::optional<fs::path> real = linked ? finalPath(linked.get()) : std::nullopt;
        if (!real)
            return lastCause();
        pending.Target = *real;
        attributes = ::GetFileAttributesW(pending.Target.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return lastCause();
    }
    pending.Exists = true;
    pending.Attributes = attributes;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return causeOf(FaultCauseKind::WriteProtected, ERROR_ACCESS_DENIED);
    if (!openExisting(pending.Target, GENERIC_WRITE | DELETE)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED)
            return causeOf(FaultCauseKind::WriteProtected, error);
        return systemFaultCause(static_cast<int>(error));
    }
    return std::nullopt;
}

// CREATE_NEW refuses a name that exists, and the process id and a counter make one that does
// not. No sharing: nothing else reads a file that is not finished.
std::optional<FaultCause> createTemporary(Pending& pending) {
    static std::atomic<std::uint64_t> counter{0};
    const std::string targetName = utf8Of(pending.Target.filename());
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        const fs::path temporary =
            pending.Target.parent_path() /
            pathOf(temporaryName(targetName, ::GetCurrentProcessId(), counter++));
        pending.File = own(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        if (pending.File) {
            pending.Temporary = temporary;
            return std::nullopt;
        }
        error = ::GetLastError();
    }
    return systemFaultCause(static_cast<int>(error));
}

// ReplaceFileW keeps the old file's attributes on its own on Windows; setting them here as
// well keeps them wherever it does not (wine) and costs one call.
std::optional<FaultCause> keepOldAttributes(const Pending& pending) {
    if (!pending.Exists || (pending.Attributes & KeptAttributes) == 0)
        return std::nullopt;
    FILE_BASIC_INFO info{};
    info.FileAttributes = pending.Attributes & KeptAttributes;
    if (!::SetFileInformationByHandle(pending.File.get(), FileBasicInfo, &info, sizeof info))
        return lastCause();
    return std::nullopt;
}

std::optional<FaultCause> writeTemporary(const Pending& pending, const FileToSave& file) {
    FileBytes made;
    std::string_view bytes;
    if (std::optional<FaultCause> cause = takeFileBytes(file, made, bytes))
        return cause;
    constexpr std::size_t LargestWrite = 1 << 30;
    for (std::size_t done = 0; done < bytes.size();) {
        const auto chunk = static_cast<DWORD>(std::min(bytes.size() - done, LargestWrite));
        DWORD written = 0;
        if (!::WriteFile(pending.File.get(), bytes.data() + done, chunk, &written, nullptr))
            return lastCause();
        done += written;
    }
    return std::nullopt;
}

// The file's bytes reach the disk, and closing it (which can report a late failure on a
// network drive) lets it be moved.
std::optional<FaultCause> finishTemporary(Pending& pending) {
    const bool flushed = ::FlushFileBuffers(pending.File.get()) != 0;
    const DWORD error = flushed ? ERROR_SUCCESS : ::GetLastError();
    const bool closed = ::CloseHandle(pending.File.release()) != 0;
    if (!flushed)
        return systemFaultCause(static_cast<int>(error));
    if (!closed)
        return lastCause();
    return std::nullopt;
}

// ReplaceFileW keeps what the user gave the old file (attributes, access rules); a new file
// is moved into place, the move itself written through to the disk.
bool replaceTarget(const Pending& pending) {
    if (pending.Exists)
        return ::ReplaceFileW(pending.Target.c_str(), pending.Temporary.c_str(), nullptr,
                              REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                              nullptr, nullptr) != 0;
    return ::MoveFileExW(pending.Temporary.c_str(), pending.Target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// The folder's lock is a file that only one writer can hold open, named after the folder's
// identity on its drive (so every path that leads to the folder finds the same lock) and kept
// in the user's own temporary folder, so that the working folder gets no extra file. The
// system deletes it when its holder closes it or dies.
std::optional<fs::path> lockFileOf(const Folder& folder) {
    BY_HANDLE_FILE_INFORMATION info{};
    std::wstring temporaryFolder(MAX_PATH + 1, L'\0');
    const DWORD length =
        ::GetTempPathW(static_cast<DWORD>(temporaryFolder.size()), temporaryFolder.data());
    if (!::GetFileInformationByHandle(handleOf(folder.handle()), &info) || length == 0 ||
        length > temporaryFolder.size())
        return std::nullopt;
    temporaryFolder.resize(length);
    wchar_t name[64];
    std::swprintf(name, std::size(name), L"Quorbel-%08lx-%08lx%08lx.lock",
                  info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
    return fs::path(temporaryFolder) / name;
}

} // namespace

Folder::~Folder() {
    if (handle_ != NoHandle)
        ::CloseHandle(handleOf(handle_));
}

FolderLock::~FolderLock() {
    if (handle_ != NoHandle)
        ::CloseHandle(handleOf(handle_));
}

FolderOpening openFolder(const fs::path& path) {
    const fs::path whole = withoutLengthLimit(path);
    // A folder the user may write into but not list is opened all the same.
    bool readable = true;
    OwnedHandle folder = openExisting(whole, FILE_LIST_DIRECTORY, FILE_FLAG_BACKUP_SEMANTICS);
    if (!folder && ::GetLastError() == ERROR_ACCESS_DENIED) {
        readable = false;
        folder = openExisting(whole, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!folder || !::GetFileInformationByHandle(folder.get(), &info))
        return {Folder(), lastCause()};
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return {Folder(), causeOf(FaultCauseKind::NotFound, ERROR_DIRECTORY)};
    return {Folder(nativeOf(folder.release()), readable), std::nullopt};
}

LockTaking lockFolder(const Folder& folder, std::chrono::milliseconds wait) {
    const std::optional<fs::path> lockFile = lockFileOf(folder);
    if (!lockFile)
        return {};
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        HANDLE lock =
            ::CreateFileW(lockFile->c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (lock != INVALID_HANDLE_VALUE)
            return {FolderLock(nativeOf(lock)), std::nullopt};
        // Another writer holds it open, or has just closed it and its deletion is pending.
        const DWORD error = ::GetLastError();
        const bool taken = error == ERROR_SHARING_VIOLATION ||
                           (error == ERROR_ACCESS_DENIED &&
                            ::GetFileAttributesW(lockFile->c_str()) != INVALID_FILE_ATTRIBUTES);
        // Where no lock file can be made the save goes on, as it did before there was a lock.
        if (!taken)
            return {};
        if (std::chrono::steady_clock::now() >= deadline)
            return {FolderLock(), causeOf(FaultCauseKind::FolderBusy, error)};
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
}

void removeLeftoverTemporaries(const Folder& folder, const FolderLock& lock) {
    if (!lock.held() || !folder.readable())
        return;
    const std::optional<fs::path> path = folderPath(folder);
    if (!path)
        return;
    WIN32_FIND_DATAW entry{};
    HANDLE search = ::FindFirstFileExW((*path / L"*").c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return;
    // Plain files only: never a folder, never a link, whatever its name.
    constexpr DWORD NotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    std::vector<fs::path> leftovers;
    do {
        if ((entry.dwFileAttributes & NotPlain) == 0 &&
            isTemporaryName(utf8Of(fs::path(entry.cFileName))))
            leftovers.push_back(*path / entry.cFileName);
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    for (const fs::path& leftover : leftovers)
        ::DeleteFileW(leftover.c_str());
}

std::optional<SaveFault> saveFiles(const Folder& folder, const FolderLock& /*lock*/,
                                   std::span<const FileToSave> files) {
    const std::optional<fs::path> path = folderPath(folder);
    if (!path)
        return SaveFault{0, lastCause()};
    // Every return before the targets are replaced, and an exception from making a file's
    // bytes, drops the pending files with their temporaries.
    std::vector<Pending> pendings(files.size());

    // Every file of the set is written in full, flushed and closed before any target is touched;
    // each file's bytes are made only when the files before it are written.
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::optional<FaultCause> cause = findTarget(*path, files[i].Name, pendings[i]);
        if (!cause)
            cause = createTemporary(pendings[i]);
        if (!cause)
            cause = keepOldAttributes(pendings[i]);
        if (!cause)
            cause = writeTemporary(pendings[i], files[i]);
        if (cause)
            return SaveFault{i, *cause};
    }
    for (std::size_t i = 0; i < pendings.size(); ++i) {
        if (std::optional<FaultCause> cause = finishTemporary(pendings[i]))
            return SaveFault{i, *cause};
    }

    // The targets are replaced one right after the other.
    for (std::size_t i = 0; i < pendings.size(); ++i) {
        if (!replaceTarget(pendings[i]))
            return SaveFault{i, lastCause()};
        pendings[i].Temporary.clear();
    }
    return std::nullopt;
}

FileReading readRegularFile(const Folder& folder, std::string_view name, std::size_t bound) {
    FileReading reading;
    const std::optional<fs::path> path = folderPath(folder);
    if (!path) {
        reading.Failure = lastCause();
        return reading;
    }
    const fs::path file = *path / pathOf(name);
    OwnedHandle handle = openExisting(file, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
    if (!handle) {
        const DWORD error = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(file.c_str());
        reading.Failure =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                ? causeOf(FaultCauseKind::FolderInTheWay, error)
                : systemFaultCause(static_cast<int>(error));
        return reading;
    }
    LARGE_INTEGER size{};
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK || !::GetFileSizeEx(handle.get(), &size)) {
        reading.Failure = causeOf(FaultCauseKind::NotARegularFile, ERROR_SUCCESS);
        return reading;
    }

    // One byte past the bound tells a file that holds more from one that ends there.
    const auto told = static_cast<std::size_t>(std::max<LONGLONG>(size.QuadPart, 0));
    std::string& bytes = reading.Bytes;
    bytes.resize(std::min(told, bound) + 1);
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
        if (!::ReadFile(handle.get(), bytes.data() + filled, wanted, &got, nullptr)) {
            reading.Bytes.clear();
            reading.Failure = lastCause();
            return reading;
        }
        if (got == 0)
            break;
        filled += got;
    }
    reading.Cut = filled > bound;
    bytes.resize(std::min(filled, bound));
    return reading;
}

} // namespace quorbel
