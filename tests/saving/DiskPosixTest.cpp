// The POSIX disk's calls against the real kernel: what each promises the transaction, tried on
// real files, links, pipes, flags, access lists and locks, and, where the test runs as root,
// as other users too (the program run again under setpriv, answering one call on stdout).
#include "saving/Disk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// What the file had at the instant the disk first changed it after creating it: the disk
// takes a folder's default access list off a new file (fremovexattr) and gives it its mode
// (fchmod), and the link wraps both calls to look at the file just before.
namespace {
// A file mode is never negative, so -1 means that no wrapped call has come yet. Set it back to -1
// before a createFile that is to be judged, since the fchmod wrapper keeps a value that is already
// there.
int modeAtFirstChange = -1;
}
#if defined(QUORBEL_WRAPS_FREMOVEXATTR)
extern "C" int __real_fremovexattr(int file, const char* name);
// The linker's wrap option sends calls of fremovexattr here and gives the system's own function
// the __real_ name. Both names must be extern "C", as C++ mangling would keep the linker from
// matching them.
extern "C" int __wrap_fremovexattr(int file, const char* name) {
    struct stat info {};
    if (::fstat(file, &info) == 0)
        modeAtFirstChange = static_cast<int>(info.st_mode & 07777);
    return __real_fremovexattr(file, name);
}
extern "C" int __real_fchmod(int file, mode_t mode);
// Looks at the file before passing the call on, so it sees the mode the file was created with, not
// the one being given. It records only while the value is -1, so what fremovexattr saw earlier
// stands.
extern "C" int __wrap_fchmod(int file, mode_t mode) {
    struct stat info {};
    if (modeAtFirstChange == -1 && ::fstat(file, &info) == 0)
        modeAtFirstChange = static_cast<int>(info.st_mode & 07777);
    return __real_fchmod(file, mode);
}
#endif

namespace quorbel {
namespace {

Disk& disk() { return platformDisk(); }

// A scratch folder every user may pass through, removed afterwards.
class Scratch {
public:
    // mkdtemp makes the folder 0700, which would stop the helpers run as other users at the door,
    // so it is widened to 0755 afterwards.
    Scratch() {
        std::string name = (fs::temp_directory_path() / "quorbel-disk-XXXXXX").string();
        // mkdtemp writes the real name over the six X's in place, so it needs the string's own
        // writable bytes, and the name can be kept only after the call.
        if (::mkdtemp(name.data()) == nullptr)
            throw std::runtime_error("mkdtemp");
        path_ = name;
        ::chmod(path_.c_str(), 0755);
    }
    // The error_code form does not throw for a file that cannot be removed, as a destructor must
    // not. A test that sets chattr flags has to take them off before this runs, or the folder
    // stays behind.
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, perhaps while the first is still in use.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// A folder opened on the platform disk, closed afterwards.
struct Opened {
    // Throws where a test would use ASSERT, because a constructor cannot return the way a failed
    // ASSERT does. GoogleTest turns the exception into a failure of the running test.
    explicit Opened(const fs::path& path) {
        const DiskResult<OpenFolder> opened = disk().openFolder(path);
        if (!opened.ok())
            throw std::runtime_error("openFolder " + path.string());
        Handle = opened.Got.Handle;
        Readable = opened.Got.Readable;
    }
    // Locals go in reverse order, so an Opened declared after its Scratch is closed before the
    // folder is removed.
    ~Opened() { disk().close(Handle); }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    DiskHandle Handle;
    // False where the folder could be opened but not for reading. The helper's "open" call answers
    // "path" for it.
    bool Readable;
};

namespace test {
// A set, so that a comparison does not depend on the order the system lists names in. The iterator
// leaves out "." and "..".
std::set<std::string> namesOf(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}
} // namespace test

// The mode is set after writing rather than left to creation, since the umask would narrow it:
// 0666 under a umask of 022 would become 0644.
void writeFile(const fs::path& path, const std::string& bytes, mode_t mode = 0644) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are in the file before anything else happens.
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
}

// A file that is missing or cannot be opened reads as an empty string, just like an empty one. The
// test of self() uses this for a system without /etc/machine-id.
std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Faults cross from a helper to the test as this number in text. Both ends are the same program,
// so they agree on what it means.
int kindNumber(FaultCauseKind kind) { return static_cast<int>(kind); }

// Turns "no fault" into nullopt, so that a case can give success and each kind of fault in one
// expected value.
std::optional<FaultCauseKind> kindOf(const std::optional<DiskFault>& fault) {
    if (!fault)
        return std::nullopt;
    return fault->Cause.Kind;
}

// Gives the shell's wait status, which is 0 only if the command ran and succeeded. A tool that is
// not installed therefore looks like one that failed, and the tests skip in both cases.
int run(const std::string& command) { return std::system(command.c_str()); }

bool isRoot() { return ::geteuid() == 0; }

// Users that exist only as numbers: the kernel needs no account to act as one. B shares A's
// group; C shares nothing.
constexpr uid_t UserA = 46101;
constexpr uid_t UserB = 46102;
constexpr uid_t UserC = 46103;
// User 46102 gets group 46101, while 46101 and 46103 each get the group of their own number. The
// helpers drop their other groups, so this is the only one the kernel weighs.
constexpr gid_t GroupOf(uid_t user) { return user == UserB ? UserA : user; }

// Stands for the test program in a helper's command line: started through a descriptor of
// its own file, so that the other user need not be able to reach the folder it was built in.
const std::string SelfMark = "@self";

// Builds a line such as setpriv --reuid=46102 --regid=46101 --clear-groups @self --disk-helper
// lock /folder. The program started this way finds --disk-helper in argv[1], the call in argv[2]
// and what the call works on from argv[3].
std::vector<std::string> asUser(uid_t user, std::vector<std::string> args) {
    // Without --clear-groups the helper would keep root's supplementary groups, and a folder might
    // let it in for a reason the test does not know of.
    std::vector<std::string> line{"setpriv",
                                  "--reuid=" + std::to_string(user),
                                  "--regid=" + std::to_string(GroupOf(user)),
                                  "--clear-groups",
                                  SelfMark,
                                  "--disk-helper"};
#if defined(QUORBEL_TEST_EMULATOR)
    // The emulator's command, its words apart by '|', goes before the program.
    std::vector<std::string> emulator;
    const std::string words = QUORBEL_TEST_EMULATOR;
    // For "a|bc" the first turn finds the bar at 1, takes "a" and moves to 2. The next finds none,
    // takes "bc" up to the size, 4, and moves to 5, which ends the loop.
    for (std::size_t at = 0; at <= words.size();) {
        // find gives npos after the last bar. Cutting it to the size makes the last word end there
        // and keeps end + 1 from wrapping round to 0.
        const std::size_t end = std::min(words.find('|', at), words.size());
        emulator.push_back(words.substr(at, end - at));
        at = end + 1;
    }
    // Position 4 is SelfMark, after setpriv and its three options. Another option put before the
    // mark has to move this number along.
    line.insert(line.begin() + 4, emulator.begin(), emulator.end());
#endif
    line.insert(line.end(), args.begin(), args.end());
    return line;
}

// A helper process: the program again, as another user, answering on its stdout; its stdin
// stays open until the helper is let go, so that a helper can hold a lock meanwhile.
class Helper {
public:
    // Forks with a pipe each way. The child puts its ends on stdin and stdout and becomes the
    // given command, while the parent keeps the other two ends to read answers and to end the
    // helper's input.
    explicit Helper(const std::vector<std::string>& line) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        // The child closes all four pipe descriptors once they are copied to 0 and 1. Should it
        // keep in[1], the helper would itself hold its stdin open and never see the end of input
        // that tells it to let go.
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[0]);
            ::close(in[1]);
            ::close(out[0]);
            ::close(out[1]);
            // Opened before the exec, while /proc/self/exe is still the test program; afterwards
            // it would be setpriv. Leaving out O_CLOEXEC is deliberate, since the descriptor has
            // to live through the exec to be started from.
            const int self = ::open("/proc/self/exe", O_RDONLY);
            const std::string selfByDescriptor = "/proc/self/fd/" + std::to_string(self);
            std::vector<char*> argv;
            // argv only points into the line and selfByDescriptor, which both live until the exec.
            // The cast is needed for execvp's signature, and execvp does not write to the words.
            for (const std::string& arg : line)
                argv.push_back(
                    const_cast<char*>(arg == SelfMark ? selfByDescriptor.c_str() : arg.c_str()));
            // execvp needs the null at the end and returns only if it failed. _exit then leaves
            // without flushing output the child inherited from the parent, and the parent reads an
            // empty answer.
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // The parent has just closed its copies of the helper's ends. With out[1] still open here,
        // line() would wait forever on a helper that died without answering.
        toHelper_ = in[1];
        fromHelper_ = out[0];
    }
    ~Helper() { finish(); }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // Reads byte by byte, so nothing after the newline is lost to a later call. The end of the
    // stream also ends the line, so a helper that could not start answers "".
    std::string line() {
        std::string got;
        char c = 0;
        while (::read(fromHelper_, &c, 1) == 1 && c != '\n')
            got += c;
        return got;
    }
    // Closing the helper's stdin is what a "hold" or "readlock" call waits for, so it must come
    // before waitpid, or both sides would wait on each other. Once this returns the helper has
    // ended, and so has its lock.
    void finish() {
        // Lets the destructor follow an explicit finish() without closing the descriptors twice or
        // waiting for a process that is gone.
        if (pid_ <= 0)
            return;
        ::close(toHelper_);
        ::close(fromHelper_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int toHelper_ = -1;
    int fromHelper_ = -1;
};

// The answer is read first and the helper is then waited for by its destructor, so when the caller
// has the word, a lock taken by the "lock" call has already been let go and its file dealt with.
std::string answerAs(uid_t user, std::vector<std::string> args) {
    Helper helper(asUser(user, std::move(args)));
    return helper.line();
}

// The program runs itself again as another user; under a user-mode emulator (qemu) without
// binfmt_misc the system cannot start it by its own name, and only root may change users.
bool canActAsOthers() {
    // Tried once per run, at the first use. Without root the right side is never reached, so no
    // helper is started for nothing.
    static const bool can = isRoot() && answerAs(UserC, {"ping"}) == "pong";
    return can;
}

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself and
// before anything is set up. In a function called by the test it would skip only the rest of that
// function.
#define SKIP_UNLESS_ROOT()                                                                         \
    if (!canActAsOthers())                                                                         \
    GTEST_SKIP() << (isRoot() ? "this system cannot start the test program again under setpriv "   \
                                "(an emulator without binfmt_misc)"                                \
                              : "acting as other users needs root, to run setpriv")

// The order counts: a fault is told first, then that another holds the lock, and only then is the
// handle looked at. The helper prints the same words, so an answer from another user compares
// directly with one made here.
std::string lockWord(const LockTry& taken) {
    if (taken.Fault)
        return "fault " + std::to_string(kindNumber(taken.Fault->Cause.Kind));
    if (taken.Taken)
        return "taken";
    // "none" is neither a fault nor a lock held by another: the caller simply gets no lock, as a
    // user who may not write the folder does.
    return taken.Lock == NoDiskHandle ? "none" : "held";
}

const std::string LockName(LockFileName);

// ---- Looking at things

TEST(DiskPosix, LookAtTellsKindOwnerModeSizeAndChange) {
    Scratch scratch;
    writeFile(scratch / "fil", "tretton", 0640);
    fs::create_directory(scratch / "mapp");
    ::chmod((scratch / "mapp").c_str(), 01775);
    // The link points at a file that exists, so a look that followed it would find a File of 7
    // bytes instead of a Link. That is also why the expected values below come from lstat, not
    // stat.
    fs::create_symlink("fil", scratch / "länk");
    ASSERT_EQ(::mkfifo((scratch / "rör").c_str(), 0600), 0);
    Opened folder(scratch.path());

    struct Case {
        const char* name;
        NodeKind kind;
        std::uint32_t mode;
    };
    // 01775 has the sticky bit, so a mode cut down to the nine permission bits would show. Links
    // have mode 0777 on Linux, whatever they point at.
    for (const Case& c : {Case{"fil", NodeKind::File, 0640}, Case{"mapp", NodeKind::Folder, 01775},
                          Case{"länk", NodeKind::Link, 0777}, Case{"rör", NodeKind::Other, 0600}}) {
        SCOPED_TRACE(c.name);
        struct stat info {};
        ASSERT_EQ(::lstat((scratch / c.name).c_str(), &info), 0);
        const DiskResult<NodeInfo> looked = disk().lookAt(folder.Handle, c.name);
        ASSERT_TRUE(looked.ok());
        EXPECT_EQ(looked.Got.Kind, c.kind);
        EXPECT_EQ(looked.Got.Mode, c.mode);
        EXPECT_EQ(looked.Got.Owner, std::to_string(info.st_uid));
        EXPECT_EQ(looked.Got.Id, (NodeId{static_cast<std::uint64_t>(info.st_dev),
                                         static_cast<std::uint64_t>(info.st_ino)}));
        // A link's size is the length of its text, here 3 for "fil", while the file itself has the
        // 7 bytes of "tretton".
        EXPECT_EQ(looked.Got.Size, static_cast<std::uint64_t>(info.st_size));
        // The change time is one count of nanoseconds: 2 seconds and 5 nanoseconds make
        // 2000000005.
        EXPECT_EQ(looked.Got.Changed,
                  std::int64_t{info.st_ctim.tv_sec} * 1'000'000'000 + info.st_ctim.tv_nsec);
    }
    // The open folder as itself.
    const DiskResult<NodeInfo> self = disk().lookAtOpen(folder.Handle);
    ASSERT_TRUE(self.ok());
    EXPECT_EQ(self.Got.Kind, NodeKind::Folder);
    // 0755 is the mode Scratch gave the folder after making it.
    EXPECT_EQ(self.Got.Mode, 0755u);
}

// Only "no such file" is Missing; the words say a file where the call knows it is one.
TEST(DiskPosix, OnlyAMissingNameIsMissing) {
    Scratch scratch;
    writeFile(scratch / "fil", "x");
    Opened folder(scratch.path());
    struct Case {
        const char* name;
        std::optional<DiskFault> fault;
        FaultCauseKind kind;
        bool missing;
    };
    // The calls are made while the array is filled, before the loop starts. "a/fil" must be turned
    // down as a name, as there is no folder "a" and a plain lookup would say missing. The NUL case
    // gives its length, 5, since a string_view made from the bare literal would stop at "fil",
    // which exists.
    const Case cases[] = {
        {"lookAt of nothing", disk().lookAt(folder.Handle, "inget").Fault, FaultCauseKind::NotFound,
         true},
        {"readFile of nothing", disk().readFile(folder.Handle, "inget", 10, {}).Fault,
         FaultCauseKind::FileMissing, true},
        {"remove of nothing", disk().remove(folder.Handle, "inget"), FaultCauseKind::NotFound,
         true},
        {"copyAttributes of nothing", disk().copyAttributes(folder.Handle, "inget", folder.Handle),
         FaultCauseKind::FileMissing, true},
        {"folder in a file", disk().openFolderAt(folder.Handle, "fil").Fault,
         FaultCauseKind::NotFound, false},
        {"a name with a separator", disk().lookAt(folder.Handle, "a/fil").Fault,
         FaultCauseKind::InvalidName, false},
        {"a name with a NUL", disk().lookAt(folder.Handle, std::string_view("fil\0x", 5)).Fault,
         FaultCauseKind::InvalidName, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the test if a call that should fail did not, as the next lines read the fault.
        ASSERT_TRUE(c.fault);
        EXPECT_EQ(c.fault->Cause.Kind, c.kind);
        EXPECT_EQ(c.fault->Missing, c.missing);
    }
}

TEST(DiskPosix, ListsNamesAndReadsWholeLinks) {
    Scratch scratch;
    writeFile(scratch / "ett", "1");
    fs::create_directory(scratch / "två");
    // 3005 bytes, so a read into a small fixed buffer would come back cut, but still under the
    // 4096 that Linux sets for a path. The link is only read, never resolved, so nothing has to
    // exist at its end.
    const std::string longText = std::string(3000, 'a') + "/slut";
    fs::create_symlink(longText, scratch / "lång");
    Opened folder(scratch.path());
    DiskResult<std::vector<std::string>> names = disk().list(folder.Handle);
    ASSERT_TRUE(names.ok());
    // The order of the names is the file system's own, so they are sorted before the comparison.
    // The expected list also shows that "." and ".." are not reported.
    std::sort(names.Got.begin(), names.Got.end());
    EXPECT_EQ(names.Got, (std::vector<std::string>{"ett", "lång", "två"}));
    const DiskResult<std::string> link = disk().readLink(folder.Handle, "lång");
    ASSERT_TRUE(link.ok());
    EXPECT_EQ(link.Got, longText);
}

// ---- Folders

TEST(DiskPosix, OpenFolderAtNeverFollowsALink) {
    Scratch scratch;
    fs::create_directory(scratch / "mapp");
    fs::create_symlink("mapp", scratch / "länk");
    Opened folder(scratch.path());
    struct Case {
        const char* name;
        bool opens;
    };
    // "länk" leads to a real folder, so an open that followed it would succeed. Its refusal
    // therefore comes from its being a link.
    for (const Case& c :
         {Case{"mapp", true}, Case{".", true}, Case{"..", true}, Case{"länk", false}}) {
        SCOPED_TRACE(c.name);
        const DiskResult<OpenFolder> opened = disk().openFolderAt(folder.Handle, c.name);
        EXPECT_EQ(opened.ok(), c.opens);
        if (opened.ok()) {
            EXPECT_TRUE(opened.Got.Readable);
            disk().close(opened.Got.Handle);
        } else {
            // The name is there, so its refusal must not look like a name nothing stands at.
            EXPECT_FALSE(opened.missing());
        }
    }
    // The root holds the folder every test works in; a user-mode emulator's sysroot
    // (qemu-user -L) does not.
    const DiskResult<OpenFolder> root = disk().openRoot();
    ASSERT_TRUE(root.ok());
    const DiskResult<NodeInfo> tmp = disk().lookAt(root.Got.Handle, "tmp");
    struct stat info {};
    ASSERT_EQ(::stat("/tmp", &info), 0);
    ASSERT_TRUE(tmp.ok());
    EXPECT_EQ(tmp.Got.Id.Node, static_cast<std::uint64_t>(info.st_ino));
    disk().close(root.Got.Handle);
}

// A folder its owner may write but not read opens all the same, for saving into.
TEST(DiskPosix, AWriteOnlyFolderOpensUnreadableAndLocks) {
    SKIP_UNLESS_ROOT();
    Scratch scratch;
    const fs::path folder = scratch / "skriv";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), UserA, UserA), 0);
    // 0333 allows writing and passing through but not listing. Root is not bound by these bits, so
    // the folder is tried as the user who owns it.
    ASSERT_EQ(::chmod(folder.c_str(), 0333), 0);
#if defined(O_PATH) || defined(O_SEARCH)
    EXPECT_EQ(answerAs(UserA, {"open", folder.string()}), "path");
    EXPECT_EQ(answerAs(UserA, {"lock", folder.string()}), "held");
#else
    // A C library with neither path handle cannot open it, and says that it may not.
    EXPECT_EQ(answerAs(UserA, {"open", folder.string()}),
              "fault " + std::to_string(kindNumber(FaultCauseKind::NoAccess)));
#endif
    EXPECT_FALSE(fs::exists(folder / LockName)) << "the holder removes its lock file";
}

// ---- What forbids a replace

struct FlagCase {
    const char* name;
    const char* fileFlag;   // chattr's letter for the file, or ""
    const char* folderFlag; // for the folder
    // Handed to mayReplace as its last argument. The folder cases say false, so the fault they
    // expect has to come from the folder's flags.
    bool exists;
    std::optional<FaultCauseKind> expected;
};

// GoogleTest finds this by the type's namespace and prints the name in its messages. Without it
// the case would appear as raw bytes, pointers included.
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class MayReplace : public testing::TestWithParam<FlagCase> {};

TEST_P(MayReplace, TellsTheFlagsThatForbidIt) {
    const FlagCase& c = GetParam();
    Scratch scratch;
    const fs::path sub = scratch / "mapp";
    fs::create_directory(sub);
    writeFile(sub / "fil", "gammal");
    writeFile(sub / "ny", "ny");
    // An empty flag counts as done and runs nothing, so each case can name both places and leave
    // one blank.
    auto chattr = [](const char* sign, const char* flag, const fs::path& path) {
        return *flag == '\0' || run(std::string("chattr ") + sign + flag + " '" + path.string() +
                                    "' 2>/dev/null") == 0;
    };
    // No case sets more than one flag, so when setting one fails there is none to take off again
    // before skipping.
    if (!chattr("+", c.fileFlag, sub / "fil") || !chattr("+", c.folderFlag, sub))
        GTEST_SKIP() << "the file system or this user cannot set chattr flags";
    // The answers are kept and checked only after the flags are off again. An assertion that
    // returned in between would leave a file or folder that Scratch cannot remove.
    std::optional<DiskFault> fault;
    std::optional<DiskFault> replaced;
    std::optional<DiskFault> removed;
    {
        Opened folder(sub);
        fault = disk().mayReplace(folder.Handle, "fil", c.exists);
        // A replace or remove the flags refuse says why, as the check before did.
        replaced = disk().replace(folder.Handle, "ny", "fil");
        // In the plain case "ny" has become "fil" by now and is what gets removed. In the others
        // the refused replace has left the old "fil" standing to be tried.
        removed = disk().remove(folder.Handle, "fil");
    }
    chattr("-", c.fileFlag, sub / "fil");
    chattr("-", c.folderFlag, sub);
    EXPECT_EQ(kindOf(fault), c.expected);
    EXPECT_EQ(kindOf(replaced), c.expected);
    EXPECT_EQ(kindOf(removed), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    DiskPosix, MayReplace,
    testing::Values(FlagCase{"Plain", "", "", true, std::nullopt},
                    FlagCase{"ImmutableFile", "i", "", true, FaultCauseKind::Immutable},
                    FlagCase{"AppendOnlyFile", "a", "", true, FaultCauseKind::AppendOnly},
                    FlagCase{"ImmutableFolder", "", "i", false, FaultCauseKind::Immutable},
                    FlagCase{"AppendOnlyFolder", "", "a", false, FaultCauseKind::AppendOnly}),
    [](const testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

// The user's own write access to the file, as the kernel judges it for that user.
TEST(DiskPosix, MayReplaceTellsAFileTheUserMayNotWrite) {
    SKIP_UNLESS_ROOT();
    Scratch scratch;
    const fs::path sub = scratch / "delad";
    fs::create_directory(sub);
    ::chmod(sub.c_str(), 0777);
    // The folder is open to everyone and not sticky, so the kernel would let all three rename over
    // the file. What tells them apart is the file's own 0644, under which the group and others may
    // only read.
    writeFile(sub / "fil", "gammal", 0644);
    ASSERT_EQ(::chown((sub / "fil").c_str(), UserA, UserA), 0);
    const std::string writeProtected = std::to_string(kindNumber(FaultCauseKind::WriteProtected));
    struct Case {
        uid_t user;
        std::string expected;
    };
    for (const Case& c :
         {Case{UserA, "ok"}, Case{UserB, writeProtected}, Case{UserC, writeProtected}}) {
        SCOPED_TRACE(c.user);
        EXPECT_EQ(answerAs(c.user, {"mayreplace", sub.string(), "fil"}), c.expected);
    }
}

// ---- New files

struct CreateCase {
    const char* name;
    mode_t umask;
    // Empty leaves the mode to the system. With a umask of 027 the usual 0666 then gives 0640, as
    // the last case expects.
    std::optional<std::uint32_t> mode;
    bool defaultAccessList;
    mode_t expected;
};

void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

class CreateFile : public testing::TestWithParam<CreateCase> {};

// The mode asked for is the file's, whatever the umask and the folder's default access list;
// until then it is open to its owner alone.
TEST_P(CreateFile, GetsExactlyItsModeAndNoInheritedEntries) {
    const CreateCase& c = GetParam();
    Scratch scratch;
    // The list would give every new file an entry for user 46102 and let the group and others
    // write. A file system without access lists makes setfacl fail, and the case is skipped.
    if (c.defaultAccessList &&
        run("setfacl -d -m u:" + std::to_string(UserB) + ":rw,g::rw,o::rw '" +
            scratch.path().string() + "' 2>/dev/null") != 0)
        GTEST_SKIP() << "the file system takes no access lists (setfacl failed)";
    Opened folder(scratch.path());
    // The umask belongs to the whole process, so it is put back right after the call and before an
    // assertion could leave the test with it still changed.
    const mode_t before = ::umask(c.umask);
    modeAtFirstChange = -1;
    const DiskResult<DiskHandle> made =
        disk().createFile(folder.Handle, "ny", NewFile{c.mode, true});
    ::umask(before);
    ASSERT_TRUE(made.ok());
    EXPECT_FALSE(disk().closeFile(made.Got));
    struct stat info {};
    ASSERT_EQ(::stat((scratch / "ny").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected);
#if defined(__linux__)
    if (c.mode) {
        // Size 0 asks only for the attribute's length, so a negative answer means it is not there.
        // Linux keeps no such attribute for a file whose mode says all there is to say.
        EXPECT_LT(::getxattr((scratch / "ny").c_str(), "system.posix_acl_access", nullptr, 0), 0)
            << "the folder's default entries stayed on the file";
    }
#endif
#if defined(QUORBEL_WRAPS_FREMOVEXATTR)
    if (c.mode) {
        // -1 here would mean that neither wrapped call came and there is nothing to judge. Of a
        // real mode only the bits for group and others count: 0600 & 077 is 0, while 0640 & 077 is
        // 040.
        ASSERT_NE(modeAtFirstChange, -1);
        EXPECT_EQ(modeAtFirstChange & 077, 0) << "open to others before its mode was given";
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    DiskPosix, CreateFile,
    testing::Values(CreateCase{"Private", 022, 0600, false, 0600},
                    CreateCase{"WiderThanUmask", 077, 0644, false, 0644},
                    CreateCase{"NarrowerThanUmask", 0, 0640, false, 0640},
                    CreateCase{"UnderDefaultList", 022, 0640, true, 0640},
                    CreateCase{"PrivateUnderDefaultList", 0, 0600, true, 0600},
                    CreateCase{"SystemsOwnMode", 027, std::nullopt, false, 0640}),
    [](const testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.name); });

TEST(DiskPosix, CreateFileIsExclusiveAndNeverThroughALink) {
    Scratch scratch;
    writeFile(scratch / "finns", "gammal");
    // The link's target does not exist, so a create that followed it would make "mål". The last
    // check of this test looks for exactly that.
    fs::create_symlink("mål", scratch / "länk");
    Opened folder(scratch.path());
    const DiskResult<DiskHandle> taken = disk().createFile(folder.Handle, "finns", NewFile{0600});
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.Fault->Cause.Kind, FaultCauseKind::AlreadyExists);
    EXPECT_EQ(readWhole(scratch / "finns"), "gammal");
    const DiskResult<DiskHandle> linked = disk().createFile(folder.Handle, "länk", NewFile{0600});
    ASSERT_FALSE(linked.ok());
    EXPECT_EQ(linked.Fault->Cause.Kind, FaultCauseKind::AlreadyExists);
    EXPECT_FALSE(fs::exists(scratch / "mål"));
}

#if defined(__linux__)
// Gives the raw bytes for comparing, or "none" if they cannot be read. Two files without the
// attribute thus compare equal. A value over 4096 bytes does not fit and reads as "none" too.
std::string attribute(const fs::path& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t got = ::getxattr(path.c_str(), name, value.data(), value.size());
    return got < 0 ? std::string("none") : value.substr(0, static_cast<std::size_t>(got));
}

// Owner, group, mode, every extended attribute and exactly the old access list, nothing of
// the folder's default list beside it.
TEST(DiskPosix, CopyAttributesCarriesTheOldFilesOwnModeAndAccessList) {
    SKIP_UNLESS_ROOT();
    struct Case {
        const char* name;
        const char* oldList; // setfacl's entries for the old file, or ""
    };
    for (const Case& c : {Case{"with a list", "u:46102:r"}, Case{"without a list", ""}}) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        writeFile(scratch / "gammal", "g", 0640);
        // Owner 46101 and group 46102 differ, so a copy that mixed the two up would show.
        ASSERT_EQ(::chown((scratch / "gammal").c_str(), UserA, UserB), 0);
        if (*c.oldList != '\0' && run(std::string("setfacl -m ") + c.oldList + " '" +
                                      (scratch / "gammal").string() + "' 2>/dev/null") != 0)
            GTEST_SKIP() << "the file system takes no access lists";
        // The length is given as 3, without the string's closing NUL, and attribute() returns the
        // value the same way.
        ASSERT_EQ(::setxattr((scratch / "gammal").c_str(), "user.anteckning", "rad", 3, 0), 0);
        // The folder's default list would give the new file entries the old one lacks.
        ASSERT_EQ(run("setfacl -d -m u:" + std::to_string(UserC) + ":rw '" +
                      scratch.path().string() + "'"),
                  0);
        Opened folder(scratch.path());
        const DiskResult<DiskHandle> made = disk().createFile(folder.Handle, "ny", NewFile{});
        ASSERT_TRUE(made.ok());
        EXPECT_FALSE(disk().copyAttributes(folder.Handle, "gammal", made.Got));
        EXPECT_FALSE(disk().closeFile(made.Got));
        struct stat old {};
        struct stat now {};
        ASSERT_EQ(::stat((scratch / "gammal").c_str(), &old), 0);
        ASSERT_EQ(::stat((scratch / "ny").c_str(), &now), 0);
        EXPECT_EQ(now.st_uid, old.st_uid);
        EXPECT_EQ(now.st_gid, old.st_gid);
        EXPECT_EQ(now.st_mode & 07777, old.st_mode & 07777);
        EXPECT_EQ(attribute(scratch / "ny", "user.anteckning"), "rad");
        // In the case without a list both sides must read "none", so the entry for 46103 that the
        // folder's default gives to new files has to be gone.
        EXPECT_EQ(attribute(scratch / "ny", "system.posix_acl_access"),
                  attribute(scratch / "gammal", "system.posix_acl_access"));
    }
}

// A file its owner may write but not read still has its access list read, through a path
// handle, and carried over.
TEST(DiskPosix, CopyAttributesReadsTheListOfAFileTheUserMayNotRead) {
    SKIP_UNLESS_ROOT();
    Scratch scratch;
    const fs::path sub = scratch / "mapp";
    fs::create_directory(sub);
    ASSERT_EQ(::chown(sub.c_str(), UserA, UserA), 0);
    // 0200 lets the owner write but not read, so opening the file for reading fails for the
    // helper's user. The test itself runs as root and can still read both lists to compare them.
    writeFile(sub / "gammal", "g", 0200);
    ASSERT_EQ(::chown((sub / "gammal").c_str(), UserA, UserA), 0);
    if (run("setfacl -m u:" + std::to_string(UserC) + ":w '" + (sub / "gammal").string() +
            "' 2>/dev/null") != 0)
        GTEST_SKIP() << "the file system takes no access lists";
#if defined(O_PATH)
    EXPECT_EQ(answerAs(UserA, {"copy", sub.string(), "gammal", "ny"}), "ok");
    EXPECT_EQ(attribute(sub / "ny", "system.posix_acl_access"),
              attribute(sub / "gammal", "system.posix_acl_access"));
#else
    // Without path handles the list cannot be read, and the call says it was not kept.
    EXPECT_EQ(answerAs(UserA, {"copy", sub.string(), "gammal", "ny"}),
              std::to_string(kindNumber(FaultCauseKind::AccessListNotKept)));
#endif
}
#endif

// ---- Writing

TEST(DiskPosix, WritesAtOffsetsSyncsAndCloses) {
    Scratch scratch;
    Opened folder(scratch.path());
    const DiskResult<DiskHandle> made = disk().createFile(folder.Handle, "ny", NewFile{0600});
    ASSERT_TRUE(made.ok());
    EXPECT_FALSE(disk().writeAt(made.Got, 0, "hej värld"));
    // Counted in bytes of UTF-8: "hej " fills 0 to 3, "v" is at 4 and "ä" takes 5 and 6. "VÄ" is 3
    // bytes as well, so it covers exactly 4 to 6 and "rld" stays where it was.
    EXPECT_FALSE(disk().writeAt(made.Got, 4, "VÄ"));
    disk().startWriteBack(made.Got);
    EXPECT_FALSE(disk().syncFile(made.Got));
    EXPECT_FALSE(disk().closeFile(made.Got));
    EXPECT_EQ(readWhole(scratch / "ny"), "hej VÄrld");
    EXPECT_FALSE(disk().syncFolder(folder.Handle));
    // A closed descriptor is a fault, not a success.
    EXPECT_TRUE(disk().closeFile(made.Got));
    // No file is opened between the close and these calls, so the old number cannot have been
    // given to another file in the meantime.
    EXPECT_TRUE(disk().syncFile(made.Got));
}

// ---- Reading

struct ReadCase {
    const char* name;
    std::string bytes;
    // The most bytes that may come back. A file of exactly this length is read whole and not cut;
    // one byte more sets the cut.
    std::size_t bound;
    std::string expected;
    bool cut;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadFile : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadFile, ReadsWithinTheBound) {
    const ReadCase& c = GetParam();
    Scratch scratch;
    writeFile(scratch / "fil", c.bytes);
    Opened folder(scratch.path());
    std::string room;
    // 1048576 bytes, above every bound in the cases, so reading never needs a larger buffer. An
    // address that differs afterwards means that the room was not used.
    room.reserve(1 << 20);
    const char* const roomData = room.data();
    const DiskResult<Disk::Reading> read =
        disk().readFile(folder.Handle, "fil", c.bound, std::move(room));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.Got.Bytes, c.expected);
    EXPECT_EQ(read.Got.Cut, c.cut);
    // The size is that of the whole file even when the reading is cut: "OnePast" returns 5 bytes
    // but tells of 6.
    EXPECT_EQ(read.Got.Info.Size, c.bytes.size());
    EXPECT_EQ(read.Got.Bytes.data(), roomData) << "the room handed in was not the one read into";
}

INSTANTIATE_TEST_SUITE_P(DiskPosix, ReadFile,
                         testing::Values(ReadCase{"Empty", "", 10, "", false},
                                         ReadCase{"Short", "abc", 10, "abc", false},
                                         ReadCase{"ExactlyTheBound", "abcde", 5, "abcde", false},
                                         ReadCase{"OnePast", "abcdef", 5, "abcde", true},
                                         ReadCase{"Large", std::string(200000, 'x'), 300000,
                                                  std::string(200000, 'x'), false},
                                         ReadCase{"LargeCut", std::string(200000, 'x'), 70000,
                                                  std::string(70000, 'x'), true}),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                             return std::string(info.param.name);
                         });

// A file that tells no size (as under /proc) is read all the same.
TEST(DiskPosix, ReadsAFileThatTellsNoSize) {
    // Files under /proc show size 0 in stat though they have content, so a reader that trusted the
    // size would stop before the first byte.
    Opened proc("/proc/self");
    const DiskResult<Disk::Reading> read = disk().readFile(proc.Handle, "status", 1 << 20, {});
    ASSERT_TRUE(read.ok());
    EXPECT_NE(read.Got.Bytes.find("Pid:"), std::string::npos);
    EXPECT_FALSE(read.Got.Cut);
}

TEST(DiskPosix, ReadsOnlyRegularFilesNeverThroughALinkNorWaiting) {
    Scratch scratch;
    writeFile(scratch / "mål", "hemligt");
    fs::create_symlink("mål", scratch / "länk");
    fs::create_directory(scratch / "mapp");
    // Opening a pipe for reading normally waits for a writer. There is none here, so a readFile
    // that waited would hang the test rather than fail it.
    ASSERT_EQ(::mkfifo((scratch / "rör").c_str(), 0600), 0);
    Opened folder(scratch.path());
    Opened dev("/dev");
    struct Case {
        const char* name;
        // Each case brings its own folder, since "null" is a device in /dev and not something made
        // in the scratch folder.
        DiskHandle folder;
        FaultCauseKind expected;
    };
    for (const Case& c : {Case{"länk", folder.Handle, FaultCauseKind::IsLink},
                          Case{"mapp", folder.Handle, FaultCauseKind::FolderInTheWay},
                          Case{"rör", folder.Handle, FaultCauseKind::NotARegularFile},
                          Case{"null", dev.Handle, FaultCauseKind::NotARegularFile}}) {
        SCOPED_TRACE(c.name);
        const DiskResult<Disk::Reading> read = disk().readFile(c.folder, c.name, 100, {});
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.Fault->Cause.Kind, c.expected);
        // A refused read brings no bytes along, so none of the "hemligt" behind the link gets out.
        EXPECT_EQ(read.Got.Bytes, "");
    }
}

// ---- Names changing

TEST(DiskPosix, ReplacesAndRemovesInTheFolder) {
    Scratch scratch;
    writeFile(scratch / "ny", "ny");
    writeFile(scratch / "gammal", "gammal");
    Opened folder(scratch.path());
    // Opened before the replace, the handle keeps the old file's contents alive after its last
    // name is gone. The casts below hold because a disk handle here is a file descriptor.
    const DiskHandle held = disk().hold(folder.Handle, "gammal");
    ASSERT_NE(held, NoDiskHandle);
    EXPECT_FALSE(disk().replace(folder.Handle, "ny", "gammal"));
    EXPECT_EQ(readWhole(scratch / "gammal"), "ny");
    EXPECT_FALSE(fs::exists(scratch / "ny"));
    // The old file lives on, held, with its name gone.
    struct stat info {};
    ASSERT_EQ(::fstat(static_cast<int>(held), &info), 0);
    EXPECT_EQ(info.st_nlink, 0u);
    disk().closeLater({held});
    // closeLater may do its work after it returns, so this asks up to 200 times, 5 ms apart, or
    // about a second in all. fcntl answers -1 as soon as the descriptor is closed.
    for (int waited = 0; waited < 200 && ::fcntl(static_cast<int>(held), F_GETFD) != -1; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(::fcntl(static_cast<int>(held), F_GETFD), -1) << "closeLater left the handle open";

    EXPECT_FALSE(disk().remove(folder.Handle, "gammal"));
    EXPECT_FALSE(fs::exists(scratch / "gammal"));
    // "ny" went away with the first replace, so now the source is what is missing.
    const std::optional<DiskFault> again = disk().replace(folder.Handle, "ny", "gammal");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->Missing);

    struct Case {
        int error;
        bool passing;
    };
    // The kind is Other in every case, so the answer has to come from the error number alone.
    for (const Case& c : {Case{EBUSY, true}, Case{ETXTBSY, true}, Case{EAGAIN, true},
                          Case{EACCES, false}, Case{ENOENT, false}, Case{EIO, false}}) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(disk().passing(DiskFault{FaultCause{FaultCauseKind::Other, c.error}}), c.passing);
    }
}

