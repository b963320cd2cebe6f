// A writer killed at random moments: a child process saves the files of two runs in turn,
// over and over, and is killed a few hundred times. After every kill each file is wholly the
// one run's or the other's, and once the rows file is read again the folder holds one run's
// whole set and nothing else: a set killed between its renames is never what the reader sees.
#include "TestFolder.h"
#include "files/RowsFile.h"
#include "files/RunFiles.h"
#include "generation/RunDriver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using test::namesIn;
using test::readBytes;
using test::TestFolder;

const Date Today{2026, 12, 22};

struct SavedRun {
    std::unique_ptr<WindowTables> tables = std::make_unique<WindowTables>();
    RunResult run;
    std::map<std::string, std::string> files; // name to bytes, as a save leaves them

    SavedRun(int rowCount, std::uint64_t seed) {
        RunSettings settings;
        settings.RowCount = rowCount;
        run = startRun(settings, *tables, seed);
        TestFolder scratch;
        if (writeRunFiles(scratch.path(), Today, *tables, run))
            return;
        for (const std::string& name : namesIn(scratch.path()))
            files[name] = readBytes(scratch.path() / name);
    }
};

TEST(Crashes, LeaveEveryFileWholeAndNothingBehindAfterTheNextSave) {
    const std::array<SavedRun, 2> runs{SavedRun(1200, 1), SavedRun(800, 2)};
    ASSERT_EQ(runs[0].files.size(), 3u);
    ASSERT_EQ(runs[1].files.size(), 3u);
    TestFolder folder;
    // The kills fall anywhere in the first two saves of a child, however fast this build and
    // this disk save a set: a save is timed here once beforehand.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(writeRunFiles(folder.path(), Today, *runs[1].tables, runs[1].run), std::nullopt);
    ASSERT_EQ(writeRunFiles(folder.path(), Today, *runs[0].tables, runs[0].run), std::nullopt);
    const auto twoSaves = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);

    constexpr int Kills = 250;
    std::mt19937 random(20261222);
    std::uniform_int_distribution<std::int64_t> moment(0, twoSaves.count());
    int withTemporaries = 0;
    int mixedSets = 0;
    int changed = 0;
    auto loaded = std::make_unique<LoadedRowTable>();
    std::size_t onDisk = 0; // the run whose files the folder holds
    for (int kill = 0; kill < Kills; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Each save in turn replaces the files of the other run.
            for (std::size_t i = onDisk + 1;; ++i) {
                const SavedRun& saved = runs[i % 2];
                (void)writeRunFiles(folder.path(), Today, *saved.tables, saved.run);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        std::set<int> versions;
        for (const auto& [name, bytes] : runs[0].files) {
            const std::string now = readBytes(folder.path() / name);
            const bool first = now == bytes;
            ASSERT_TRUE(first || now == runs[1].files.at(name))
                << name << " is torn after kill " << kill << " (" << now.size() << " bytes)";
            versions.insert(first ? 0 : 1);
        }
        mixedSets += versions.size() > 1 ? 1 : 0;
        withTemporaries += namesIn(folder.path()).size() > 3 ? 1 : 0;

        // Reading the rows file first finishes a set killed after its commit point, or drops
        // one killed before it: what it reads is one run's rows, beside that run's other files.
        const RowsReading reading = readRowsFile(folder.path(), *loaded);
        ASSERT_EQ(reading.Fault, std::nullopt) << "after kill " << kill;
        std::set<int> settled;
        for (const auto& [name, bytes] : runs[0].files)
            settled.insert(readBytes(folder.path() / name) == bytes ? 0 : 1);
        ASSERT_EQ(settled.size(), 1u) << "a mixed set is left to read after kill " << kill;
        const SavedRun& read = runs[static_cast<std::size_t>(*settled.begin())];
        for (const auto& [name, bytes] : read.files)
            ASSERT_TRUE(readBytes(folder.path() / name) == bytes) << name << " after kill " << kill;
        EXPECT_EQ(reading.RowCount, read.run.acceptedRowCount());
        ASSERT_EQ(namesIn(folder.path()).size(), 3u) << "left behind after kill " << kill;
        changed += *settled.begin() != static_cast<int>(onDisk) ? 1 : 0;
        onDisk = static_cast<std::size_t>(*settled.begin());
    }

    ASSERT_EQ(writeRunFiles(folder.path(), Today, *runs[1].tables, runs[1].run), std::nullopt);
    std::set<std::string> names;
    for (const auto& entry : runs[1].files)
        names.insert(entry.first);
    EXPECT_EQ(namesIn(folder.path()), names);
    // Kills that found the other run's files show that the child got sets saved between kills;
    // without them the checks above would only ever see one run's files.
    EXPECT_GT(changed, 0);
    std::cout << "crashes: " << Kills << " kills within " << twoSaves.count() << " µs, " << changed
              << " found the other run's files, " << withTemporaries
              << " left temporary files or the commit record until the next reading, " << mixedSets
              << " times killed between the renames left files of both runs until then\n";
}

} // namespace
} // namespace quorbel
