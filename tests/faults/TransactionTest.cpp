// The save as a small transaction, watched from outside the program: the save probe does one
// user action under the syscall shim, which logs every file call with the file it touches,
// kills the probe at any one of them, or makes one fail. The log holds the save to its order:
// the commit record before any temporary file, every temporary file on the disk before the
// record's closing line, the record and the folder on the disk before the first rename, the
// renames on the disk before the record goes. The kills and failures show what the user finds
// afterwards: the old set or the new one, each file whole, and once the next action has run,
// the whole set of one run, graded as it was handed in.
#include "RealFaults.h"
#include "TestFolder.h"
#include "checking/DuplicateCheck.h"
#include "checking/Grading.h"
#include "model/NumberText.h"
#include "saving/CommitRecord.h"
#include "saving/FileSet.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using test::namesIn;
using test::readBytes;
using test::Target;
using test::TestFolder;

// The probe saves on this day, so that its files' names are known.
constexpr Date ProbeDay{2026, 12, 22};
const std::string RowsName = test::fileName(Target::RowsFile, ProbeDay);
const std::string SubmissionName = test::fileName(Target::SubmissionFile, ProbeDay);
const std::string ReportName = test::fileName(Target::RunReport, ProbeDay);
const std::string GradingName = test::fileName(Target::GradingFile, ProbeDay);
// The set in the order the save names its files.
const std::array<std::string, 3> SetNames{RowsName, SubmissionName, ReportName};
const std::string RecordName(CommitRecordName);

constexpr std::string_view CorrectRow = "1X21X21X21X21";

// ---- The probe, with and without the shim

struct Shim {
    fs::path Log;       // none when empty
    std::string KillAt; // as QUORBEL_SHIM_KILL_AT takes it; none when empty
    std::string Fail;   // as QUORBEL_SHIM_FAIL takes it; none when empty
};

struct ProbeEnd {
    bool Killed = false; // by SIGKILL
    int ExitCode = -1;
    std::string Output;
};

// Runs the probe on folder with the action's words, under the shim when one is given. The
// probe gets this process's environment without any shim settings of its own.
ProbeEnd runProbe(const fs::path& folder, const std::vector<std::string>& action,
                  const Shim* shim = nullptr) {
    std::vector<std::string> arguments{QUORBEL_SAVE_PROBE, folder.string()};
    arguments.insert(arguments.end(), action.begin(), action.end());
    std::vector<std::string> environment;
    std::string asanOptions;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        if (text.starts_with("ASAN_OPTIONS="))
            asanOptions = text.substr(13);
        else if (!text.starts_with("LD_PRELOAD=") && !text.starts_with("QUORBEL_SHIM_"))
            environment.emplace_back(text);
    }
    if (shim != nullptr) {
        environment.emplace_back("LD_PRELOAD=" QUORBEL_SYSCALL_SHIM);
        // Under the sanitizers the shim comes before their runtime, which is no harm: the shim
        // allocates nothing and is not instrumented.
        asanOptions += (asanOptions.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
        if (!shim->Log.empty())
            environment.push_back("QUORBEL_SHIM_LOG=" + shim->Log.string());
        if (!shim->KillAt.empty())
            environment.push_back("QUORBEL_SHIM_KILL_AT=" + shim->KillAt);
        if (!shim->Fail.empty())
            environment.push_back("QUORBEL_SHIM_FAIL=" + shim->Fail);
    }
    if (!asanOptions.empty())
        environment.push_back("ASAN_OPTIONS=" + asanOptions);
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> list;
        for (std::string& text : texts)
            list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    };
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);

    ProbeEnd end;
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe: " << errno;
        return end;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        ADD_FAILURE() << "the probe did not start: " << spawned;
        return end;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(output[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        end.Output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    end.Killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    end.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!end.Output.empty() && end.Output.back() == '\n')
        end.Output.pop_back();
    return end;
}

// ---- The shim's log

struct LoggedCall {
    long Step = 0;
    std::string Name;
    std::map<std::string, std::string> Fields; // names already relative to the working folder
    long long Result = 0;
    bool Killed = false; // the line the shim wrote just before it killed the probe

    const std::string& field(const std::string& key) const {
        static const std::string None;
        const auto found = Fields.find(key);
        return found == Fields.end() ? None : found->second;
    }
    // The file a call works on: its descriptor's name or its path.
    const std::string& file() const { return Fields.contains("fd") ? field("fd") : field("path"); }
};

// A whole number as the shim writes it, read the same under every locale.
long long numberIn(std::string_view text) {
    long long number = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
    EXPECT_TRUE(failure == std::errc{} && end == text.data() + text.size()) << text;
    return number;
}

std::string unescaped(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned value = 0;
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16).ptr ==
                text.data() + i + 4) {
            bytes += static_cast<char>(value);
            i += 3;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// A name as the working folder sees it: "." for the folder itself.
std::string inFolder(std::string name, const fs::path& folder) {
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    const std::string prefix = folder.string();
    if (name == prefix)
        return ".";
    if (name.starts_with(prefix + "/"))
        return name.substr(prefix.size() + 1);
    return name;
}

std::vector<LoggedCall> readLog(const fs::path& log, const fs::path& folder) {
    std::vector<LoggedCall> calls;
    const std::string text = readBytes(log);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        LoggedCall call;
        std::string_view line(text.data() + start, end - start);
        while (!line.empty()) {
            const std::size_t blank = line.find(' ');
            const std::string_view word = line.substr(0, blank);
            line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
            const std::size_t equals = word.find('=');
            const std::string key(word.substr(0, equals));
            std::string value = unescaped(word.substr(equals + 1));
            if (key == "step")
                call.Step = static_cast<long>(numberIn(value));
            else if (key == "call")
                call.Name = value;
            else if (key == "ret")
                call.Result = value == "-" ? 0 : numberIn(value);
            else if (key == "kill")
                call.Killed = true;
            else if (key == "path" || key == "to" || key == "fd")
                call.Fields[key] = inFolder(value, folder);
            else
                call.Fields[key] = value;
        }
        calls.push_back(std::move(call));
        start = end + 1;
    }
    return calls;
}

// The target a temporary file's name is made for.
std::optional<std::string> targetOfTemporary(std::string_view name) {
    const std::optional<TemporaryNaming> naming = readTemporaryName(name);
    if (!naming)
        return std::nullopt;
    return naming->Target;
}

// The folder a name lies in, as the working folder sees it, and its own name there.
std::string folderOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : name.substr(0, slash);
}
std::string baseOf(const std::string& name) { return name.substr(name.rfind('/') + 1); }
std::string joined(const std::string& folder, const std::string& base) {
    return folder == "." ? base : folder + "/" + base;
}

// The target of a temporary file, in the temporary file's folder.
std::optional<std::string> targetOfTemporaryAt(const std::string& name) {
    const std::optional<std::string> target = targetOfTemporary(baseOf(name));
    if (!target)
        return std::nullopt;
    return joined(folderOf(name), *target);
}

// A call as it would be in any run: a temporary file's process and counter left out.
std::string shapeOf(const LoggedCall& call) {
    auto general = [](const std::string& name) {
        const std::optional<std::string> target = targetOfTemporary(baseOf(name));
        return target ? joined(folderOf(name), "." + baseOf(*target) + ".*.tmp") : name;
    };
    std::string shape = call.Name + " " + general(call.file());
    if (call.Fields.contains("to"))
        shape += " -> " + general(call.field("to"));
    return shape;
}

// Whether a commit record's bytes end in their closing line: "klar " and the 64-bit FNV-1a
// checksum of all before it in 16 lowercase hexadecimal digits, on a line of its own.
bool hasClosingLine(std::string_view record) {
    constexpr std::string_view Word = "klar ";
    constexpr std::size_t LineSize = Word.size() + 16 + 1;
    if (record.size() < LineSize || record.back() != '\n')
        return false;
    const std::string_view line = record.substr(record.size() - LineSize);
    const std::string_view before = record.substr(0, record.size() - LineSize);
    if (!line.starts_with(Word) || (!before.empty() && before.back() != '\n'))
        return false;
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : before) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    constexpr std::string_view Digits = "0123456789abcdef";
    std::string text(16, '0');
    for (std::size_t i = 16; i-- > 0; hash >>= 4)
        text[i] = Digits[hash & 0xF];
    return line.substr(Word.size(), 16) == text;
}

// ---- The save's steps, as the log shows them

struct Temporary {
    std::string Target;
    long Created = 0;
    bool ListedBefore = false; // the record named it when it was created
    long LastWrite = 0;
    std::size_t Written = 0;
    long Synced = 0; // the first fsync after its last write
    long Closed = 0;
    long Renamed = 0;
};

struct SaveSteps {
    long Calls = 0;
    long RecordCreated = 0;
    long FirstRecordWrite = 0;
    bool FirstWriteClosed = false;      // the record's first write already held its closing line
    long ClosingLine = 0;               // the write that gave the record its closing line
    long RecordSynced = 0;              // its first fsync after that
    long FolderSyncedBeforeRenames = 0; // the last before the first rename
    long FirstRename = 0;
    long LastRename = 0;
    long FolderSyncedAfterRenames = 0; // the first after the last rename, before the record goes
    long RecordRemoved = 0;
    std::map<std::string, Temporary> Temporaries; // by name
    std::map<std::string, long> Renamed;          // target to the step of its rename
    // The steps of the working folder are above; these are every folder of the set's.
    std::map<std::string, std::vector<long>> FolderSyncs;
    std::vector<std::string> Broken; // the rules of the transaction the log breaks
};

