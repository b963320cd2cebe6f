// Real faults met through the window: a full disk, a read-only folder and a name taken by a
// folder, for every file a run or a grading writes. The user sees one clear message, the files
// that were there before are untouched, nothing half-written is left, and the window carries on.
#include "RealFaults.h"
#include "ScratchMount.h"
#include "WindowTestSupport.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace quorbel::test {
namespace {

namespace fs = std::filesystem;

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Dated today, local time, as the window names them.
std::string fileName(Target target) {
    const QDate date = QDate::currentDate();
    return quorbel::test::fileName(target, Date{date.year(), date.month(), date.day()});
}

std::vector<std::string> allFileNames() {
    std::vector<std::string> names;
    for (Target target : AllTargets)
        names.push_back(fileName(target));
    std::sort(names.begin(), names.end());
    return names;
}

bool writtenEarlierInTheRun(Target file, Target failing) {
    if (failing == Target::GradingFile || file == Target::GradingFile)
        return false;
    return static_cast<int>(file) < static_cast<int>(failing);
}

// Large enough that the full disk can be placed between the files of one run.
constexpr int RowCount = 10000;
const std::string CorrectRow = "1X21X211X2X12";
const std::string CorrectRowAsked = "Ange rätt rad Exempel/ 111xxx2221111";
const std::string GradedStart = "Har läst in filen Quorbel_ratta.txt samt rättat klart";
const std::string SignChangedRow = "X 1 1 1 1 1 1 1 1 1 1 1 1";

struct FaultCase {
    std::string Name;
    Fault Kind;
    Target Failing;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.Name; }

class WindowFaultTest : public WindowTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (HasFatalFailure())
            return;
        setValue("HScroll14", RowCount);

        // A run and a grading in the fixture's own folder give the sizes of the files, which
        // place the full disk, and a real rows file with its grading result.
        click("Command1");
        Script.Answers.push_back(CorrectRow);
        click("Command3");
        ASSERT_THAT(shownTexts(), ElementsAre(CorrectRowAsked, StartsWith(GradedStart)));
        Script.Shown.clear();
        for (Target target : AllTargets)
            Sizes[target] = fs::file_size(Folder / fileName(target));
        const std::string rowsOfARun = fileBytes(fileName(Target::RowsFile));
        GradedBytes = fileBytes(fileName(Target::GradingFile));

        Mount = std::make_unique<quorbel::test::ScratchMount>(8 << 20);
        if (!Mount->mounted())
            GTEST_SKIP() << Mount->whyNot();
        OwnFolder = Folder;
        Folder = Mount->folder();
        fs::current_path(Folder);

        // The previous versions: small and recognisable, except the rows file that grading
        // reads, which must be a real one.
        for (Target target : AllTargets)
            writeFile(fileName(target), "gammal " + fileName(target) + "\r\n");
        if (GetParam().Failing == Target::GradingFile)
            writeFile(fileName(Target::RowsFile), rowsOfARun);
        for (Target target : AllTargets)
            Before[target] = fileBytes(fileName(target));
    }

    void TearDown() override {
        if (Mount && Mount->mounted()) {
            EXPECT_TRUE(Mount->makeWritable());
        }
        WindowTest::TearDown();
        if (!OwnFolder.empty())
            fs::remove_all(OwnFolder);
        Mount.reset();
    }

    // Fills the disk so that the temporary files the action writes before the failing one fit,
    // and only half of the failing one does.
    bool fillDiskAt(Target failing) {
        std::uintmax_t earlier = 0;
        for (Target target : RunOrder) {
            if (writtenEarlierInTheRun(target, failing))
                earlier += Sizes[target];
        }
        return Mount->fillLeaving(earlier + Sizes[failing] / 2);
    }

    void bringOn(Fault fault, Target failing) {
        switch (fault) {
        case Fault::FullDisk:
            ASSERT_TRUE(fillDiskAt(failing));
            break;
        case Fault::ReadOnly:
            ASSERT_TRUE(Mount->makeReadOnly());
            break;
        case Fault::NameTakenByFolder:
            fs::remove(Folder / fileName(failing));
            fs::create_directory(Folder / fileName(failing));
            writeFile(fileName(failing) + "/inuti.txt", "ska stå kvar");
            break;
        }
    }

    void takeAway(Fault fault, Target failing) {
        switch (fault) {
        case Fault::FullDisk:
            Mount->emptyFiller();
            break;
        case Fault::ReadOnly:
            ASSERT_TRUE(Mount->makeWritable());
            break;
        case Fault::NameTakenByFolder:
            fs::remove_all(Folder / fileName(failing));
            break;
        }
    }

    void act(Target failing) {
        if (failing == Target::GradingFile) {
            Script.Answers.push_back(CorrectRow);
            click("Command3");
        } else {
            click("Command1");
        }
    }

    std::unique_ptr<quorbel::test::ScratchMount> Mount;
    fs::path OwnFolder;
    std::map<Target, std::uintmax_t> Sizes;
    std::map<Target, std::string> Before;
    std::string GradedBytes;
};

