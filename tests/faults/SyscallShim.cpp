// A stand-in for libc's file calls, preloaded into the save probe (LD_PRELOAD): once armed it
// numbers every file call the probe's action makes, logs it with the files it touches, and can
// kill the process at any of them or make one fail, so that the tests can hold a save to its
// order and meet a writer that died between any two of its steps.
//
// It runs inside a process it must not disturb: no allocation, no locale, no streams. Its log
// goes out through raw system calls, which it never sees, so that the log counts nothing of
// itself. A preloaded library cannot know which call will be an action's last; the tests
// number calls from a logged run instead.
//
// QUORBEL_SHIM_LOG=<file>       one line per armed call: step=<n> call=<name> <fields> ret=<r>
//                               [err=<ENAME>]; values are escaped (\xHH for blanks, controls,
//                               "\" and bytes above 0x7e), the bytes of short writes in data=;
//                               the call the process dies at has kill=before (and ret=-) or
//                               kill=after, one made to fail injected=1
// QUORBEL_SHIM_KILL_AT=<n>      SIGKILL just before the n-th armed call, which is never made
// QUORBEL_SHIM_KILL_AT=<n>:after  SIGKILL right after the n-th armed call returned
// QUORBEL_SHIM_FAIL=<call>:<which>:<ENAME>  that call fails with that errno without being made;
//                               which is k (the k-th call of that name), k- (the k-th on) or
//                               k-m; names as logged (openat for openat64 and __openat_2 too)
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Descriptors above this get no name: the probe opens a handful.
constexpr int NamedDescriptors = 1024;
// Room for one name with its ending zero, so a name holds at most 1023 characters; copyName cuts a
// longer one.
constexpr std::size_t LongestName = 1024;
// Writes up to this size are logged with their bytes: enough for the commit record.
constexpr std::size_t LoggedBytes = 4096;

// Indexed by descriptor; an empty string means that no name is known. The table is static because
// the shim must not allocate. openAt, openPath and copied fill it, and close empties a slot again.
char Names[NamedDescriptors][LongestName];

// Switches the numbering only. The wrappers pass every call on while this is false, and go on
// keeping Names up to date.
bool Armed = false;
// Only the thread that armed the shim is numbered: a save makes all its steps on it, and what
// another thread does meanwhile (closing the old files a save replaced) has no fixed place
// among them.
long ArmedThread = 0;
bool Inside = false; // a call made while logging one is not counted
// Number of the last counted call. Arming does not set it back, so a second arming in one process
// goes on from where the first stopped.
long Step = 0;
int LogFile = -1;
// Steps are numbered from 1, so 0 matches none and means that no kill was asked for.
long KillAt = 0;
bool KillAfter = false;

// The one failure that can be asked for in a process, filled by readFail and counted on by the
// constructor of Call. Its initial values are constants, so they are in place before readSettings
// runs and cannot overwrite what it stored.
struct FailRule {
    // The name as logged, at most 31 characters and the ending zero. While it is empty it equals
    // no call's name, so the rule never applies.
    char Call[32] = {};
    long From = 0;
    long To = 0; // 0: no end
    int Error = 0;
    // Armed calls of that name so far, counted whether or not they were made to fail; From and To
    // are compared with it.
    long Seen = 0;
};
FailRule Fail;

struct ErrorName {
    const char* Name;
    int Number;
};
// Read both ways: readFail turns a name into its number, errorName a number into its name. An
// error missing here cannot be asked for in QUORBEL_SHIM_FAIL and is logged as a bare number.
// Where two names share one number, as EAGAIN and EWOULDBLOCK do on Linux, the log shows the one
// listed.
constexpr ErrorName ErrorNames[] = {
    {"EPERM", EPERM},
    {"ENOENT", ENOENT},
    {"EINTR", EINTR},
    {"EIO", EIO},
    {"EBADF", EBADF},
    {"EAGAIN", EAGAIN},
    {"ENOMEM", ENOMEM},
    {"EACCES", EACCES},
    {"EBUSY", EBUSY},
    {"EEXIST", EEXIST},
    {"EXDEV", EXDEV},
    {"ENOTDIR", ENOTDIR},
    {"EISDIR", EISDIR},
    {"EINVAL", EINVAL},
    {"ENFILE", ENFILE},
    {"EMFILE", EMFILE},
    {"ENOTTY", ENOTTY},
    {"ETXTBSY", ETXTBSY},
    {"EFBIG", EFBIG},
    {"ENOSPC", ENOSPC},
    {"EROFS", EROFS},
    {"EMLINK", EMLINK},
    {"ENAMETOOLONG", ENAMETOOLONG},
    {"ELOOP", ELOOP},
    {"ENOTSUP", ENOTSUP},
    {"EDQUOT", EDQUOT},
    {"ENODATA", ENODATA},
    {"ENOTEMPTY", ENOTEMPTY},
};

