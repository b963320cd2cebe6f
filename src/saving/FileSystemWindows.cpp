// The file layer on Windows. Every name is found below the open folder's own final path in
// its \\?\ form, so a long path works like a short one and the current folder never matters;
// paths are wide text made from UTF-8 by the program's own conversion, never through the ANSI
// code page. A save is a small transaction: every target is checked, the commit record names
// every temporary file before the first is made, the record's closing line is the commit
// point, and only then are the targets replaced (ReplaceFileW for a file that exists, which
// keeps its attributes and access rules, MoveFileExW for a new one). The folder's lock is a
// hidden file in the folder itself that only one writer can hold open and that the system
// deletes when its holder closes it or dies.
#include "saving/CommitRecord.h"
#include "saving/FileSet.h"
#include "saving/FileSystem.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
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
    {ERROR_NOT_READY, FaultCauseKind::DriveNotReady},
    {ERROR_DEVICE_NOT_CONNECTED, FaultCauseKind::DriveNotReady},
    {ERROR_DEV_NOT_EXIST, FaultCauseKind::NetworkFailed},
    {ERROR_UNEXP_NET_ERR, FaultCauseKind::NetworkFailed},
    {ERROR_NETNAME_DELETED, FaultCauseKind::NetworkFailed},
    {ERROR_BAD_NET_NAME, FaultCauseKind::NetworkFailed},
    {ERROR_FILE_EXISTS, FaultCauseKind::AlreadyExists},
    {ERROR_ALREADY_EXISTS, FaultCauseKind::AlreadyExists},
    {ERROR_INVALID_NAME, FaultCauseKind::InvalidName},
    {ERROR_INVALID_PARAMETER, FaultCauseKind::Unsupported},
    {ERROR_NOT_SUPPORTED, FaultCauseKind::Unsupported},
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

FaultCause causeOf(DWORD error) { return systemFaultCause(static_cast<int>(error)); }

FaultCause lastCause() { return causeOf(::GetLastError()); }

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

// UTF-8 to UTF-16 and back by the program's own hand: the system's conversions go by the code
// page where a name is not valid text, and std::filesystem's throw. A name that is not valid
// text (a damaged record, a lone surrogate that some other program gave a file) is none of
// the program's own, and is never taken for one.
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

// The lock's hidden file beside the record, in the folder itself, so that every writer that
// reaches the folder finds it, from another user's account or another machine on a share.
// Neither name is of the temporary files' pattern, so no clean-up takes them for one.
const fs::path& lockFileName() {
    static const fs::path name(L".Quorbel_lås");
    return name;
}

const fs::path& recordFileName() {
    static const fs::path name(*wideOf(CommitRecordName));
    return name;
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

// The path each open folder was opened by. Some network redirectors and file systems of other
// makers cannot name a handle's final path; the path the folder was opened by then leads to it
// as well, unless the folder is moved while it is open.
class OpenedPaths {
public:
    void add(NativeHandle handle, fs::path path) {
        const std::scoped_lock guard(mutex_);
        paths_[handle] = std::move(path);
    }
    void remove(NativeHandle handle) {
        const std::scoped_lock guard(mutex_);
        paths_.erase(handle);
    }
    std::optional<fs::path> find(NativeHandle handle) {
        const std::scoped_lock guard(mutex_);
        const auto found = paths_.find(handle);
        if (found == paths_.end())
            return std::nullopt;
        return found->second;
    }

private:
    std::mutex mutex_;
    std::map<NativeHandle, fs::path> paths_;
};

OpenedPaths& openedPaths() {
    static OpenedPaths paths;
    return paths;
}

struct FolderPath {
    std::optional<fs::path> Path;
    DWORD Error = ERROR_SUCCESS; // why there is none
};

FolderPath folderPath(const Folder& folder) {
    if (std::optional<fs::path> path = finalPath(handleOf(folder.handle())))
        return {std::move(path), ERROR_SUCCESS};
    const DWORD error = ::GetLastError();
    if (std::optional<fs::path> opened = openedPaths().find(folder.handle()))
        return {std::move(opened), ERROR_SUCCESS};
    return {std::nullopt, error};
}

DWORD attributesOf(const fs::path& path) { return ::GetFileAttributesW(path.c_str()); }

bool isThere(const fs::path& path) { return attributesOf(path) != INVALID_FILE_ATTRIBUTES; }

// A plain file: never a folder, never a link, whatever its name.
constexpr DWORD NotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

bool isPlainFile(const fs::path& path) {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & NotPlain) == 0;
}