// alone: one file in the working folder, saved without a commit record.
SaveSteps followSave(const std::vector<LoggedCall>& log,
                     const std::map<std::string, std::size_t>& targets, bool alone = false) {
    SaveSteps steps;
    steps.Calls = static_cast<long>(log.size());
    std::string record;
    std::map<std::string, std::size_t> positions; // where a plain write lands, by file
    std::set<std::string> folders{"."}; // the record's, whichever folders the targets lie in
    for (const auto& [target, size] : targets)
        folders.insert(folderOf(target));
    for (const LoggedCall& call : log) {
        if (call.Result < 0 || call.Killed)
            continue;
        const std::string& file = call.file();
        const std::optional<std::string> target = targetOfTemporaryAt(file);
        const bool isTemporary = target && targets.contains(*target);
        if (call.Name == "openat" || call.Name == "open") {
            positions[file] = 0;
            if (call.field("flags").find("O_CREAT") == std::string::npos)
                continue;
            if (file == RecordName && steps.RecordCreated == 0) {
                steps.RecordCreated = call.Step;
                record.clear();
            } else if (isTemporary) {
                Temporary& temporary = steps.Temporaries[file];
                temporary.Target = *target;
                temporary.Created = call.Step;
                temporary.ListedBefore =
                    record.find(":" + baseOf(file) + "\n") != std::string::npos &&
                    !hasClosingLine(record);
            }
        } else if (call.Name == "write" || call.Name == "pwrite" || call.Name == "writev") {
            const auto length = static_cast<std::size_t>(call.Result);
            std::size_t& position = positions[file];
            const std::size_t at = call.Name == "pwrite"
                                       ? static_cast<std::size_t>(numberIn(call.field("off")))
                                       : position;
            if (call.Name != "pwrite")
                position += length;
            if (file == RecordName) {
                const std::string bytes = call.field("data").substr(0, length);
                if (record.size() < at + bytes.size())
                    record.resize(at + bytes.size(), '\0');
                record.replace(at, bytes.size(), bytes);
                if (steps.FirstRecordWrite == 0) {
                    steps.FirstRecordWrite = call.Step;
                    steps.FirstWriteClosed = hasClosingLine(record);
                }
                if (steps.ClosingLine == 0 && hasClosingLine(record))
                    steps.ClosingLine = call.Step;
            } else if (isTemporary) {
                Temporary& temporary = steps.Temporaries[file];
                temporary.Written += length;
                temporary.LastWrite = call.Step;
            }
        } else if (call.Name == "ftruncate" && file == RecordName) {
            record.resize(static_cast<std::size_t>(numberIn(call.field("len"))), '\0');
        } else if (call.Name == "fsync" || call.Name == "fdatasync") {
            if (folders.contains(file))
                steps.FolderSyncs[file].push_back(call.Step);
            else if (file == RecordName && steps.ClosingLine != 0 && steps.RecordSynced == 0)
                steps.RecordSynced = call.Step;
            else if (isTemporary &&
                     steps.Temporaries[file].Synced <= steps.Temporaries[file].LastWrite)
                steps.Temporaries[file].Synced = call.Step;
        } else if (call.Name == "close" && isTemporary) {
            steps.Temporaries[file].Closed = call.Step;
        } else if (call.Name.starts_with("rename") && isTemporary && call.field("to") == *target) {
            steps.Temporaries[file].Renamed = call.Step;
            steps.Renamed[*target] = call.Step;
            if (steps.FirstRename == 0)
                steps.FirstRename = call.Step;
            steps.LastRename = call.Step;
        } else if (call.Name == "unlinkat" && file == RecordName && steps.RecordRemoved == 0) {
            steps.RecordRemoved = call.Step;
        }
    }

    auto broken = [&steps](bool kept, const std::string& rule) {
        if (!kept)
            steps.Broken.push_back(rule);
    };
    const long never = steps.Calls + 1;
    auto orNever = [never](long step) { return step == 0 ? never : step; };
    long firstCreated = never;
    for (const auto& [name, temporary] : steps.Temporaries)
        firstCreated = std::min(firstCreated, temporary.Created);
    // The last sync of a folder before step, and its first one between two steps.
    auto lastSync = [&steps](const std::string& folder, long before) {
        long found = 0;
        for (const long sync : steps.FolderSyncs[folder])
            found = sync < before ? sync : found;
        return found;
    };
    auto firstSync = [&steps](const std::string& folder, long after, long before) {
        for (const long sync : steps.FolderSyncs[folder]) {
            if (sync > after && sync < before)
                return sync;
        }
        return 0L;
    };
    steps.FolderSyncedBeforeRenames = lastSync(".", orNever(steps.FirstRename));
    steps.FolderSyncedAfterRenames = firstSync(".", steps.LastRename, orNever(steps.RecordRemoved));

    for (const auto& [target, size] : targets) {
        const auto count = std::count_if(
            steps.Temporaries.begin(), steps.Temporaries.end(), [&](const auto& entry) {
                return entry.second.Target == target && entry.second.Renamed != 0;
            });
        broken(count == 1, "one temporary file is renamed over " + target);
    }
    for (const auto& [name, temporary] : steps.Temporaries) {
        broken(temporary.Written == targets.at(temporary.Target),
               name + " gets all " + std::to_string(targets.at(temporary.Target)) + " bytes of " +
                   temporary.Target + " (it got " + std::to_string(temporary.Written) + ")");
        broken(temporary.Synced > temporary.LastWrite && temporary.Closed > temporary.Synced &&
                   temporary.Closed < orNever(steps.FirstRename),
               name + " is written, synced and closed before the first rename");
    }

    // A file saved alone in the working folder commits with its one rename.
    if (alone) {
        broken(steps.RecordCreated == 0, "a file saved alone makes no commit record");
        broken(firstSync(".", steps.LastRename, never) != 0,
               "the working folder is synced after the rename");
        return steps;
    }

    broken(steps.RecordCreated != 0 && steps.RecordCreated < firstCreated,
           "the commit record is created before the first temporary file");
    broken(steps.FirstRecordWrite != 0 && steps.FirstRecordWrite < firstCreated &&
               !steps.FirstWriteClosed,
           "the record is written without its closing line before the first temporary file");
    broken(steps.ClosingLine != 0, "the record gets its closing line");
    for (const auto& [name, temporary] : steps.Temporaries) {
        broken(temporary.ListedBefore, "the record names " + name + " before it is created");
        broken(temporary.Closed < orNever(steps.ClosingLine),
               name + " is synced and closed before the record's closing line");
    }
    broken(steps.RecordSynced != 0 && steps.RecordSynced < orNever(steps.FirstRename),
           "the record is synced after its closing line, before the first rename");
    broken(steps.FirstRename > orNever(steps.ClosingLine),
           "no target is replaced before the record's closing line");
    for (const std::string& folder : folders) {
        long lastCreated = folder == "." ? steps.RecordCreated : 0;
        for (const auto& [name, temporary] : steps.Temporaries)
            lastCreated =
                folderOf(name) == folder ? std::max(lastCreated, temporary.Created) : lastCreated;
        const std::string called = folder == "." ? "the working folder" : "the folder " + folder;
        broken(lastSync(folder, orNever(steps.FirstRename)) > lastCreated,
               called + " is synced after the record and every temporary file in it are " +
                   "created, before the first rename");
        broken(firstSync(folder, steps.LastRename, orNever(steps.RecordRemoved)) != 0,
               called + " is synced after the last rename, before the record is removed");
    }
    broken(steps.RecordRemoved > steps.LastRename, "the record is removed after the renames");
    return steps;
}

