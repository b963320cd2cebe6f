// Why a file operation failed, as a kind every platform can name, and the short Swedish
// words the user reads for it. The platform file turns its own error numbers into a cause;
// the texts live here so that they are the same on every platform.
#pragma once

#include <string>

namespace quorbel {

enum class FaultCauseKind {
    NoAccess,          // the user may not do this here
    DiskFull,          // no room left, or the user's quota is used up
    ReadOnlyDrive,     // the whole drive is write-protected
    NotFound,          // the folder does not exist
    FileMissing,       // the file does not exist
    FolderInTheWay,    // a folder has the file's name
    WriteProtected,    // the file itself may not be written by this user
    NotARegularFile,   // a pipe, a device or a socket has the file's name
    FolderBusy,        // another writer holds the folder's lock
    InputOutput,       // the drive failed to read or write
    NameTooLong,       // a name or the path is longer than the system allows
    TooManyLinks,      // a loop of symbolic links, or too long a chain of them
    TooManyOpenFiles,  // the program or the system has no file handle left
    FileTooLarge,      // larger than the file system or a limit allows
    Busy,              // the file or the drive is in use
    OutOfMemory,       // the system had no memory for the operation
    InUse,             // another program has the file open and keeps others out of it
    DriveNotReady,     // the drive is gone or not ready: a USB stick pulled, a disk asleep
    NetworkFailed,     // the network drive or its connection failed
    AlreadyExists,     // a file of that name is already there
    InvalidName,       // the system does not take the name
    Unsupported,       // the drive or its file system cannot do the operation
    BlockedByScanner,  // the virus scanner stopped the file
    DeletePending,     // the file is being deleted and cannot be opened meanwhile
    CloudUnavailable,  // the cloud storage that holds the file (OneDrive) is not running
    EncryptionFailed,  // the file could not be encrypted as its folder asks
    AppendOnly,        // the file, or its folder, may only grow: it cannot be replaced
    Immutable,         // the file, or its folder, is locked against every change
    OthersSharedFile,  // a shared folder (sticky) where the file belongs to another user
    LinkNotFollowed,   // a link another user owns in a shared folder, which is not followed
    AccessListNotKept, // the old file's access control list could not be carried over
    ForeignRecord,     // another user's unfinished save lies in the folder
    Moved,             // the name leads to another place than when the file was saved there
    IsLink,            // a symbolic link has the name, where the program keeps a file of its own
    UnprovedRecord,    // an incomplete record in a folder that cannot be locked: whose it is and
                       // whether its writer is still at work cannot be told
    Other,             // anything else: shown with the platform's number
};

struct FaultCause {
    FaultCauseKind Kind = FaultCauseKind::Other;
    int Number = 0; // the platform's own error number, shown for Other
};

// The words after "Kunde inte skriva filen <name>: ", without the closing full stop. Always
// Swedish, whatever the locale: a cause without words of its own is named by its number.
std::string causeText(const FaultCause& cause);

} // namespace quorbel