// The attributes a user gives a file in Explorer that a new file of the same name keeps.
// Read-only is not among them: a read-only file is never replaced.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// One file of a set on its way. Dropped before its move into place, by a failure or by an
// exception from making a later file's bytes, it takes its temporary file with it; a save that
// stops after its commit point empties Temporary first, since the file is then the set's.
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
// all show here, before the first file of the set is written.
std::optional<FaultCause> findTarget(const fs::path& folder, std::string_view name,
                                     Pending& pending) {
    const std::optional<std::wstring> wide = wideOf(name);
    if (!wide)
        return causeOf(FaultCauseKind::InvalidName, ERROR_INVALID_NAME);
    pending.Target = folder / *wide;
    DWORD attributes = attributesOf(pending.Target);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return std::nullopt;
        return causeOf(error);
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
        attributes = attributesOf(pending.Target);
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
        return causeOf(error);
    }
    return std::nullopt;
}

std::uint64_t nextCounter() {
    static std::atomic<std::uint64_t> counter{0};
    return counter++;
}

// The record's line for a file: where its target lies (empty for the working folder, else
// the absolute path of a link's target's folder), its temporary name and its target's name.
std::optional<FaultCause> describe(const fs::path& folder, const FileToSave& file,
                                   const Pending& pending, CommitEntry& entry) {
    const std::optional<std::string> target = utf8Of(pending.Target.filename().native());
    const fs::path parent = pending.Target.parent_path();
    const std::optional<std::string> where =
        parent == folder ? std::optional<std::string>("") : utf8Of(parent.native());
    if (!target || !where)
        return causeOf(FaultCauseKind::InvalidName, ERROR_INVALID_NAME);
    entry.Name = file.Name;
    entry.Folder = *where;
    entry.Target = *target;
    entry.Temporary = temporaryName(entry.Target, ::GetCurrentProcessId(), nextCounter());
    return std::nullopt;
}

bool writeAll(HANDLE file, std::string_view bytes) {
    constexpr std::size_t LargestWrite = 1 << 30;
    for (std::size_t done = 0; done < bytes.size();) {
        const auto chunk = static_cast<DWORD>(std::min(bytes.size() - done, LargestWrite));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr))
            return false;
        done += written;
    }
    return true;
}

// The commit record while a save writes it. Dropped before the save is done, it takes itself
// away; a save that stops after its commit point keeps it, for the next action to finish.
class Record {
public:
    explicit Record(fs::path path) : path_(std::move(path)) {}
    ~Record() {
        if (!kept_)
            remove();
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    // The whole text, over whatever the record held; flushed, it is on the disk when this
    // returns. Hidden: it is the program's, not the user's.
    std::optional<FaultCause> write(std::string_view text, bool flush) {
        if (!file_) {
            file_ = own(::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr));
            if (!file_)
                return lastCause();
            made_ = true;
        }
        if (!::SetFilePointerEx(file_.get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN) ||
            !writeAll(file_.get(), text) || !::SetEndOfFile(file_.get()) ||
            (flush && !::FlushFileBuffers(file_.get())))
            return lastCause();
        return std::nullopt;
    }

    void keep() {
        file_.reset();
        kept_ = true;
    }

    void remove() {
        file_.reset();
        if (made_)
            ::DeleteFileW(path_.c_str());
        made_ = false;
    }

private:
    fs::path path_;
    OwnedHandle file_;
    bool made_ = false;
    bool kept_ = false;
};