std::string brokenRules(const SaveSteps& steps) {
    std::string text;
    for (const std::string& rule : steps.Broken)
        text += "\n  broken: " + rule;
    return text;
}

std::string logText(const std::vector<LoggedCall>& log) {
    std::string text;
    for (const LoggedCall& call : log)
        text += "\n  " + std::to_string(call.Step) + " " + shapeOf(call) + " = " +
                std::to_string(call.Result);
    return text;
}

// ---- The files of the two runs, and what grading them gives

using FileSet = std::map<std::string, std::string>; // name to bytes

struct Runs {
    FileSet Old; // 700 rows from seed 1
    FileSet New; // 1200 rows from seed 2
};

FileSet savedRun(const std::string& rows, const std::string& seed) {
    TestFolder scratch;
    const ProbeEnd end = runProbe(scratch.path(), {"run", rows, seed});
    EXPECT_EQ(end.ExitCode, 0);
    EXPECT_EQ(end.Output, "");
    FileSet files;
    for (const std::string& name : namesIn(scratch.path()))
        files[name] = readBytes(scratch.path() / name);
    EXPECT_EQ(files.size(), 3u);
    return files;
}

const Runs& runs() {
    static const Runs both{savedRun("700", "1"), savedRun("1200", "2")};
    return both;
}

std::vector<std::string> lines(const std::string& bytes) {
    std::vector<std::string> found;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos)
            end = bytes.size();
        found.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return found;
}