// Uses syscall() instead of write(), which would land in the wrapper below. It may change errno,
// so a caller that has to hand errno on must save it first.
void rawWrite(int descriptor, const char* bytes, std::size_t size) {
    while (size > 0) {
        const long written = syscall(SYS_write, descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        // Any other failure drops the rest without a word: there is nowhere left to report it, and
        // the probe's action must go on.
        if (written <= 0)
            return;
        // A write may take only part of the bytes; the loop goes on with what is left.
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

// A setting that cannot be understood ends the process with 127 instead of being ignored, since a
// test would otherwise pass without its kill or failure ever happening. The lengths are counted by
// hand: the first text has 26 characters.
[[noreturn]] void refuse(const char* what, const char* value) {
    rawWrite(2, "quorbel shim: cannot read ", 26);
    rawWrite(2, what, std::strlen(what));
    rawWrite(2, "=", 1);
    rawWrite(2, value, std::strlen(value));
    rawWrite(2, "\n", 1);
    // Ends all threads at once and runs no exit handlers, which matters because this can happen
    // before main has begun.
    syscall(SYS_exit_group, 127);
    // The compiler does not know that this system call never comes back, and the function is
    // declared noreturn.
    __builtin_unreachable();
}

const char* errorName(int error) {
    for (const ErrorName& known : ErrorNames) {
        if (known.Number == error)
            return known.Name;
    }
    // Leaves the choice to done(), which then prints the number.
    return nullptr;
}

// A whole decimal number from text, moving text past it; false where none stands.
bool takeNumber(const char*& text, long& number) {
    // Compared by character, so no locale is involved, and a sign or a blank is refused.
    if (*text < '0' || *text > '9')
        return false;
    number = 0;
    // From "12:after" this takes 12 and leaves text at ":after", which the caller then checks.
    while (*text >= '0' && *text <= '9')
        number = number * 10 + (*text++ - '0');
    return true;
}

// "7" kills before step 7 and "7:after" once step 7 has returned. "0", "x" and "7x" are refused:
// the first is below 1, the second has no number, the third has something other than ":after"
// behind it.
void readKill(const char* text) {
    const char* rest = text;
    if (!takeNumber(rest, KillAt) || KillAt < 1)
        refuse("QUORBEL_SHIM_KILL_AT", text);
    if (std::strcmp(rest, ":after") == 0)
        KillAfter = true;
    else if (*rest != '\0')
        refuse("QUORBEL_SHIM_KILL_AT", text);
}

// Takes the three parts from left to right. "openat:2-4:ENOSPC" gives Call "openat", From 2, To 4
// and the number of ENOSPC; "openat:2-:ENOSPC" gives To 0, an open end. The call's name is not
// checked, so one that no wrapper logs, such as "openat64", is accepted and never matches.
void readFail(const char* text) {
    const char* colon = std::strchr(text, ':');
    // An empty name is refused, and so is one of 32 characters or more, which would leave no
    // ending zero in Fail.Call.
    if (colon == nullptr || colon == text ||
        static_cast<std::size_t>(colon - text) >= sizeof Fail.Call)
        refuse("QUORBEL_SHIM_FAIL", text);
    // Copies no ending zero; the one behind the name is there because Call starts out all zeros.
    std::memcpy(Fail.Call, text, static_cast<std::size_t>(colon - text));
    const char* rest = colon + 1;
    if (!takeNumber(rest, Fail.From) || Fail.From < 1)
        refuse("QUORBEL_SHIM_FAIL", text);
    // A single number k is the range from k to k.
    Fail.To = Fail.From;
    if (*rest == '-') {
        ++rest;
        Fail.To = 0;
        // A colon straight after the dash keeps the open end. Otherwise a number must follow that
        // is not below From, so "4-2" is refused.
        if (*rest != ':' && (!takeNumber(rest, Fail.To) || Fail.To < Fail.From))
            refuse("QUORBEL_SHIM_FAIL", text);
    }
    if (*rest++ != ':')
        refuse("QUORBEL_SHIM_FAIL", text);
    for (const ErrorName& known : ErrorNames) {
        if (std::strcmp(known.Name, rest) == 0)
            Fail.Error = known.Number;
    }
    // No errno value is 0, so 0 still standing here means the name was not in the table.
    if (Fail.Error == 0)
        refuse("QUORBEL_SHIM_FAIL", text);
}

// Runs while the library is being loaded, before the probe's main, so the settings are fixed
// before anything can be armed.
__attribute__((constructor)) void readSettings() {
    if (const char* log = std::getenv("QUORBEL_SHIM_LOG")) {
        // Opened by a raw system call, so it gets no entry in Names and no step. O_TRUNC drops the
        // log of an earlier run, and O_CLOEXEC keeps the descriptor from a program started by the
        // probe.
        LogFile = static_cast<int>(
            syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (LogFile < 0)
            refuse("QUORBEL_SHIM_LOG", log);
    }
    if (const char* kill = std::getenv("QUORBEL_SHIM_KILL_AT"))
        readKill(kill);
    if (const char* fail = std::getenv("QUORBEL_SHIM_FAIL"))
        readFail(fail);
}

// Finds the definition that comes after this library in the search order, which is the one the
// wrapper stands in front of. Calling the function by its plain name from here would only reach
// the wrapper again, without end.
template <typename Function> Function* next(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (found == nullptr)
        refuse("the next definition of", name);
    Function* function = nullptr;
    static_assert(sizeof function == sizeof found);
    // Copied as bytes because C++ gives no guaranteed cast from an object pointer to a function
    // pointer.
    std::memcpy(&function, &found, sizeof function);
    return function;
}

// Copies at most the room of into, always ending it.
void copyName(char* into, const char* from, std::size_t length) {
    if (length >= LongestName)
        length = LongestName - 1;
    std::memcpy(into, from, length);
    into[length] = '\0';
}

// The pointer leads into Names itself, so it holds only until that slot is written again; copied()
// takes its own copy for that reason. Negative numbers, AT_FDCWD among them, have no name.
const char* nameOf(int descriptor) {
    if (descriptor < 0 || descriptor >= NamedDescriptors || Names[descriptor][0] == '\0')
        return nullptr;
    return Names[descriptor];
}

// The name a path has from the folder at: the folder's own name and the path, or the path alone
// where it is absolute or taken from the working folder.
void resolve(char* into, int at, const char* path) {
    // The wrappers still hand a null path to the real function; only the log needs something to
    // print.
    if (path == nullptr) {
        copyName(into, "(null)", 6);
        return;
    }
    const char* folder = nameOf(at);
    if (path[0] == '/' || at == AT_FDCWD || folder == nullptr) {
        // A relative path from a folder whose name is not known keeps the descriptor instead:
        // "rows.txt" from descriptor 7 becomes "fd7/rows.txt".
        if (path[0] != '/' && at != AT_FDCWD) {
            char unknown[48];
            const int length = std::snprintf(unknown, sizeof unknown, "fd%d/", at);
            copyName(into, unknown, static_cast<std::size_t>(length));
            const std::size_t used = std::strlen(into);
            copyName(into + used, path, std::strlen(path));
            return;
        }
        copyName(into, path, std::strlen(path));
        return;
    }
    // Leading "./" is dropped, however often it is repeated, so that "./a" and "a" from the same
    // folder give one name in the log.
    while (path[0] == '.' && path[1] == '/')
        path += 2;
    std::size_t length = std::strlen(folder);
    // Trailing slashes go, as the separator is added below: "/tmp/x/" and "a" give "/tmp/x/a". The
    // loop stops at one character so that the root keeps its "/".
    while (length > 1 && folder[length - 1] == '/')
        --length;
    copyName(into, folder, length);
    // These mean the folder itself. The empty path comes from calls with AT_EMPTY_PATH, or from
    // "./" after the stripping above.
    if (std::strcmp(path, ".") == 0 || path[0] == '\0')
        return;
    if (length + 1 < LongestName) {
        into[length] = '/';
        copyName(into + length + 1, path, std::strlen(path));
    }
}

// A failed open's -1 and numbers beyond the table are passed over; such descriptors are logged as
// fdN.
void setName(int descriptor, const char* name) {
    if (descriptor >= 0 && descriptor < NamedDescriptors)
        copyName(Names[descriptor], name, std::strlen(name));
}

// One armed call: its line is built while it happens and written once it returned.
class Call {
public:
    // Decides once whether this call counts. If not, counted_ stays false and every other method
    // is a pass-through, so the wrappers need no test of their own. A counted call takes its
    // number here, before it is made, so one that is killed or made to fail has a step too.
    explicit Call(const char* name) {
        if (!Armed || syscall(SYS_gettid) != ArmedThread || Inside)
            return;
        Inside = true;
        counted_ = true;
        step_ = ++Step;
        std::snprintf(line_, sizeof line_, "step=%ld call=%s", step_, name);
        length_ = std::strlen(line_);
        // Counts by the logged name, so open and open64 share one count. With "2-3" the second and
        // third calls fail, and the first and fourth go through.
        if (std::strcmp(Fail.Call, name) == 0) {
            ++Fail.Seen;
            injected_ = Fail.Seen >= Fail.From && (Fail.To == 0 || Fail.Seen <= Fail.To);
        }
    }
    // Only the call that set Inside may clear it. A call nested in its logging is not counted, and
    // must leave the flag as it is.
    ~Call() {
        if (counted_)
            Inside = false;
    }
    // A copy's destructor would clear Inside while the original call is still going on.
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // Adds one field to the line. The key is written as it stands, the value escaped, and a null
    // value becomes "?".
    void text(const char* key, const char* value) {
        if (!counted_)
            return;
        add(" ");
        add(key);
        add("=");
        escaped(value == nullptr ? "?" : value, value == nullptr ? 1 : std::strlen(value));
    }
    // Logs the name the descriptor was opened under. A rename does not change the table, so a file
    // renamed while open still shows its earlier name here.
    void descriptor(const char* key, int descriptor) {
        if (!counted_)
            return;
        char fallback[32];
        const char* name = nameOf(descriptor);
        if (name == nullptr) {
            std::snprintf(fallback, sizeof fallback, "fd%d", descriptor);
            name = fallback;
        }
        text(key, name);
    }
    void path(const char* key, int at, const char* path) {
        if (!counted_)
            return;
        char name[LongestName];
        resolve(name, at, path);
        text(key, name);
    }
    void number(const char* key, long long value) {
        if (!counted_)
            return;
        char digits[32];
        std::snprintf(digits, sizeof digits, "%lld", value);
        text(key, digits);
    }
    // Names only the flags in the list below; others, such as O_CLOEXEC, are left out of the log.
    // All of them together come to about 70 characters, well within the buffer.
    void flags(int flags) {
        if (!counted_)
            return;
        char names[160] = {};
        // The access mode is a value, not a set of bits: O_RDONLY is 0 and could not be found by
        // testing a flag.
        const int access = flags & O_ACCMODE;
        std::strcat(names, access == O_WRONLY ? "O_WRONLY"
                           : access == O_RDWR ? "O_RDWR"
                                              : "O_RDONLY");
        const struct {
            int Flag;
            const char* Name;
        } known[] = {
            {O_CREAT, "|O_CREAT"},   {O_EXCL, "|O_EXCL"},           {O_TRUNC, "|O_TRUNC"},
            {O_APPEND, "|O_APPEND"}, {O_DIRECTORY, "|O_DIRECTORY"}, {O_NOFOLLOW, "|O_NOFOLLOW"},
            {O_PATH, "|O_PATH"}};
        for (const auto& flag : known) {
            if ((flags & flag.Flag) == flag.Flag)
                std::strcat(names, flag.Name);
        }
        text("flags", names);
    }
    // The bytes a write hands over, logged after its result when they are few.
    void bytes(const void* bytes, std::size_t size) {
        // Takes the bytes whole or not at all. A write of 4097 bytes is logged with its len and no
        // data=, so that a cut piece is not taken for the whole.
        if (!counted_ || dataSize_ + size > LoggedBytes)
            return;
        std::memcpy(data_ + dataSize_, bytes, size);
        dataSize_ += size;
        // Set even for a write of no bytes, which is then logged as an empty data= and can be told
        // from one that was too long.
        hasBytes_ = true;
    }
    void bytes(const struct iovec* parts, int count) {
        // The sum is checked before any part is copied, so that a list too long in total leaves
        // nothing behind instead of its first parts.
        std::size_t total = 0;
        for (int i = 0; i < count; ++i)
            total += parts[i].iov_len;
        if (!counted_ || total > LoggedBytes)
            return;
        hasBytes_ = true;
        for (int i = 0; i < count; ++i)
            bytes(parts[i].iov_base, parts[i].iov_len);
    }

    // Whether the call is not to be made: the process is killed here, or the call fails with
    // errno set, and its caller returns -1.
    bool skipped() {
        if (!counted_)
            return false;
        if (KillAt == step_ && !KillAfter) {
            add(" ret=- kill=before");
            // The line must go out first: SIGKILL cannot be caught, and nothing in this process
            // runs after it.
            finishLine();
            syscall(SYS_kill, syscall(SYS_getpid), SIGKILL);
        }
        if (!injected_)
            return false;
        done(-1, Fail.Error);
        add(" injected=1");
        finishLine();
        // Set last, because writing the log line may change errno.
        errno = Fail.Error;
        return true;
    }

    // Logs the result; errno is as the call left it.
    template <typename Result> Result returned(Result result) {
        if (!counted_)
            return result;
        // Saved before anything else, since the raw writes of the log can change it; it is put
        // back just before the return.
        const int error = errno;
        // errno means something only after a failure; on success it may hold an old value, so none
        // is logged.
        done(static_cast<long long>(result), result < 0 ? error : 0);
        if (hasBytes_) {
            // These are the bytes handed over. After a partial write ret= is smaller than len=,
            // while data= still shows them all.
            add(" data=");
            escaped(data_, dataSize_);
        }
        if (KillAt == step_ && KillAfter) {
            add(" kill=after");
            finishLine();
            syscall(SYS_kill, syscall(SYS_getpid), SIGKILL);
        }
        finishLine();
        errno = error;
        return result;
    }

private:
    void add(const char* text) { append(text, std::strlen(text)); }
    void append(const char* text, std::size_t size) {
        // Cuts what does not fit and keeps two bytes back, one of which takes the newline in
        // finishLine. length_ therefore stays at most the size less 2, and the subtraction cannot
        // wrap around.
        if (length_ + size + 2 > sizeof line_)
            size = sizeof line_ - length_ - 2;
        std::memcpy(line_ + length_, text, size);
        length_ += size;
    }
    // After this a value holds no blank and no newline, so a line can be split at its blanks. "a
    // b" becomes "a\x20b", and a backslash "\x5c", so that an escape cannot be confused with the
    // text itself.
    void escaped(const char* text, std::size_t size) {
        constexpr char Hex[] = "0123456789abcdef";
        for (std::size_t i = 0; i < size; ++i) {
            // As a plain char a byte above 0x7f could be negative, and would then give an index
            // outside Hex.
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte > 0x20 && byte < 0x7f && byte != '\\') {
                append(&text[i], 1);
                continue;
            }
            // Four characters without an ending zero, so it goes through append with its size and
            // not through add.
            const char code[4] = {'\\', 'x', Hex[byte >> 4], Hex[byte & 0xF]};
            append(code, sizeof code);
        }
    }
    void done(long long result, int error) {
        char text[64];
        std::snprintf(text, sizeof text, " ret=%lld", result);
        add(text);
        if (error != 0) {
            add(" err=");
            const char* name = errorName(error);
            // Reuses the buffer, which is possible because add has already copied the ret= text
            // into the line.
            std::snprintf(text, sizeof text, "%d", error);
            add(name != nullptr ? name : text);
        }
    }
    // Writes the line once at most, whichever of skipped or returned gets here. The bytes are with
    // the kernel when rawWrite returns, so they outlast a kill that follows at once.
    void finishLine() {
        if (written_ || LogFile < 0)
            return;
        written_ = true;
        line_[length_++] = '\n';
        rawWrite(LogFile, line_, length_);
    }

    bool counted_ = false;
    bool injected_ = false;
    bool written_ = false;
    long step_ = 0;
    // Room for the largest logged data with each byte escaped to four characters (4 * 4096), one
    // name escaped likewise, and 256 for the rest. It lives on the stack with the call, and append
    // cuts a line that is still longer.
    char line_[4 * LoggedBytes + 4 * LongestName + 256] = {};
    std::size_t length_ = 0;
    char data_[LoggedBytes] = {};
    std::size_t dataSize_ = 0;
    bool hasBytes_ = false;
};

// O_TMPFILE is made of several bits and shares one with O_DIRECTORY, so all of them must match; a
// plain folder open must not count as one that carries a mode.
bool needsMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// All openat forms end here. The name is the one to log, and real is the function the wrapper
// found, so the two can differ, as for openat64.
int openAt(const char* name, int (*real)(int, const char*, int, ...), int at, const char* path,
           int flags, mode_t mode) {
    Call call(name);
    call.path("path", at, path);
    call.flags(flags);
    if (call.skipped())
        return -1;
    const int descriptor = real(at, path, flags, mode);
    // Names are kept while disarmed too, for a folder opened before the action.
    if (descriptor >= 0) {
        char resolved[LongestName];
        // Resolved a second time, because call.path does nothing for an uncounted call while the
        // name is needed in any case. With descriptor 5 known as "/tmp/x", opening "a" from it
        // stores "/tmp/x/a".
        resolve(resolved, at, path);
        setName(descriptor, resolved);
    }
    return call.returned(descriptor);
}

// The name is stored as the caller gave it, so a relative path stays relative in the log.
int openPath(const char* name, int (*real)(const char*, int, ...), const char* path, int flags,
             mode_t mode) {
    Call call(name);
    call.path("path", AT_FDCWD, path);
    call.flags(flags);
    if (call.skipped())
        return -1;
    const int descriptor = real(path, flags, mode);
    if (descriptor >= 0)
        setName(descriptor, path);
    return call.returned(descriptor);
}

// The mode is read only when the flags say that the caller passed one; reading an argument that is
// not there is undefined. The caller has to start and end the list.
mode_t modeOf(int flags, va_list arguments) {
    return needsMode(flags) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

// A descriptor made from another one keeps its name, so that a lock taken on a copy of the
// working folder's descriptor is logged as the working folder's.
int copied(Call& call, int from, int made) {
    if (made >= 0) {
        if (const char* name = nameOf(from)) {
            // A copy on the stack, because source and target can be the same slot, as in dup2(5,
            // 5), and memcpy does not allow the two to overlap.
            char kept[LongestName];
            copyName(kept, name, std::strlen(name));
            setName(made, kept);
        }
    }
    return call.returned(made);
}

} // namespace

extern "C" {

// Has C linkage so that the probe can find it by its plain name through dlsym. The thread that
// calls this is the one whose calls are numbered.
void quorbel_shim_arm() {
    ArmedThread = syscall(SYS_gettid);
    Armed = true;
}
// Step and Fail.Seen keep their values, and the names go on being recorded.
void quorbel_shim_disarm() { Armed = false; }

int open(const char* path, int flags, ...) {
    // Looked up at the first call and kept. Each wrapper does this for itself, so a function the
    // libc does not have ends the process only if it is really called.
    static auto* real = next<int(const char*, int, ...)>("open");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openPath("open", real, path, flags, mode);
}

// Logged as "open", so that a test's settings and expectations do not depend on which of the two
// the probe was linked to.
int open64(const char* path, int flags, ...) {
    static auto* real = next<int(const char*, int, ...)>("open64");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openPath("open", real, path, flags, mode);
}

// The entry that glibc's fortified headers use for an open without a mode. It goes on to the
// ordinary open, with 0 for the mode that its callers do not have.
int __open_2(const char* path, int flags) {
    static auto* real = next<int(const char*, int, ...)>("open");
    return openPath("open", real, path, flags, 0);
}

int __open64_2(const char* path, int flags) {
    static auto* real = next<int(const char*, int, ...)>("open64");
    return openPath("open", real, path, flags, 0);
}

int openat(int at, const char* path, int flags, ...) {
    static auto* real = next<int(int, const char*, int, ...)>("openat");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openAt("openat", real, at, path, flags, mode);
}

int openat64(int at, const char* path, int flags, ...) {
    static auto* real = next<int(int, const char*, int, ...)>("openat64");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openAt("openat", real, at, path, flags, mode);
}

int __openat_2(int at, const char* path, int flags) {
    static auto* real = next<int(int, const char*, int, ...)>("openat");
    return openAt("openat", real, at, path, flags, 0);
}

int __openat64_2(int at, const char* path, int flags) {
    static auto* real = next<int(int, const char*, int, ...)>("openat64");
    return openAt("openat", real, at, path, flags, 0);
}

// creat is by definition an open with these three flags, so it is made through open but keeps its
// own name in the log and for QUORBEL_SHIM_FAIL.
int creat(const char* path, mode_t mode) {
    static auto* real = next<int(const char*, int, ...)>("open");
    return openPath("creat", real, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

int creat64(const char* path, mode_t mode) {
    static auto* real = next<int(const char*, int, ...)>("open64");
    return openPath("creat", real, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

ssize_t write(int descriptor, const void* bytes, size_t size) {
    static auto* real = next<ssize_t(int, const void*, size_t)>("write");
    Call call("write");
    call.descriptor("fd", descriptor);
    call.number("len", static_cast<long long>(size));
    // Kept before the call is made; returned() adds them to the line behind the result.
    call.bytes(bytes, size);
    if (call.skipped())
        return -1;
    return call.returned(real(descriptor, bytes, size));
}

ssize_t pwrite(int descriptor, const void* bytes, size_t size, off_t offset) {
    static auto* real = next<ssize_t(int, const void*, size_t, off_t)>("pwrite");
    Call call("pwrite");
    call.descriptor("fd", descriptor);
    call.number("off", offset);
    call.number("len", static_cast<long long>(size));
    call.bytes(bytes, size);
    if (call.skipped())
        return -1;
    return call.returned(real(descriptor, bytes, size, offset));
}

ssize_t pwrite64(int descriptor, const void* bytes, size_t size, off64_t offset) {
    static auto* real = next<ssize_t(int, const void*, size_t, off64_t)>("pwrite64");
    Call call("pwrite");
    call.descriptor("fd", descriptor);
    call.number("off", offset);
    call.number("len", static_cast<long long>(size));
    call.bytes(bytes, size);
    if (call.skipped())
        return -1;
    return call.returned(real(descriptor, bytes, size, offset));
}

ssize_t writev(int descriptor, const struct iovec* parts, int count) {
    static auto* real = next<ssize_t(int, const struct iovec*, int)>("writev");
    Call call("writev");
    call.descriptor("fd", descriptor);
    std::size_t total = 0;
    // Added up here for len=, which is logged even when the parts are too many bytes for data=.
    for (int i = 0; i < count; ++i)
        total += parts[i].iov_len;
    call.number("len", static_cast<long long>(total));
    call.bytes(parts, count);
    if (call.skipped())
        return -1;
    return call.returned(real(descriptor, parts, count));
}

int fsync(int descriptor) {
    static auto* real = next<int(int)>("fsync");
    Call call("fsync");
    call.descriptor("fd", descriptor);
    if (call.skipped())
        return -1;
    return call.returned(real(descriptor));
}

int fdatasync(int descriptor) {
    static auto* real = next<int(int)>("fdatasync");
    Call call("fdatasync");
    call.descriptor("fd", descriptor);
    if (call.skipped())
        return -1;
    return call.returned(real(descriptor));
}

// The flags are passed on but not logged.
int sync_file_range(int descriptor, off64_t offset, off64_t size, unsigned int flags) {
    static auto* real = next<int(int, off64_t, off64_t, unsigned int)>("sync_file_range");
    Call call("sync_file_range");
    call.descriptor("fd", descriptor);
    call.number("off", offset);
    call.number("len", size);
    if (call.skipped())
        return -1;
    return call.returned(real(descriptor, offset, size, flags));
}

int close(int descriptor) {
    static auto* real = next<int(int)>("close");
    Call call("close");
    // Has to come before the name is cleared below, or the line would show only the descriptor's
    // number.
    call.descriptor("fd", descriptor);
    // A close made to fail here leaves the descriptor open, so its name must stay too.
    if (call.skipped())
        return -1;
    // Forgotten before the descriptor is free, so that another thread's close never clears
    // the name of a file opened since under the same number.
    if (descriptor >= 0 && descriptor < NamedDescriptors)
        Names[descriptor][0] = '\0';
    return call.returned(real(descriptor));
}

// Both names are logged as given, taken from the working folder. The noexcept here and on the
// wrappers below agrees with glibc's own declarations of these functions.
int rename(const char* from, const char* to) noexcept {
    static auto* real = next<int(const char*, const char*)>("rename");
    Call call("rename");
    call.path("path", AT_FDCWD, from);
    call.path("to", AT_FDCWD, to);
    if (call.skipped())
        return -1;
    return call.returned(real(from, to));
}

int renameat(int fromAt, const char* from, int toAt, const char* to) noexcept {
    static auto* real = next<int(int, const char*, int, const char*)>("renameat");
    Call call("renameat");
    call.path("path", fromAt, from);
    call.path("to", toAt, to);
    if (call.skipped())
        return -1;
    return call.returned(real(fromAt, from, toAt, to));
}

int renameat2(int fromAt, const char* from, int toAt, const char* to, unsigned int flags) noexcept {
    static auto* real = next<int(int, const char*, int, const char*, unsigned int)>("renameat2");
    Call call("renameat2");
    call.path("path", fromAt, from);
    call.path("to", toAt, to);
    // Logged as a decimal number: RENAME_NOREPLACE appears as 1 and RENAME_EXCHANGE as 2.
    call.number("flags", flags);
    if (call.skipped())
        return -1;
    return call.returned(real(fromAt, from, toAt, to, flags));
}

int unlink(const char* path) noexcept {
    static auto* real = next<int(const char*)>("unlink");
    Call call("unlink");
    call.path("path", AT_FDCWD, path);
    if (call.skipped())
        return -1;
    return call.returned(real(path));
}

int unlinkat(int at, const char* path, int flags) noexcept {
    static auto* real = next<int(int, const char*, int)>("unlinkat");
    Call call("unlinkat");
    call.path("path", at, path);
    // Tells the removal of a folder from that of a file: AT_REMOVEDIR appears as 512, a plain
    // unlink as 0.
    call.number("flags", flags);
    if (call.skipped())
        return -1;
    return call.returned(real(at, path, flags));
}

int fchmod(int descriptor, mode_t mode) noexcept {
    static auto* real = next<int(int, mode_t)>("fchmod");
    Call call("fchmod");
    call.descriptor("fd", descriptor);
    // In decimal, so the mode 0644 appears as 420.
    call.number("mode", mode);
    if (call.skipped())
        return -1;
    return call.returned(real(descriptor, mode));
}

int fchown(int descriptor, uid_t owner, gid_t group) noexcept {
    static auto* real = next<int(int, uid_t, gid_t)>("fchown");
    Call call("fchown");
    call.descriptor("fd", descriptor);
    // As a signed number, so that the value for "leave unchanged" is logged as -1 and not as
    // 4294967295.
    call.number("uid", static_cast<int>(owner));
    call.number("gid", static_cast<int>(group));
    if (call.skipped())
        return -1;
    return call.returned(real(descriptor, owner, group));
}

int fsetxattr(int descriptor, const char* attribute, const void* value, size_t size,
              int flags) noexcept {
    static auto* real = next<int(int, const char*, const void*, size_t, int)>("fsetxattr");
    Call call("fsetxattr");
    call.descriptor("fd", descriptor);
    call.text("name", attribute);
    // Only the attribute's name and the size of its value are logged, not the value.
    call.number("len", static_cast<long long>(size));
    if (call.skipped())
        return -1;
    return call.returned(real(descriptor, attribute, value, size, flags));
}

int ioctl(int descriptor, unsigned long request, ...) noexcept {
    static auto* real = next<int(int, unsigned long, ...)>("ioctl");
    va_list arguments;
    va_start(arguments, request);
    // Taken as a pointer whatever the request really carries, and handed on unread.
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    Call call("ioctl");
    call.descriptor("fd", descriptor);
    call.number("request", static_cast<long long>(request));
    if (call.skipped())
        return -1;
    return call.returned(real(descriptor, request, argument));
}

int ftruncate(int descriptor, off_t size) noexcept {
    static auto* real = next<int(int, off_t)>("ftruncate");
    Call call("ftruncate");
    call.descriptor("fd", descriptor);
    call.number("len", size);
    if (call.skipped())
        return -1;
    return call.returned(real(descriptor, size));
}

int ftruncate64(int descriptor, off64_t size) noexcept {
    static auto* real = next<int(int, off64_t)>("ftruncate64");
    Call call("ftruncate");
    call.descriptor("fd", descriptor);
    call.number("len", size);
    if (call.skipped())
        return -1;
    return call.returned(real(descriptor, size));
}

int flock(int descriptor, int operation) noexcept {
    static auto* real = next<int(int, int)>("flock");
    Call call("flock");
    call.descriptor("fd", descriptor);
    // The bits of the operation as one number: LOCK_EX with LOCK_NB appears as 6. A lock that has
    // to wait gets its line only once it is granted or has failed.
    call.number("op", operation);
    if (call.skipped())
        return -1;
    return call.returned(real(descriptor, operation));
}

int linkat(int fromAt, const char* from, int toAt, const char* to, int flags) noexcept {
    static auto* real = next<int(int, const char*, int, const char*, int)>("linkat");
    Call call("linkat");
    // With AT_EMPTY_PATH the source path is empty, and resolve then gives the name of the
    // descriptor itself.
    call.path("path", fromAt, from);
    call.path("to", toAt, to);
    if (call.skipped())
        return -1;
    return call.returned(real(fromAt, from, toAt, to, flags));
}

int mkdirat(int at, const char* path, mode_t mode) noexcept {
    static auto* real = next<int(int, const char*, mode_t)>("mkdirat");
    Call call("mkdirat");
    call.path("path", at, path);
    if (call.skipped())
        return -1;
    return call.returned(real(at, path, mode));
}

int symlinkat(const char* target, int at, const char* path) noexcept {
    static auto* real = next<int(const char*, int, const char*)>("symlinkat");
    Call call("symlinkat");
    // Logged as plain text and not resolved from the folder, since it is what the link will
    // contain and not a file this call touches.
    call.text("target", target);
    call.path("path", at, path);
    if (call.skipped())
        return -1;
    return call.returned(real(target, at, path));
}

int fcntl(int descriptor, int command, ...) {
    static auto* real = next<int(int, int, ...)>("fcntl");
    va_list arguments;
    va_start(arguments, command);
    // Some commands carry a number and others a pointer; either is passed on as it came.
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    Call call("fcntl");
    call.descriptor("fd", descriptor);
    call.number("cmd", command);
    if (call.skipped())
        return -1;
    const int result = real(descriptor, command, argument);
    // Only these two commands make a new descriptor, which takes over the old one's name. For the
    // others the result is no descriptor and must not reach Names.
    if (command == F_DUPFD || command == F_DUPFD_CLOEXEC)
        return copied(call, descriptor, result);
    return call.returned(result);
}

// Logged as "fcntl", so both forms share one count for QUORBEL_SHIM_FAIL.
int fcntl64(int descriptor, int command, ...) {
    static auto* real = next<int(int, int, ...)>("fcntl64");
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    Call call("fcntl");
    call.descriptor("fd", descriptor);
    call.number("cmd", command);
    if (call.skipped())
        return -1;
    const int result = real(descriptor, command, argument);
    if (command == F_DUPFD || command == F_DUPFD_CLOEXEC)
        return copied(call, descriptor, result);
    return call.returned(result);
}

int dup(int descriptor) noexcept {
    static auto* real = next<int(int)>("dup");
    Call call("dup");
    call.descriptor("fd", descriptor);
    if (call.skipped())
        return -1;
    return copied(call, descriptor, real(descriptor));
}

int dup2(int descriptor, int into) noexcept {
    static auto* real = next<int(int, int)>("dup2");
    Call call("dup2");
    call.descriptor("fd", descriptor);
    // Given as a number, not a name, because what counts is the slot the copy goes into. If a file
    // was open there, the kernel closes it within this call, and no close line appears.
    call.number("into", into);
    if (call.skipped())
        return -1;
    return copied(call, descriptor, real(descriptor, into));
}

int dup3(int descriptor, int into, int flags) noexcept {
    static auto* real = next<int(int, int, int)>("dup3");
    Call call("dup3");
    call.descriptor("fd", descriptor);
    call.number("into", into);
    if (call.skipped())
        return -1;
    // The flags reach the real call but not the log. The name is carried over only when the copy
    // was made; a failed one leaves the table as it was.
    return copied(call, descriptor, real(descriptor, into, flags));
}

} // extern "C"