// CREATE_NEW refuses a name that exists (a file a process of the same id left beside a link's
// target, where no clean-up looks); the file then gets another name, which the record names
// before the file is made. No sharing: nothing else reads a file that is not finished.
std::optional<FaultCause> createTemporary(Pending& pending, CommitEntry& entry, Record& record,
                                          std::span<const CommitEntry> entries) {
    const fs::path folder = pending.Target.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (attempt > 0) {
            entry.Temporary = temporaryName(entry.Target, ::GetCurrentProcessId(), nextCounter());
            if (std::optional<FaultCause> cause =
                    record.write(commitRecordText(entries, false), false))
                return cause;
        }
        const fs::path temporary = folder / *wideOf(entry.Temporary);
        pending.File = own(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        if (pending.File) {
            pending.Temporary = temporary;
            return std::nullopt;
        }
        if (const DWORD error = ::GetLastError(); error != ERROR_FILE_EXISTS)
            return causeOf(error);
    }
    return causeOf(ERROR_FILE_EXISTS);
}

// ReplaceFileW keeps the old file's attributes on its own on Windows; setting them here as
// well keeps them wherever it does not (wine), and where the new file has to be moved into
// place after all (below).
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
    if (!writeAll(pending.File.get(), bytes))
        return lastCause();
    return std::nullopt;
}

// The file's bytes reach the disk, and closing it (which can report a late failure on a
// network drive) lets it be moved.
std::optional<FaultCause> finishTemporary(Pending& pending) {
    const bool flushed = ::FlushFileBuffers(pending.File.get()) != 0;
    const DWORD error = flushed ? ERROR_SUCCESS : ::GetLastError();
    const bool closed = ::CloseHandle(pending.File.release()) != 0;
    if (!flushed)
        return causeOf(error);
    if (!closed)
        return lastCause();
    return std::nullopt;
}

// A virus scanner, a search indexer or a sync client that opens a file the moment it changes
// holds it for a moment: the replacing fails with one of these, and works a little later.
// ERROR_UNABLE_TO_REMOVE_REPLACED leaves both files as they were.
bool worthAnotherTry(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// Puts the temporary file in its target's place, trying again for up to ReplaceRetryTime.
// ReplaceFileW keeps what the user gave the old file (attributes, access rules); a new file
// is moved into place, the move itself written through to the disk.
std::optional<FaultCause> putInPlace(const fs::path& temporary, const fs::path& target,
                                     bool targetExists) {
    constexpr std::chrono::milliseconds FirstPause{5};
    constexpr std::chrono::milliseconds LongestPause{100};
    const auto deadline = std::chrono::steady_clock::now() + ReplaceRetryTime;
    auto pause = FirstPause;
    bool replacing = targetExists;
    for (;;) {
        const bool done =
            replacing
                ? ::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                 REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                                 nullptr, nullptr) != 0
                : ::MoveFileExW(temporary.c_str(), target.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        if (done)
            return std::nullopt;
        const DWORD error = ::GetLastError();
        // The old file is out of the way (gone, or under another name) and the new one still
        // has its temporary name: the only copy of the new bytes, which a move puts in place.
        // A target that someone removed meanwhile is one to move the new file to as well.
        if (replacing &&
            (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
             error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 ||
             (error == ERROR_FILE_NOT_FOUND && !isThere(target) && isThere(temporary)))) {
            replacing = false;
            continue;
        }
        if (!worthAnotherTry(error) || std::chrono::steady_clock::now() >= deadline)
            return causeOf(error);
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, LongestPause);
    }
}

// A set holds a handful of entries, each with a path of at most 32767 UTF-16 units: anything
// larger than this is no record the program wrote.
constexpr std::size_t RecordBound = 1 << 20;

struct RecordReading {
    bool Present = false; // something has the record's name: a record, or something damaged
    std::string Bytes;    // empty for what cannot be read as one
};

// Never through a link, and never anything but a file on a disk: whatever else has the
// record's name reads as a damaged record.
RecordReading readRecord(const fs::path& path) {
    const OwnedHandle file =
        own(::CreateFileW(path.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        const DWORD error = ::GetLastError();
        return {error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND, {}};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & NotPlain) != 0 || ::GetFileType(file.get()) != FILE_TYPE_DISK ||
        info.nFileSizeHigh != 0 || info.nFileSizeLow > RecordBound)
        return {true, {}};
    std::string bytes(RecordBound + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), bytes.data() + filled,
                        static_cast<DWORD>(bytes.size() - filled), &got, nullptr))
            return {true, {}};
        if (got == 0)
            break;
        filled += got;
        if (filled > RecordBound)
            return {true, {}};
    }
    bytes.resize(filled);
    return {true, std::move(bytes)};
}

struct EntryPlace {
    fs::path Temporary;
    fs::path Target;
};

// Where an entry's files lie: a folder the record names (the one a link led to) or the
// working folder. An entry that is not valid text was never written by the program.
std::optional<EntryPlace> placeOf(const fs::path& folder, const CommitEntry& entry) {
    const std::optional<std::wstring> where = wideOf(entry.Folder);
    const std::optional<std::wstring> temporary = wideOf(entry.Temporary);
    const std::optional<std::wstring> target = wideOf(entry.Target);
    if (!where || !temporary || !target)
        return std::nullopt;
    const fs::path at = where->empty() ? folder : folder / *where; // an absolute one replaces
    return EntryPlace{at / *temporary, at / *target};
}

} // namespace

Folder::~Folder() {
    if (handle_ == NoHandle)
        return;
    openedPaths().remove(handle_);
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
    const NativeHandle handle = nativeOf(folder.release());
    openedPaths().add(handle, whole);
    return {Folder(handle, readable), std::nullopt};
}

LockTaking lockFolder(const Folder& folder, std::chrono::milliseconds wait) {
    const FolderPath path = folderPath(folder);
    if (!path.Path)
        return {};
    const fs::path lockFile = *path.Path / lockFileName();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        HANDLE lock = ::CreateFileW(
            lockFile.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (lock != INVALID_HANDLE_VALUE)
            return {FolderLock(nativeOf(lock)), std::nullopt};
        // Another writer holds it open, or has just closed it and its deletion is pending.
        const DWORD error = ::GetLastError();
        const bool taken =
            error == ERROR_SHARING_VIOLATION || (error == ERROR_ACCESS_DENIED && isThere(lockFile));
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
    const FolderPath path = folderPath(folder);
    if (!path.Path)
        return;
    // A set that is committed and not yet in place has its new files under temporary names:
    // they are kept whatever calls this.
    std::vector<std::string> committed;
    if (const CommitRecordReading record =
            readCommitRecord(readRecord(*path.Path / recordFileName()).Bytes);
        record.Committed) {
        for (const CommitEntry& entry : record.Entries)
            committed.push_back(entry.Temporary);
    }
    WIN32_FIND_DATAW entry{};
    HANDLE search = ::FindFirstFileExW((*path.Path / L"*").c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return;
    std::vector<fs::path> leftovers;
    do {
        // A name that is not valid text is no name the program gives.
        const std::optional<std::string> name = utf8Of(entry.cFileName);
        if ((entry.dwFileAttributes & NotPlain) == 0 && name && isTemporaryName(*name) &&
            std::find(committed.begin(), committed.end(), *name) == committed.end())
            leftovers.push_back(*path.Path / entry.cFileName);
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    for (const fs::path& leftover : leftovers)
        ::DeleteFileW(leftover.c_str());
}

std::optional<SaveFault> saveFiles(const Folder& folder, const FolderLock& /*lock*/,
                                   std::span<const FileToSave> files) {
    const FolderPath located = folderPath(folder);
    if (!located.Path)
        return SaveFault{0, causeOf(located.Error)};
    const fs::path& path = *located.Path;
    // Every return before the commit point, and an exception from making a file's bytes, drops
    // the record first and then the pending files with their temporaries: a record that may
    // hold its closing line never outlives the files it names.
    std::vector<Pending> pendings(files.size());
    std::vector<CommitEntry> entries(files.size());

    // Whatever would make a target's replacing fail shows before any file is written.
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::optional<FaultCause> cause = findTarget(path, files[i].Name, pendings[i]);
        if (!cause)
            cause = describe(path, files[i], pendings[i], entries[i]);
        if (cause)
            return SaveFault{i, *cause};
    }

    // The record names every temporary file before the first is made, so that whoever comes
    // after a killed save finds them, also beside a link's target in another folder.
    Record record(path / recordFileName());
    if (std::optional<FaultCause> cause = record.write(commitRecordText(entries, false), false))
        return SaveFault{0, *cause};

    // Each file's bytes are made only when the files before it are written.
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::optional<FaultCause> cause = createTemporary(pendings[i], entries[i], record, entries);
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

    // The commit point: from here on the new set is the folder's.
    if (std::optional<FaultCause> cause = record.write(commitRecordText(entries, true), true))
        return SaveFault{0, *cause};

    for (std::size_t i = 0; i < pendings.size(); ++i) {
        if (std::optional<FaultCause> cause =
                putInPlace(pendings[i].Temporary, pendings[i].Target, pendings[i].Exists)) {
            // The files not in place yet are the set's new files: the next action finishes it.
            for (Pending& pending : pendings)
                pending.Temporary.clear();
            record.keep();
            return SaveFault{i, *cause, SaveStage::Replacing};
        }
        pendings[i].Temporary.clear();
    }
    record.remove();
    return std::nullopt;
}

std::optional<UnfinishedSave> finishEarlierSave(const Folder& folder, const FolderLock& lock) {
    const FolderPath located = folderPath(folder);
    if (!located.Path)
        return std::nullopt;
    const fs::path& path = *located.Path;
    const fs::path recordPath = path / recordFileName();
    const RecordReading record = readRecord(recordPath);
    if (!record.Present)
        return std::nullopt;
    const CommitRecordReading reading = readCommitRecord(record.Bytes);

    // A committed set is finished by whoever comes first: no reader may see it half in place.
    // The temporary files already moved are gone; the others are the set's new files.
    if (reading.Committed) {
        for (const CommitEntry& entry : reading.Entries) {
            const std::optional<EntryPlace> place = placeOf(path, entry);
            if (!place || !isPlainFile(place->Temporary))
                continue;
            const DWORD target = attributesOf(place->Target);
            if (target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_DIRECTORY) != 0)
                return UnfinishedSave{entry.Name,
                                      causeOf(FaultCauseKind::FolderInTheWay, ERROR_ACCESS_DENIED)};
            if (std::optional<FaultCause> cause =
                    putInPlace(place->Temporary, place->Target, target != INVALID_FILE_ATTRIBUTES))
                return UnfinishedSave{entry.Name, *cause};
        }
        ::DeleteFileW(recordPath.c_str());
        return std::nullopt;
    }

    // A save killed before its commit point left the old set whole; its temporary files are
    // cleared by the lock's holder only, since without the lock another writer may be at work.
    if (!lock.held())
        return std::nullopt;
    for (const CommitEntry& entry : reading.Entries) {
        const std::optional<EntryPlace> place = placeOf(path, entry);
        if (place && isPlainFile(place->Temporary))
            ::DeleteFileW(place->Temporary.c_str());
    }
    ::DeleteFileW(recordPath.c_str());
    return std::nullopt;
}

FileReading readRegularFile(const Folder& folder, std::string_view name, std::size_t bound,
                            std::string room) {
    FileReading reading;
    reading.Bytes = std::move(room);
    const FolderPath located = folderPath(folder);
    const std::optional<std::wstring> wide = wideOf(name);
    if (!located.Path || !wide) {
        return failedReading(std::move(reading),
                             located.Path ? causeOf(FaultCauseKind::InvalidName, ERROR_INVALID_NAME)
                                          : causeOf(located.Error));
    }
    const fs::path file = *located.Path / *wide;
    OwnedHandle handle = openExisting(file, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
    if (!handle) {
        const DWORD error = ::GetLastError();
        const DWORD attributes = attributesOf(file);
        return failedReading(std::move(reading),
                             attributes != INVALID_FILE_ATTRIBUTES &&
                                     (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                                 ? causeOf(FaultCauseKind::FolderInTheWay, error)
                                 : causeOf(error));
    }
    LARGE_INTEGER size{};
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK || !::GetFileSizeEx(handle.get(), &size)) {
        return failedReading(std::move(reading),
                             causeOf(FaultCauseKind::NotARegularFile, ERROR_SUCCESS));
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
            return failedReading(std::move(reading), lastCause());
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
