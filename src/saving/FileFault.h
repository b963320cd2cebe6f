// What went wrong with a file, as the text the user is shown. No file operation ends the
// program: each hands its fault back to the caller.
#pragma once

#include <string>

namespace quorbel {

enum class FileFaultKind {
    WriteFailed,           // "Kunde inte skriva filen <name>: <cause>."; the old set is whole
    EarlierSaveUnfinished, // an earlier save's set is only partly in place and could not be
                           // finished; nothing was read or written
    SaveUnfinished,        // the new set is saved, but one file of it is not in place yet
    SaveUnconfirmed,       // the new set is in place, but the disk reported an error confirming it
    ReadFileChanged,       // the file the save depends on changed since it was read: nothing saved
    RowsFileMissing,       // "Hittar inte filen Quorbel_ratta.txt i arbetsmappen. ..."
    RowsFileUnreadable,    // "Kan inte läsa filen Quorbel_ratta.txt: <cause>."
    RowsFileIncomplete,    // fewer rows than the count line promises
    RowsFileTooLong,       // a count above what LoadedRows can hold
    RowsFileEmpty,         // no rows: an empty file, a count of 0 or one that is not a number
    RowsFileTooLarge,      // the rows the count promises run past what the reader looks at
};

struct FileFault {
    FileFaultKind Kind;
    std::string Message; // Swedish, UTF-8, ready to show
};

} // namespace quorbel
