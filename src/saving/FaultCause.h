// Why a file operation failed, as a kind every platform can name, and the short Swedish
// words the user reads for it. The platform file turns its own error numbers into a cause;
// the texts live here so that they are the same on every platform.
#pragma once

#include <string>

namespace quorbel {

enum class FaultCauseKind {
    NoAccess,         // the user may not do this here
    DiskFull,         // no room left, or the user's quota is used up
    ReadOnlyDrive,    // the whole drive is write-protected
    NotFound,         // the folder (or, for a reading, the file) does not exist
    FolderInTheWay,   // a folder has the file's name
    WriteProtected,   // the file itself may not be written by this user
    NotARegularFile,  // a pipe, a device or a socket has the file's name
    FolderBusy,       // another writer holds the folder's lock
    InputOutput,      // the drive failed to read or write
    NameTooLong,      // a name or the path is longer than the system allows
    TooManyLinks,     // a loop of symbolic links, or too long a chain of them
    TooManyOpenFiles, // the program or the system has no file handle left
    FileTooLarge,     // larger than the file system or a limit allows
    Busy,             // the file or the drive is in use
    OutOfMemory,      // the system had no memory for the operation
    Other,            // anything else: shown with the platform's number
};

struct FaultCause {
    FaultCauseKind Kind = FaultCauseKind::Other;
    int Number = 0; // the platform's own error number, shown for Other
};

// The words after "Kunde inte skriva filen <name>: ", without the closing full stop. Always
// Swedish, whatever the locale: a cause without words of its own is named by its number.
std::string causeText(const FaultCause& cause);

} // namespace quorbel