TEST_P(WindowFaultTest, NamesFileAndCauseKeepsThePreviousFileAndSucceedsOnceItIsGone) {
    const Fault fault = GetParam().Kind;
    const Target failing = GetParam().Failing;
    const std::string failingName = fileName(failing);
    ASSERT_NO_FATAL_FAILURE(bringOn(fault, failing));

    act(failing);
    const std::string message =
        "Kunde inte skriva filen " + failingName + ": " + causeOf(fault) + ".";
    if (failing == Target::GradingFile) {
        EXPECT_THAT(shownTexts(), ElementsAre(CorrectRowAsked, message));
    } else {
        EXPECT_THAT(shownTexts(), ElementsAre(message));
    }
    EXPECT_EQ(folderEntries(), allFileNames()) << "a temporary file was left behind";
    for (Target target : AllTargets) {
        const std::string file = fileName(target);
        if (target == failing && fault == Fault::NameTakenByFolder) {
            EXPECT_TRUE(fs::is_directory(Folder / file));
            EXPECT_EQ(fileBytes(file + "/inuti.txt"), "ska stå kvar");
        } else {
            // A run's files are one set: the files before the failing one stay old as well.
            EXPECT_EQ(fileBytes(file), Before[target]) << file << " was changed";
        }
    }

    Script.Shown.clear();
    setValue("HScroll1", 1);
    EXPECT_EQ(shownValue(control("Label1")), "X");

    ASSERT_NO_FATAL_FAILURE(takeAway(fault, failing));
    act(failing);
    if (failing == Target::GradingFile) {
        EXPECT_THAT(shownTexts(), ElementsAre(CorrectRowAsked, StartsWith(GradedStart)));
        EXPECT_EQ(fileBytes(failingName), GradedBytes);
        // The run button works after a failed grading as well.
        Script.Shown.clear();
        click("Command1");
    }
    EXPECT_THAT(shownTexts(), IsEmpty());
    EXPECT_EQ(shownValue(control("enkelrad")), SignChangedRow);
    for (Target target : RunOrder)
        EXPECT_NE(fileBytes(fileName(target)), Before[target]) << fileName(target);
    const std::string rows = fileBytes(fileName(Target::RowsFile));
    EXPECT_THAT(rows, StartsWith(std::to_string(RowCount) + "\r\n"));
    EXPECT_EQ(rows.size(), Sizes[Target::RowsFile]);
    EXPECT_EQ(folderEntries(), allFileNames());
}

INSTANTIATE_TEST_SUITE_P(
    RealFaults, WindowFaultTest,
    ::testing::Values(
        FaultCase{"FullDiskAtRowsFile", Fault::FullDisk, Target::RowsFile},
        FaultCase{"FullDiskAtSubmissionFile", Fault::FullDisk, Target::SubmissionFile},
        FaultCase{"FullDiskAtRunReport", Fault::FullDisk, Target::RunReport},
        FaultCase{"FullDiskAtGradingFile", Fault::FullDisk, Target::GradingFile},
        FaultCase{"ReadOnlyFolderForARun", Fault::ReadOnly, Target::RowsFile},
        FaultCase{"ReadOnlyFolderForGrading", Fault::ReadOnly, Target::GradingFile},
        FaultCase{"FolderNamedAsRowsFile", Fault::NameTakenByFolder, Target::RowsFile},
        FaultCase{"FolderNamedAsSubmissionFile", Fault::NameTakenByFolder, Target::SubmissionFile},
        FaultCase{"FolderNamedAsRunReport", Fault::NameTakenByFolder, Target::RunReport},
        FaultCase{"FolderNamedAsGradingFile", Fault::NameTakenByFolder, Target::GradingFile}),
    [](const auto& info) { return info.param.Name; });

} // namespace
} // namespace quorbel::test