// The rows a submission file hands in: "E,1,X,2,..." after its heading, as 13 signs each.
std::vector<std::string> submittedRows(const std::string& bytes) {
    std::vector<std::string> rows;
    const std::vector<std::string> all = lines(bytes);
    for (std::size_t i = 1; i < all.size(); ++i) {
        std::string row;
        for (std::size_t at = 2; at < all[i].size(); at += 2)
            row += all[i][at];
        EXPECT_TRUE(all[i].starts_with("E,") && row.size() == MatchCount) << all[i];
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> rowsFileRows(const std::string& bytes) {
    std::vector<std::string> all = lines(bytes);
    if (all.empty())
        return all;
    EXPECT_EQ(all.front(), std::to_string(all.size() - 1));
    all.erase(all.begin());
    return all;
}

// The scores of a result file: its list of entries, up to the blank lines before the tally.
std::vector<int> gradedScores(const std::string& bytes) {
    std::string list = bytes.substr(0, bytes.find(" \r\n \r\n"));
    std::vector<int> scores;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t comma = list.find(',', at);
        if (comma == std::string::npos)
            break;
        std::string entry = list.substr(at, comma - at);
        entry.erase(
            std::remove_if(entry.begin(), entry.end(),
                           [](char byte) { return byte == ' ' || byte == '\r' || byte == '\n'; }),
            entry.end());
        int score = -1;
        std::from_chars(entry.data(), entry.data() + entry.size(), score);
        scores.push_back(score);
        at = comma + 1;
    }
    return scores;
}

int rightOf(const std::string& row) {
    int right = 0;
    for (std::size_t match = 0; match < CorrectRow.size() && match < row.size(); ++match)
        right += row[match] == CorrectRow[match] ? 1 : 0;
    return right;
}

enum class Version { Old, New };
const char* nameOf(Version version) { return version == Version::Old ? "old" : "new"; }
const FileSet& filesOf(Version version) {
    return version == Version::Old ? runs().Old : runs().New;
}

// What the user finds once an action that settles the folder has run: exactly the one run's
// set and, after a grading, its result file, which grades the very rows the submission file
// hands in; no temporary file and no commit record.
void expectSettled(const fs::path& folder, Version version, bool graded) {
    std::set<std::string> names(SetNames.begin(), SetNames.end());
    if (graded)
        names.insert(GradingName);
    EXPECT_EQ(namesIn(folder), names) << "a temporary file or the commit record is left";
    for (const auto& [name, bytes] : filesOf(version))
        EXPECT_TRUE(readBytes(folder / name) == bytes)
            << name << " is not the " << nameOf(version) << " run's";
    const std::vector<std::string> submitted = submittedRows(readBytes(folder / SubmissionName));
    const std::vector<std::string> rows = rowsFileRows(readBytes(folder / RowsName));
    EXPECT_TRUE(rows == submitted) << "the rows file's " << rows.size()
                                   << " rows are not the submission file's " << submitted.size();
    if (!graded)
        return;
    std::vector<int> expected;
    for (const std::string& row : submitted)
        expected.push_back(rightOf(row));
    const std::vector<int> scores = gradedScores(readBytes(folder / GradingName));
    EXPECT_TRUE(scores == expected) << "grading graded " << scores.size() << " rows other than the "
                                    << expected.size() << " handed in";
}

std::string gradedMessageFor(Version version) {
    int best = 0;
    for (const std::string& row : submittedRows(filesOf(version).at(SubmissionName)))
        best = std::max(best, rightOf(row));
    return gradedMessage(best);
}

// A fresh folder holding the old run's set, saved by a probe of its own.
void saveOldSet(const fs::path& folder) {
    const ProbeEnd end = runProbe(folder, {"run", "700", "1"});
    ASSERT_EQ(end.ExitCode, 0);
    ASSERT_EQ(end.Output, "");
}

std::map<std::string, std::size_t> sizesOf(const FileSet& files) {
    std::map<std::string, std::size_t> sizes;
    for (const auto& [name, bytes] : files)
        sizes[name] = bytes.size();
    return sizes;
}

// The new run saved over the old set under the shim, logged: the steps every kill and failure
// below is placed by.
struct LoggedSave {
    std::vector<LoggedCall> Log;
    SaveSteps Steps;
};

const LoggedSave& loggedNewRun() {
    static const LoggedSave save = [] {
        LoggedSave logged;
        TestFolder folder;
        TestFolder logs;
        saveOldSet(folder.path());
        const Shim shim{logs.path() / "log", "", ""};
        const ProbeEnd end = runProbe(folder.path(), {"run", "1200", "2"}, &shim);
        EXPECT_EQ(end.ExitCode, 0);
        EXPECT_EQ(end.Output, "");
        logged.Log = readLog(shim.Log, folder.path());
        logged.Steps = followSave(logged.Log, sizesOf(runs().New));
        return logged;
    }();
    return save;
}

// ---- The order of the steps

struct OrderCase {
    const char* Name;
    std::vector<std::string> Action;
    bool Grading; // the result file is the set; otherwise the run's three files
    bool Linked;  // the set's first file (the result file or the rows file) is a link to a
                  // file in a folder of its own
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.Name; }

class SaveOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SaveOrder, FollowsTheTransaction) {
    const OrderCase& c = GetParam();
    TestFolder folder;
    TestFolder logs;
    ASSERT_NO_FATAL_FAILURE(saveOldSet(folder.path()));
    // A grading replaces a result file of its own too.
    ASSERT_EQ(runProbe(folder.path(), {"grade", std::string(CorrectRow)}).ExitCode, 0);
    const std::string& first = c.Grading ? GradingName : RowsName;
    const std::string linked = "elsewhere/" + first;
    if (c.Linked) {
        fs::create_directory(folder.path() / "elsewhere");
        fs::rename(folder.path() / first, folder.path() / linked);
        fs::create_symlink(linked, folder.path() / first);
    }
    const Shim shim{logs.path() / "log", "", ""};
    const ProbeEnd end = runProbe(folder.path(), c.Action, &shim);
    ASSERT_EQ(end.ExitCode, 0);
    EXPECT_EQ(end.Output, c.Grading ? gradedMessageFor(Version::Old) : "");
    std::map<std::string, std::size_t> targets = sizesOf(runs().New);
    if (c.Grading)
        targets = {{GradingName, readBytes(folder.path() / GradingName).size()}};
    if (c.Linked) {
        targets[linked] = targets.at(first);
        targets.erase(first);
    }
    const std::vector<LoggedCall> log = readLog(shim.Log, folder.path());
    // A result file behind a link is saved with a record, as a set is: a temporary file a
    // killed writer left beside the link's target could not be found by its name.
    const SaveSteps steps = followSave(log, targets, c.Grading && !c.Linked);
    EXPECT_TRUE(steps.Broken.empty()) << brokenRules(steps) << "\nthe calls:" << logText(log);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, SaveOrder,
    ::testing::Values(OrderCase{"Run", {"run", "1200", "2"}, false, false},
                      OrderCase{"RunThroughALink", {"run", "1200", "2"}, false, true},
                      OrderCase{"Grading", {"grade", std::string(CorrectRow)}, true, false},
                      OrderCase{
                          "GradingThroughALink", {"grade", std::string(CorrectRow)}, true, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Kills at every step

struct KillCase {
    const char* Name;
    bool After; // the call is made before the kill
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.Name; }

class SaveKills : public ::testing::TestWithParam<KillCase> {};

TEST_P(SaveKills, LeaveTheOldOrTheNewSetWholeAtEveryStep) {
    const bool after = GetParam().After;
    const LoggedSave& reference = loggedNewRun();
    ASSERT_EQ(reference.Steps.Renamed.size(), SetNames.size()) << logText(reference.Log);
    // A save without a closing line in a commit record has no commit point: the new set could
    // be the folder's from its first rename on, at the earliest.
    const long commit = reference.Steps.ClosingLine != 0 ? reference.Steps.ClosingLine
                                                         : reference.Steps.FirstRename;
    const auto start = std::chrono::steady_clock::now();
    int oldSets = 0;
    int newSets = 0;
    int mixedUntilNext = 0;
    for (long kill = 1; kill <= reference.Steps.Calls + 1 && !HasFailure(); ++kill) {
        // The calls made before the probe died.
        const long made = after ? kill : kill - 1;
        const bool dies = kill <= reference.Steps.Calls;
        SCOPED_TRACE("killed " + std::string(after ? "after" : "before") + " call " +
                     std::to_string(kill) +
                     (dies ? ": " + shapeOf(reference.Log[static_cast<std::size_t>(kill - 1)])
                           : std::string(": no call left")));
        TestFolder folder;
        TestFolder logs;
        saveOldSet(folder.path());
        const Shim shim{logs.path() / "log", std::to_string(kill) + (after ? ":after" : ""), ""};
        const ProbeEnd end = runProbe(folder.path(), {"run", "1200", "2"}, &shim);
        ASSERT_EQ(end.Killed, dies) << end.Output;
        const std::vector<LoggedCall> log = readLog(shim.Log, folder.path());
        ASSERT_EQ(static_cast<long>(log.size()), std::min(kill, reference.Steps.Calls));
        if (dies) {
            // The probe made the very calls the logged save made, up to the kill.
            EXPECT_TRUE(log.back().Killed);
            EXPECT_EQ(shapeOf(log.back()),
                      shapeOf(reference.Log[static_cast<std::size_t>(kill - 1)]));
        }

        // Until the next action each file is the old one or the new one, whole: new exactly
        // when its rename was made.
        std::set<Version> found;
        for (const std::string& name : SetNames) {
            const auto renamed = reference.Steps.Renamed.find(name);
            ASSERT_NE(renamed, reference.Steps.Renamed.end());
            const Version expected = renamed->second <= made ? Version::New : Version::Old;
            EXPECT_TRUE(readBytes(folder.path() / name) == filesOf(expected).at(name))
                << name << " is not wholly the " << nameOf(expected) << " run's";
            found.insert(expected);
        }
        mixedUntilNext += found.size() > 1 ? 1 : 0;

        // The next action finishes a committed set and discards one that is not.
        const Version settled = made >= commit ? Version::New : Version::Old;
        const ProbeEnd next = runProbe(folder.path(), {"grade", std::string(CorrectRow)});
        EXPECT_EQ(next.Output, gradedMessageFor(settled));
        expectSettled(folder.path(), settled, true);
        (settled == Version::New ? newSets : oldSets) += 1;
    }
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "kills " << (after ? "after" : "before") << " each of " << reference.Steps.Calls
              << " calls and none: " << oldSets << " left the old set, " << newSets
              << " the new one, " << mixedUntilNext << " a mixed set until the next action, in "
              << seconds << " s\n";
    EXPECT_GT(oldSets, 0);
    EXPECT_GT(newSets, 0);
}

INSTANTIATE_TEST_SUITE_P(Moments, SaveKills,
                         ::testing::Values(KillCase{"BeforeTheCall", false},
                                           KillCase{"AfterTheCall", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A grading's result file is saved alone, with no commit record: killed anywhere, the folder
// holds the earlier result file or the new one, whole, and the next save leaves no temporary
// file behind.
TEST(GradingKills, LeaveTheOldOrTheNewResultFileWholeAndNothingAfterTheNextSave) {
    const std::string earlierCorrectRow = "2222222222222";
    auto gradedOnce = [&](const fs::path& folder) {
        saveOldSet(folder);
        ASSERT_EQ(runProbe(folder, {"grade", earlierCorrectRow}).ExitCode, 0);
    };
    TestFolder logged;
    TestFolder logs;
    ASSERT_NO_FATAL_FAILURE(gradedOnce(logged.path()));
    const std::string oldResult = readBytes(logged.path() / GradingName);
    const Shim shim{logs.path() / "log", "", ""};
    ASSERT_EQ(runProbe(logged.path(), {"grade", std::string(CorrectRow)}, &shim).ExitCode, 0);
    const std::string newResult = readBytes(logged.path() / GradingName);
    ASSERT_NE(oldResult, newResult);
    const std::vector<LoggedCall> log = readLog(shim.Log, logged.path());
    const SaveSteps steps = followSave(log, {{GradingName, newResult.size()}}, true);
    ASSERT_TRUE(steps.Broken.empty()) << brokenRules(steps) << logText(log);
    const long renamed = steps.Renamed.at(GradingName);

    std::set<std::string> settledNames(SetNames.begin(), SetNames.end());
    settledNames.insert(GradingName);
    for (const bool after : {false, true}) {
        for (long kill = 1; kill <= steps.Calls && !HasFailure(); ++kill) {
            SCOPED_TRACE("killed " + std::string(after ? "after" : "before") + " call " +
                         std::to_string(kill) + ": " +
                         shapeOf(log[static_cast<std::size_t>(kill - 1)]));
            TestFolder folder;
            TestFolder killLogs;
            ASSERT_NO_FATAL_FAILURE(gradedOnce(folder.path()));
            const Shim killing{killLogs.path() / "log",
                               std::to_string(kill) + (after ? ":after" : ""), ""};
            ASSERT_TRUE(
                runProbe(folder.path(), {"grade", std::string(CorrectRow)}, &killing).Killed);
            const long made = after ? kill : kill - 1;
            const std::string& expected = made >= renamed ? newResult : oldResult;
            EXPECT_TRUE(readBytes(folder.path() / GradingName) == expected)
                << "the result file is not wholly the " << (made >= renamed ? "new" : "old")
                << " one";
            // "Verifiera…" only reads; the next save removes what the killed one left.
            EXPECT_EQ(runProbe(folder.path(), {"check"}).Output, duplicateCheckMessage(0));
            EXPECT_TRUE(readBytes(folder.path() / GradingName) == expected);
            EXPECT_EQ(runProbe(folder.path(), {"grade", std::string(CorrectRow)}).Output,
                      gradedMessageFor(Version::Old));
            EXPECT_EQ(namesIn(folder.path()), settledNames) << "a temporary file is left";
            EXPECT_TRUE(readBytes(folder.path() / GradingName) == newResult);
        }
    }
}

// ---- Calls that fail

// The call of the logged save that fails.
enum class Moment {
    SecondTemporarySynced,
    ClosingLine,
    RecordSynced,
    FolderSyncedBeforeRenames,
    SecondRenameOn, // that rename and every rename after it, tried again or not
    FolderSyncedAfterRenames,
};

long stepOf(Moment moment, const SaveSteps& steps) {
    switch (moment) {
    case Moment::SecondTemporarySynced:
        for (const auto& [name, temporary] : steps.Temporaries) {
            if (temporary.Target == SubmissionName)
                return temporary.Synced;
        }
        return 0;
    case Moment::ClosingLine:
        return steps.ClosingLine;
    case Moment::RecordSynced:
        return steps.RecordSynced;
    case Moment::FolderSyncedBeforeRenames:
        return steps.FolderSyncedBeforeRenames;
    case Moment::SecondRenameOn:
        return steps.Renamed.at(SubmissionName);
    case Moment::FolderSyncedAfterRenames:
        return steps.FolderSyncedAfterRenames;
    }
    return 0;
}

// The shim's setting that fails the call at step, with error: the call's name and which of
// the calls of that name it is.
std::string failureAt(const std::vector<LoggedCall>& log, long step, bool onward,
                      const std::string& error) {
    const std::string& name = log.at(static_cast<std::size_t>(step - 1)).Name;
    const auto which = std::count_if(log.begin(), log.begin() + step,
                                     [&](const LoggedCall& call) { return call.Name == name; });
    return name + ":" + std::to_string(which) + (onward ? "-" : "") + ":" + error;
}

constexpr std::string_view Unfinished =
    "De nya raderna är sparade, men filen Quorbel_12-22-2026.txt kunde inte ersättas ännu: "
    "åtkomst nekad. Quorbel gör klart sparningen vid nästa Starta uträkning, Rätta eller "
    "Verifiera, när felet är åtgärdat; till dess rättas inga rader.";
constexpr std::string_view Unconfirmed =
    "De nya raderna är sparade och på plats, men disken rapporterade ett fel när filen "
    "Quorbel_ratta.txt skulle bekräftas: läs- eller skrivfel på enheten.";

struct FailureCase {
    const char* Name;
    Moment At;
    const char* Error;
    std::string_view Message;        // what the run tells the user
    std::array<Version, 3> AfterRun; // the set's files in their order, until the next action
    bool RecordStays;                // with the temporary files not renamed yet
    bool NextBlocked;                // the renames fail for the next grading too
    bool NextIsCheck;                // "Verifiera…" finishes the set rather than "Rätta"
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.Name; }

constexpr std::array<Version, 3> AllOld{Version::Old, Version::Old, Version::Old};
constexpr std::array<Version, 3> AllNew{Version::New, Version::New, Version::New};
constexpr std::array<Version, 3> RowsFileOnly{Version::New, Version::Old, Version::Old};

const FailureCase FailureCases[] = {
    {"SecondTemporaryNotSynced", Moment::SecondTemporarySynced, "EIO",
     "Kunde inte skriva filen Quorbel_12-22-2026.txt: läs- eller skrivfel på enheten.", AllOld,
     false, false, false},
    // The record itself failed: it is the file named, not one of the set's.
    {"ClosingLineNotWritten", Moment::ClosingLine, "ENOSPC",
     "Kunde inte skriva filen .Quorbel_sparning: disken är full.", AllOld, false, false, false},
    {"RecordNotSynced", Moment::RecordSynced, "EIO",
     "Kunde inte skriva filen .Quorbel_sparning: läs- eller skrivfel på enheten.", AllOld, false,
     false, false},
    {"FolderNotSyncedBeforeRenames", Moment::FolderSyncedBeforeRenames, "EIO",
     "Kunde inte skriva filen Quorbel_ratta.txt: läs- eller skrivfel på enheten.", AllOld, false,
     false, false},
    {"SecondRenameRefused", Moment::SecondRenameOn, "EPERM", Unfinished, RowsFileOnly, true, false,
     true},
    {"SecondRenameRefusedToTheNextGradingToo", Moment::SecondRenameOn, "EPERM", Unfinished,
     RowsFileOnly, true, true, false},
    {"FolderNotSyncedAfterRenames", Moment::FolderSyncedAfterRenames, "EIO", Unconfirmed, AllNew,
     true, false, false},
};

class SaveFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SaveFailures, TellTheUserAndLeaveASetTheNextActionFinishes) {
    const FailureCase& c = GetParam();
    const LoggedSave& reference = loggedNewRun();
    const long step = stepOf(c.At, reference.Steps);
    ASSERT_GT(step, 0) << "the logged save has no such step:" << brokenRules(reference.Steps);
    TestFolder folder;
    ASSERT_NO_FATAL_FAILURE(saveOldSet(folder.path()));
    const Shim shim{
        {}, "", failureAt(reference.Log, step, c.At == Moment::SecondRenameOn, c.Error)};
    SCOPED_TRACE(shim.Fail);
    const ProbeEnd end = runProbe(folder.path(), {"run", "1200", "2"}, &shim);
    ASSERT_EQ(end.ExitCode, 0);
    EXPECT_EQ(end.Output, c.Message);

    std::size_t temporaries = 0;
    for (std::size_t i = 0; i < SetNames.size(); ++i) {
        EXPECT_TRUE(readBytes(folder.path() / SetNames[i]) ==
                    filesOf(c.AfterRun[i]).at(SetNames[i]))
            << SetNames[i] << " is not wholly the " << nameOf(c.AfterRun[i]) << " run's";
        temporaries += c.RecordStays && c.AfterRun[i] == Version::Old ? 1 : 0;
    }
    std::size_t foundTemporaries = 0;
    for (const std::string& name : namesIn(folder.path()))
        foundTemporaries += targetOfTemporary(name) ? 1 : 0;
    EXPECT_EQ(foundTemporaries, temporaries);
    EXPECT_EQ(fs::exists(folder.path() / RecordName), c.RecordStays);

    const Version settled = c.At >= Moment::SecondRenameOn ? Version::New : Version::Old;
    if (c.NextBlocked) {
        // A set that is partly old and partly new is never graded.
        const Shim refusing{{}, "", "renameat:1-:EPERM"};
        const ProbeEnd blocked =
            runProbe(folder.path(), {"grade", std::string(CorrectRow)}, &refusing);
        EXPECT_EQ(blocked.Output,
                  "Den förra sparningen är inte klar: filen Quorbel_12-22-2026.txt kunde inte "
                  "ersättas: åtkomst nekad. Åtgärda felet och försök igen; till dess rättas inga "
                  "rader.");
        EXPECT_FALSE(fs::exists(folder.path() / GradingName));
        EXPECT_TRUE(fs::exists(folder.path() / RecordName));
    }
    if (c.NextIsCheck) {
        const ProbeEnd checked = runProbe(folder.path(), {"check"});
        EXPECT_EQ(checked.Output, duplicateCheckMessage(0));
        expectSettled(folder.path(), settled, false);
    }
    const ProbeEnd next = runProbe(folder.path(), {"grade", std::string(CorrectRow)});
    EXPECT_EQ(next.Output, gradedMessageFor(settled));
    expectSettled(folder.path(), settled, true);
}

INSTANTIATE_TEST_SUITE_P(Calls, SaveFailures, ::testing::ValuesIn(FailureCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace quorbel