// ---- The writers' lock

TEST(DiskPosix, TheLockKeepsOutASecondHolderAndGoesAtUnlock) {
    Scratch scratch;
    Opened folder(scratch.path());
    // Ordinary fcntl locks belong to the process and would be granted again to the same one. The
    // second try below can only be "taken" if the lock is tied to the opening of the file or is
    // tracked in some other way.
    const LockTry first = disk().tryLock(folder.Handle);
    ASSERT_EQ(lockWord(first), "held");
    struct stat info {};
    ASSERT_EQ(::lstat((scratch / LockName).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A second holder in the same process is kept out as another process would be.
    EXPECT_EQ(lockWord(disk().tryLock(folder.Handle)), "taken");
    disk().unlock(first.Lock);
    EXPECT_FALSE(fs::exists(scratch / LockName));
    const LockTry again = disk().tryLock(folder.Handle);
    EXPECT_EQ(lockWord(again), "held");
    disk().unlock(again.Lock);
}

// Whatever stands at the lock's name in its place is named truthfully, and left as it is.
TEST(DiskPosix, SomethingElseInTheLocksPlaceIsAFault) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below may capture nothing and work only from
        // the lock file's path.
        void (*plant)(const fs::path&);
        FaultCauseKind expected;
    };
    const Case cases[] = {
        {"folder", [](const fs::path& at) { fs::create_directory(at); },
         FaultCauseKind::FolderInTheWay},
        {"pipe", [](const fs::path& at) { ::mkfifo(at.c_str(), 0666); },
         FaultCauseKind::NotARegularFile},
        {"link", [](const fs::path& at) { fs::create_symlink("mål", at); },
         FaultCauseKind::LinkNotFollowed},
        {"link to a file",
         [](const fs::path& at) {
             writeFile(at.parent_path() / "mål", "x");
             fs::create_symlink("mål", at);
         },
         FaultCauseKind::LinkNotFollowed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        c.plant(scratch / LockName);
        Opened folder(scratch.path());
        const LockTry taken = disk().tryLock(folder.Handle);
        EXPECT_EQ(lockWord(taken), "fault " + std::to_string(kindNumber(c.expected)));
        // symlink_status looks at the link itself. Plain fs::exists would follow the dangling link
        // and report that nothing is there.
        EXPECT_TRUE(fs::exists(fs::symlink_status(scratch / LockName)));
        // Either "mål" was never made, or it still holds the "x" the case put there. A lock that
        // went through the link would have created it or changed it.
        EXPECT_FALSE(fs::exists(scratch / "mål") && readWhole(scratch / "mål") != "x");
    }
}

// A folder whose flags keep every name it gets gets no lock file: nothing could remove it.
TEST(DiskPosix, AnAppendOnlyFolderGetsNoLockFile) {
    Scratch scratch;
    const fs::path sub = scratch / "mapp";
    fs::create_directory(sub);
    if (run("chattr +a '" + sub.string() + "' 2>/dev/null") != 0)
        GTEST_SKIP() << "the file system or this user cannot set chattr flags";
    // The word is kept so that the flag can be taken off before anything is checked. Scratch could
    // not remove the folder otherwise.
    std::string word;
    {
        Opened folder(sub);
        const LockTry taken = disk().tryLock(folder.Handle);
        word = lockWord(taken);
        disk().unlock(taken.Lock);
    }
    const bool left = fs::exists(fs::symlink_status(sub / LockName));
    run("chattr -a '" + sub.string() + "'");
    EXPECT_EQ(word, "none");
    EXPECT_FALSE(left);
}

// The kernel drops a dead holder's lock: nothing is left to wait for.
TEST(DiskPosix, ADeadHoldersLockIsDropped) {
    Scratch scratch;
    // The child reports through this pipe once it has tried for the lock, so the parent's own try
    // cannot come first.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        // Opened after the fork, so the child has a handle of its own. Killed in pause(), it runs
        // neither unlock nor a destructor, which is why its lock file is still there afterwards.
        Opened folder(scratch.path());
        const LockTry taken = disk().tryLock(folder.Handle);
        const char word = taken.Lock != NoDiskHandle ? 'h' : 'n';
        if (::write(ready[1], &word, 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char word = 0;
    ASSERT_EQ(::read(ready[0], &word, 1), 1);
    ASSERT_EQ(word, 'h');
    Opened folder(scratch.path());
    EXPECT_EQ(lockWord(disk().tryLock(folder.Handle)), "taken");
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(fs::exists(scratch / LockName)) << "a killed holder leaves its file";
    // The waitpid just before matters: once the holder has been reaped its descriptors are closed,
    // so this try cannot meet a lock that is still being dropped.
    const LockTry after = disk().tryLock(folder.Handle);
    EXPECT_EQ(lockWord(after), "held");
    disk().unlock(after.Lock);
    ::close(ready[0]);
    ::close(ready[1]);
}

// Holders that take and leave the lock as fast as they can, each removing its file at unlock:
// never two hold it at once, though a waiter may open a file its holder removes meanwhile.
TEST(DiskPosix, TheLockKeepsHoldersApartWhileItsFileComesAndGoes) {
    Scratch scratch;
    constexpr int Holders = 4;
    constexpr int Rounds = 150;
    std::vector<pid_t> holders;
    for (int i = 0; i < Holders; ++i) {
        const pid_t holder = ::fork();
        if (holder == 0) {
            Opened folder(scratch.path());
            int overlaps = 0;
            // A round counts only when the lock was had, so each of the 4 holders gets through its
            // 150 turns however often it is kept out.
            for (int round = 0; round < Rounds;) {
                const LockTry taken = disk().tryLock(folder.Handle);
                if (taken.Fault)
                    ::_exit(100);
                if (taken.Lock == NoDiskHandle)
                    continue;
                // O_EXCL makes the marker file fail if another holder's marker is there, which is
                // how two holders inside at once are noticed.
                const int inside =
                    ::open((scratch / "inne").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                if (inside < 0)
                    ++overlaps;
                else
                    ::close(inside);
                // Staying inside a little gives the others time to try while the lock is held.
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                // Only the holder that made the marker takes it away, and it does so before
                // unlock. After unlock, the next holder could meet the old marker and count an
                // overlap that never was.
                if (inside >= 0)
                    ::unlink((scratch / "inne").c_str());
                disk().unlock(taken.Lock);
                ++round;
            }
            ::_exit(std::min(overlaps, 99));
        }
        // The children leave through _exit, with overlaps cut to 99. An exit status has 8 bits, so
        // 256 overlaps would otherwise read as 0, and 100 is kept for a fault.
        holders.push_back(holder);
    }
    for (const pid_t holder : holders) {
        int status = 0;
        ASSERT_EQ(::waitpid(holder, &status, 0), holder);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "holders inside at once (100: a fault)";
    }
    EXPECT_FALSE(fs::exists(scratch / LockName));
}

// Only a user who may write the folder can hold up another's save there.
struct LockUsersCase {
    const char* name;
    // Applied to a folder owned by 46101 with group 46101. UserB therefore falls under the group's
    // bits and UserC under those for others.
    mode_t folderMode;
    uid_t holder;
    uid_t trier;
    const char* expected;
};

void PrintTo(const LockUsersCase& c, std::ostream* os) { *os << c.name; }

class LockUsers : public testing::TestWithParam<LockUsersCase> {};

TEST_P(LockUsers, OnlyThoseWhoMayWriteTheFolderHoldIt) {
    SKIP_UNLESS_ROOT();
    const LockUsersCase& c = GetParam();
    Scratch scratch;
    const fs::path folder = scratch / "mapp";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), UserA, UserA), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    Helper holder(asUser(c.holder, {"hold", folder.string()}));
    // line() waits for the word, so the lock is surely held before the second user tries. The
    // holder keeps it until finish() closes its stdin.
    ASSERT_EQ(holder.line(), "held");
    EXPECT_EQ(answerAs(c.trier, {"lock", folder.string()}), c.expected);
    holder.finish();
    EXPECT_FALSE(fs::exists(folder / LockName));
}

INSTANTIATE_TEST_SUITE_P(
    DiskPosix, LockUsers,
    testing::Values(LockUsersCase{"OwnerAgainstReader", 0755, UserA, UserC, "none"},
                    LockUsersCase{"OwnerAgainstOwner", 0755, UserA, UserA, "taken"},
                    LockUsersCase{"OwnerAgainstGroupWriter", 0775, UserA, UserB, "taken"},
                    LockUsersCase{"GroupWriterAgainstOwner", 0775, UserB, UserA, "taken"},
                    LockUsersCase{"OwnerAgainstGroupReader", 0755, UserA, UserB, "none"},
                    LockUsersCase{"OwnerAgainstOtherInGroupFolder", 0775, UserA, UserC, "none"},
                    LockUsersCase{"OtherAgainstOtherInOpenFolder", 01777, UserC, UserB, "taken"}),
    [](const testing::TestParamInfo<LockUsersCase>& info) { return std::string(info.param.name); });

// A lock file a killed holder left writable by everyone, from when the folder was open to
// all, lets nobody who may no longer write the folder hold it.
TEST(DiskPosix, ALeftoverLockFileGivesNoLockToAReader) {
    SKIP_UNLESS_ROOT();
    Scratch scratch;
    const fs::path folder = scratch / "mapp";
    fs::create_directory(folder);
    // Made by root with 0666 and then handed to 46101, so UserC could open the file itself for
    // writing. Only the folder's 0755 stands in the way.
    writeFile(folder / LockName, "", 0666);
    ASSERT_EQ(::chown((folder / LockName).c_str(), UserA, UserA), 0);
    ASSERT_EQ(::chown(folder.c_str(), UserA, UserA), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(answerAs(UserC, {"lock", folder.string()}), "none");
    EXPECT_EQ(answerAs(UserA, {"lock", folder.string()}), "held");
}

// A lock file someone who may only read the folder could open (its mode, or its owner) is
// no way to hold up those who may write it: the writer puts a fresh one in its place.
struct UntrustedLockCase {
    const char* name;
    uid_t owner;
    mode_t mode;
    // The word the reader's "readlock" call prints. "failed" is expected for 0600 owned by the
    // folder's owner, since the reader cannot even open that one.
    const char* readerGets;
};

void PrintTo(const UntrustedLockCase& c, std::ostream* os) { *os << c.name; }

class UntrustedLock : public testing::TestWithParam<UntrustedLockCase> {};

TEST_P(UntrustedLock, ReadersLockDoesNotHoldUpTheWriter) {
    SKIP_UNLESS_ROOT();
    const UntrustedLockCase& c = GetParam();
    Scratch scratch;
    const fs::path folder = scratch / "mapp";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), UserA, UserA), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    writeFile(folder / LockName, "", c.mode);
    ASSERT_EQ(::chown((folder / LockName).c_str(), c.owner, c.owner), 0);
    Helper reader(asUser(UserC, {"readlock", folder.string()}));
    EXPECT_EQ(reader.line(), c.readerGets);
    // The reader is still waiting on its stdin here and so still has its lock, where it got one.
    // The writer must be given the lock all the same, not told "taken".
    EXPECT_EQ(answerAs(UserA, {"lock", folder.string()}), "held");
    reader.finish();
    EXPECT_EQ(test::namesOf(folder), std::set<std::string>{}) << "a lock file was left";
}

INSTANTIATE_TEST_SUITE_P(DiskPosix, UntrustedLock,
                         testing::Values(UntrustedLockCase{"ReadableByAll", UserA, 0644, "held"},
                                         UntrustedLockCase{"WritableByAll", UserA, 0666, "held"},
                                         UntrustedLockCase{"TheReadersOwn", UserC, 0600, "held"},
                                         UntrustedLockCase{"AsASaveLeavesIt", UserA, 0600,
                                                           "failed"}),
                         [](const testing::TestParamInfo<UntrustedLockCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Who acts

TEST(DiskPosix, SelfNamesThisProcessAndItsBoot) {
    const WriterId me = disk().self();
    EXPECT_EQ(me.User, std::to_string(::geteuid()));
    EXPECT_EQ(me.Process, static_cast<std::uint64_t>(::getpid()));
    // 0 stands for an unknown start in the cases of stateOf, so a writer naming itself must give
    // something else.
    EXPECT_NE(me.Started, 0u);
    std::array<char, 256> host{};
    // One byte is held back, so the zero-filled array still ends in NUL if the host name is cut.
    ASSERT_EQ(::gethostname(host.data(), host.size() - 1), 0);
    EXPECT_EQ(me.Machine.substr(0, std::strlen(host.data())), host.data());
    // The machine id tells this machine from another of the same host name.
    std::string machineId = readWhole("/etc/machine-id");
    // Without a newline find gives npos, and substr then keeps the whole text. The check below is
    // left out where the file is missing or empty.
    machineId = machineId.substr(0, machineId.find('\n'));
    if (!machineId.empty()) {
        EXPECT_NE(me.Machine.find(" " + machineId + "/"), std::string::npos) << me.Machine;
    }
    EXPECT_EQ(disk().privileged(), ::geteuid() == 0);
    // A forked child is a writer of its own.
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // self() has already answered in the parent, so an answer remembered across the fork would
        // name the parent's process here.
        const WriterId its = disk().self();
        const char ok = its.Process == static_cast<std::uint64_t>(::getpid()) && its.Started != 0 &&
                                its.Machine == me.Machine
                            ? 'y'
                            : 'n';
        if (::write(answer[1], &ok, 1) != 1)
            ::_exit(1);
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(answer[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    ::waitpid(child, nullptr, 0);
    ::close(answer[0]);
    ::close(answer[1]);
}

TEST(DiskPosix, StateOfTellsRunningGoneAndUnknown) {
    const WriterId me = disk().self();
    const pid_t child = ::fork();
    // The child ends at once and is reaped, so its number no longer names even a zombie when
    // stateOf is asked about it.
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // Another process still at work, as it names itself: its start as it reads it must be the
    // one the others read for it.
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t working = ::fork();
    if (working == 0) {
        const WriterId its = disk().self();
        // The child sends its own view of its process and start as 16 bytes in one write, and then
        // stays alive so that the parent can ask about it.
        const std::uint64_t fields[] = {its.Process, its.Started};
        if (::write(channel[1], fields, sizeof fields) != sizeof fields)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    std::uint64_t fields[2] = {};
    const bool told = ::read(channel[0], fields, sizeof fields) == sizeof fields;
    // Asked while the child still waits in pause(). The child is then killed and reaped before any
    // assertion, so a failure leaves no process behind.
    const WriterState workingState =
        disk().stateOf(WriterId{me.User, me.Machine, fields[0], fields[1]});
    ::kill(working, SIGKILL);
    ::waitpid(working, nullptr, 0);
    ::close(channel[0]);
    ::close(channel[1]);
    ASSERT_TRUE(told);
    EXPECT_EQ(workingState, WriterState::Running) << "a writer at work taken for gone";
    // The machine reads as host name, a space and the machine id, then a slash and the boot.
    // "dator ab/7" gives host "dator ab" and hostOnly "dator"; without an id, "dator/7" gives
    // "dator" for both.
    const std::string host = me.Machine.substr(0, me.Machine.find('/'));
    const std::string hostOnly = host.substr(0, host.find(' '));
    struct Case {
        const char* name;
        WriterId writer;
        WriterState expected;
    };
    // A changed start means the number has passed to another process, and another boot means none
    // of the old ones is left. To kill(), 0 means the caller's own group, which would seem alive,
    // and 1 << 40 cut to 32 bits would also become 0.
    const Case cases[] = {
        {"itself", me, WriterState::Running},
        {"a running process of unknown start", WriterId{me.User, me.Machine, me.Process, 0},
         WriterState::Running},
        {"another start", WriterId{me.User, me.Machine, me.Process, me.Started + 1},
         WriterState::Gone},
        {"a process that ended",
         WriterId{me.User, me.Machine, static_cast<std::uint64_t>(child), 1}, WriterState::Gone},
        {"process 0", WriterId{me.User, me.Machine, 0, 0}, WriterState::Gone},
        {"beyond any pid", WriterId{me.User, me.Machine, std::uint64_t{1} << 40, 0},
         WriterState::Gone},
        {"an earlier boot", WriterId{me.User, host + "/another-boot", me.Process, me.Started},
         WriterState::Gone},
        {"another machine", WriterId{me.User, "annan-dator/x", me.Process, me.Started},
         WriterState::Unknown},
        {"another machine of the same host name",
         WriterId{me.User, hostOnly + " 0123456789abcdef/x", me.Process, me.Started},
         WriterState::Unknown},
        // A machine of this host name that has no machine id is another machine, where this
        // one has one (as a Debian system has, in /etc/machine-id).
        {"the host name alone", WriterId{me.User, hostOnly + "/x", me.Process, me.Started},
         host != hostOnly ? WriterState::Unknown : WriterState::Gone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(disk().stateOf(c.writer), c.expected);
    }
}

// Another user's process cannot be signalled, which says nothing about whether it runs.
TEST(DiskPosix, AnotherUsersRunningWriterIsRunning) {
    SKIP_UNLESS_ROOT();
    const WriterId me = disk().self();
    // The machine may contain a space, but it travels as one argv word with no shell in between,
    // so it needs no quoting.
    EXPECT_EQ(answerAs(UserC, {"state", std::to_string(me.Process), std::to_string(me.Started),
                               me.Machine}),
              "running");
    EXPECT_EQ(answerAs(UserC, {"state", std::to_string(me.Process), std::to_string(me.Started + 1),
                               me.Machine}),
              "gone");
}

TEST(DiskPosix, NamesUsersByTheirLogin) {
    struct Case {
        UserId user;
        std::string expected;
    };
    // A number without an account comes back as it is, and so does text that is no number at all,
    // the empty string included.
    for (const Case& c : {Case{"0", "root"}, Case{std::to_string(UserC), std::to_string(UserC)},
                          Case{"S-1-5-18", "S-1-5-18"}, Case{"", ""}}) {
        SCOPED_TRACE(c.user);
        EXPECT_EQ(disk().userName(c.user), c.expected);
    }
}

TEST(DiskPosix, KeepsTimeSteadily) {
    const auto start = disk().now();
    disk().pause(std::chrono::milliseconds(20));
    // Only the lower bound is checked, since a busy machine may well take longer to wake up.
    EXPECT_GE(disk().now() - start, std::chrono::milliseconds(20));
}

// ---- The helper: one call as the user it runs as, its answer on stdout.

int helper(int argc, char** argv) {
    // argv[1] is the --disk-helper mark, so the call's name comes second and its arguments start
    // at argv[3].
    const std::string call = argc > 2 ? argv[2] : "";
    // stdout is a pipe here and fully buffered. Without the flush a "hold" would wait on its stdin
    // with its answer still in the buffer, and the test would wait for that answer.
    auto say = [](const std::string& word) {
        std::printf("%s\n", word.c_str());
        std::fflush(stdout);
    };
    if (call == "ping") {
        say("pong");
        return 0;
    }
    // Six words: program, mark, call, process, start and machine. The machine comes last on the
    // command line but before the two numbers in WriterId.
    if (call == "state" && argc == 6) {
        const WriterId writer{"", argv[5], std::stoull(argv[3]), std::stoull(argv[4])};
        const WriterState state = disk().stateOf(writer);
        say(state == WriterState::Running ? "running"
            : state == WriterState::Gone  ? "gone"
                                          : "unknown");
        return 0;
    }
    if (argc < 4)
        return 2;
    const DiskResult<OpenFolder> opened = disk().openFolder(argv[3]);
    // The test reads the answer and not the exit status, so a folder that cannot be opened is
    // reported as a word and the helper still ends with 0.
    if (!opened.ok()) {
        say("fault " + std::to_string(kindNumber(opened.Fault->Cause.Kind)));
        return 0;
    }
    const DiskHandle folder = opened.Got.Handle;
    if (call == "open") {
        say(opened.Got.Readable ? "readable" : "path");
    } else if (call == "lock" || call == "hold") {
        const LockTry taken = disk().tryLock(folder);
        say(lockWord(taken));
        if (call == "hold") {
            char c = 0;
            // Waits for the end of input, which comes when the test's finish() closes its end.
            // Only then is the lock let go below.
            while (::read(0, &c, 1) > 0) {
            }
        }
        if (taken.Lock != NoDiskHandle)
            disk().unlock(taken.Lock);
    } else if (call == "readlock") {
        // What anyone who can open the lock file for reading can do, bypassing the disk.
        const int file = ::openat(folder, LockName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // Zeroed, so start and length are both 0, which for fcntl means the whole file however
        // long it grows. A read lock needs no more than a descriptor open for reading.
        struct flock whole {};
        whole.l_type = F_RDLCK;
        whole.l_whence = SEEK_SET;
        // F_SETLK does not wait, so a lock that cannot be had answers "failed" at once. The lock
        // then lasts until this process ends.
        say(file >= 0 && ::fcntl(file, F_SETLK, &whole) == 0 ? "held" : "failed");
        char c = 0;
        while (::read(0, &c, 1) > 0) {
        }
    } else if (call == "copy" && argc == 6) {
        const DiskResult<DiskHandle> made = disk().createFile(folder, argv[5], NewFile{0600});
        // The first fault is the one reported: when the file could not be made, the copy is not
        // tried. The new file is closed whether or not the copy worked.
        std::optional<DiskFault> fault = made.Fault;
        if (!fault)
            fault = disk().copyAttributes(folder, argv[4], made.Got);
        if (made.ok())
            (void)disk().closeFile(made.Got);
        say(fault ? std::to_string(kindNumber(fault->Cause.Kind)) : "ok");
    } else if (call == "mayreplace" && argc == 5) {
        const std::optional<DiskFault> fault = disk().mayReplace(folder, argv[4], true);
        say(fault ? std::to_string(kindNumber(fault->Cause.Kind)) : "ok");
    } else {
        // An unknown call or a wrong number of arguments prints nothing, so the test gets an empty
        // word that matches no expected answer.
        return 2;
    }
    disk().close(folder);
    return 0;
}

} // namespace
} // namespace quorbel

int main(int argc, char** argv) {
    // Looked at before GoogleTest starts, so a helper runs no tests and nothing but its answer
    // reaches the stdout that the parent reads.
    if (argc > 1 && std::strcmp(argv[1], "--disk-helper") == 0)
        return quorbel::helper(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
