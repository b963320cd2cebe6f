// Real faults on a real file system: a full disk, a read-only folder and a name taken by a
// folder, met by every file the program writes. Whatever happens, the file that was there
// before stays byte for byte, no temporary file is left, and the next try succeeds once the
// fault is gone.
#include "RealFaults.h"
#include "ScratchMount.h"
#include "TestFolder.h"
#include "checking/Grading.h"
#include "files/RowsFile.h"
#include "files/RunFiles.h"
#include "generation/RunDriver.h"
#include "model/NumberText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace quorbel {
namespace {

namespace fs = std::filesystem;

const Date Today{2026, 12, 22};

using test::AllTargets;
using test::causeOf;
using test::Fault;
using test::namesIn;
using test::readBytes;
using test::RunOrder;
using test::Target;
using test::writeBytes;

std::string fileName(Target target) { return test::fileName(target, Today); }

RunSettings settingsFor(int rowCount) {
    RunSettings settings;
    settings.RowCount = rowCount;
    return settings;
}

struct FaultCase {
    const char* name;
    Fault fault;
    Target target;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FileFaults : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        mount_ = std::make_unique<test::ScratchMount>(8 << 20);
        if (!mount_->mounted())
            GTEST_SKIP() << mount_->whyNot();
        folder_ = mount_->folder();
        run_ = startRun(settingsFor(10000), *tables_, 11);
        ASSERT_EQ(run_.End, RunEnd::Completed);
        // Learn the size of every file in a folder of its own, to size the full disk.
        fs::path scratch = folder_.parent_path() / "sizes";
        fs::create_directory(scratch);
        ASSERT_FALSE(writeRunFiles(scratch, Today, *tables_, run_));
        int rows = readRowsFile(scratch, tables_->LoadedRows).RowCount;
        ASSERT_EQ(rows, 10000);
        ASSERT_EQ(
            gradeRows(CorrectRow, tables_->LoadedRows, rows, tables_->RightCounts, scratch, Today)
                .End,
            GradingEnd::Graded);
        for (Target target : AllTargets)
            sizes_[target] = fs::file_size(scratch / fileName(target));
        fs::remove_all(scratch);

        for (Target target : AllTargets)
            writeBytes(folder_ / fileName(target), "gammal " + fileName(target) + "\r\n");
    }

    // The action that writes the target: a run, or grading the rows a run left.
    std::optional<std::string> act(Target target) {
        if (target != Target::GradingFile) {
            auto fault = writeRunFiles(folder_, Today, *tables_, run_);
            return fault ? std::optional(fault->Message) : std::nullopt;
        }
        GradingResult result =
            gradeRows(CorrectRow, tables_->LoadedRows, 10000, tables_->RightCounts, folder_, Today);
        if (result.End == GradingEnd::FileFailed)
            return result.Message;
        EXPECT_EQ(result.End, GradingEnd::Graded);
        return std::nullopt;
    }

    // Makes the disk full just where the target is written: the files before it fit.
    bool fillDiskAt(Target target) {
        std::uintmax_t before = 0;
        if (target != Target::GradingFile) {
            for (Target earlier : {Target::RowsFile, Target::SubmissionFile}) {
                if (earlier == target)
                    break;
                before += sizes_[earlier];
            }
        }
        return mount_->fillLeaving(before + sizes_[target] / 2);
    }

    static constexpr const char* CorrectRow = "1111111111111";
    std::unique_ptr<test::ScratchMount> mount_;
    fs::path folder_;
    std::unique_ptr<WindowTables> tables_ = std::make_unique<WindowTables>();
    RunResult run_;
    std::map<Target, std::uintmax_t> sizes_;
};

TEST_P(FileFaults, KeepThePreviousFileAndLeaveNothingBehind) {
    const auto [name, fault, target] = GetParam();
    const std::string failing = fileName(target);
    std::map<std::string, std::string> before;
    for (Target each : AllTargets)
        before[fileName(each)] = readBytes(folder_ / fileName(each));

    switch (fault) {
    case Fault::FullDisk:
        ASSERT_TRUE(fillDiskAt(target));
        break;
    case Fault::ReadOnly:
        ASSERT_TRUE(mount_->makeReadOnly());
        break;
    case Fault::NameTakenByFolder:
        fs::remove(folder_ / failing);
        fs::create_directory(folder_ / failing);
        writeBytes(folder_ / failing / "inuti.txt", "ska stå kvar");
        break;
    }

    std::optional<std::string> message = act(target);
    ASSERT_TRUE(message) << "writing " << failing << " did not fail";
    const std::string prefix = "Kunde inte skriva filen " + failing + ": ";
    EXPECT_EQ(*message, prefix + causeOf(fault) + ".");

    // Only the program's own names remain; the failing one as it was before.
    std::set<std::string> expected;
    for (Target each : AllTargets)
        expected.insert(fileName(each));
    EXPECT_EQ(namesIn(folder_), expected);
    if (fault == Fault::NameTakenByFolder) {
        EXPECT_EQ(readBytes(folder_ / failing / "inuti.txt"), "ska stå kvar");
    } else {
        EXPECT_EQ(readBytes(folder_ / failing), before[failing]);
    }

    // The files of a run are one set: every one of them stays as it was.
    for (Target each : AllTargets) {
        const std::string file = fileName(each);
        if (each != target || fault != Fault::NameTakenByFolder) {
            EXPECT_EQ(readBytes(folder_ / file), before[file]) << file;
        }
    }

    // With the fault gone the same action succeeds.
    switch (fault) {
    case Fault::FullDisk:
        mount_->emptyFiller();
        break;
    case Fault::ReadOnly:
        ASSERT_TRUE(mount_->makeWritable());
        break;
    case Fault::NameTakenByFolder:
        fs::remove_all(folder_ / failing);
        break;
    }
    EXPECT_EQ(act(target), std::nullopt);
    EXPECT_EQ(fs::file_size(folder_ / failing), sizes_[target]);
    EXPECT_EQ(namesIn(folder_), expected);
}

const FaultCase FaultCases[] = {
    {"FullDiskAtRowsFile", Fault::FullDisk, Target::RowsFile},
    {"FullDiskAtSubmissionFile", Fault::FullDisk, Target::SubmissionFile},
    {"FullDiskAtRunReport", Fault::FullDisk, Target::RunReport},
    {"FullDiskAtGradingFile", Fault::FullDisk, Target::GradingFile},
    {"ReadOnlyRun", Fault::ReadOnly, Target::RowsFile},
    {"ReadOnlyGrading", Fault::ReadOnly, Target::GradingFile},
    {"FolderNamedAsRowsFile", Fault::NameTakenByFolder, Target::RowsFile},
    {"FolderNamedAsSubmissionFile", Fault::NameTakenByFolder, Target::SubmissionFile},
    {"FolderNamedAsRunReport", Fault::NameTakenByFolder, Target::RunReport},
    {"FolderNamedAsGradingFile", Fault::NameTakenByFolder, Target::GradingFile},
};

INSTANTIATE_TEST_SUITE_P(RealFaults, FileFaults, ::testing::ValuesIn(FaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorbel
