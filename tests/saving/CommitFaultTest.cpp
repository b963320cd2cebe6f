// Faults after the commit point: the new set is the folder's, one of its files cannot be put
// in place yet, or the disk reports an error confirming it; and a result file, saved alone,
// that cannot take its place. The user is told what is saved and
// what is not; "Rätta" and "Verifiera…" never read a mixed set; the next action finishes it.
#include "FileFlags.h"
#include "RealFaults.h"
#include "TestFolder.h"
#include "WrappedCalls.h"
#include "checking/Grading.h"
#include "files/RowsFile.h"
#include "files/RunFiles.h"
#include "generation/RunDriver.h"
#include "saving/CommitRecord.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using test::AllTargets;
using test::Call;
using test::CallFault;
using test::failing;
using test::namesIn;
using test::readBytes;
using test::setFileFlags;
using test::Target;
using test::TestFolder;
using test::writeBytes;

const Date Today{2026, 12, 22};

std::string fileName(Target target) { return test::fileName(target, Today); }

// The rows of a submission file, as the rows file writes them: "E,1,X,2,…" to "1X2…".
std::vector<std::string> submittedRows(const std::string& bytes) {
    std::vector<std::string> rows;
    std::size_t at = bytes.find("\r\n");
    while (at != std::string::npos && at + 2 < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", at + 2);
        std::string row;
        for (std::size_t i = at + 4; i < end; i += 2)
            row += bytes[i];
        rows.push_back(row);
        at = end;
    }
    return rows;
}

enum class Action { Run, Grading };

struct CommitFaultCase {
    const char* name;
    Action action;
    std::vector<CallFault> faults;
    std::string message; // empty when the save succeeds
    FileFaultKind kind = FileFaultKind::SaveUnfinished;
    bool appendOnly = false; // the submission file is made append-only at its rename
};

void PrintTo(const CommitFaultCase& c, std::ostream* os) { *os << c.name; }

class AfterTheCommit : public ::testing::TestWithParam<CommitFaultCase> {
protected:
    void SetUp() override {
        RunSettings settings;
        settings.RowCount = 900;
        run_ = startRun(settings, *tables_, 5);
        ASSERT_EQ(run_.End, RunEnd::Completed);
        // The new set and its grading, saved where nothing fails: what the folder must hold
        // once the set is finished.
        const fs::path scratch = own_.path() / "facit";
        fs::create_directory(scratch);
        ASSERT_FALSE(writeRunFiles(scratch, Today, *tables_, run_));
        ASSERT_EQ(grade(scratch).End, GradingEnd::Graded);
        for (Target target : AllTargets)
            new_[target] = readBytes(scratch / fileName(target));

        folder_ = own_.path() / "arbete";
        fs::create_directory(folder_);
        for (Target target : AllTargets)
            writeBytes(folder_ / fileName(target), "gammal " + fileName(target) + "\r\n");
        if (GetParam().action == Action::Grading)
            writeBytes(folder_ / fileName(Target::RowsFile), new_[Target::RowsFile]);
    }

    void TearDown() override {
        test::setCallFaults({});
        setFileFlags(folder_ / fileName(Target::SubmissionFile), 0);
    }

    GradingResult grade(const fs::path& folder) {
        const RowsReading reading = readRowsFile(folder, tables_->LoadedRows);
        if (reading.Fault)
            return GradingResult{GradingEnd::FileFailed, reading.Fault->Message};
        return gradeRows(CorrectRow, tables_->LoadedRows, reading.RowCount, tables_->RightCounts,
                         folder, Today);
    }

    // A grading tells only its message; its kind is the one the case expects.
    std::optional<FileFault> act(Action action) {
        if (action == Action::Run)
            return writeRunFiles(folder_, Today, *tables_, run_);
        const GradingResult result = grade(folder_);
        if (result.End == GradingEnd::Graded)
            return std::nullopt;
        return FileFault{GetParam().kind, result.Message};
    }

    static constexpr const char* CorrectRow = "1X21X211X2X12";
    TestFolder own_;
    fs::path folder_;
    std::unique_ptr<WindowTables> tables_ = std::make_unique<WindowTables>();
    RunResult run_;
    std::map<Target, std::string> new_;
};

TEST_P(AfterTheCommit, TellsWhatIsSavedAndTheNextActionFinishesTheSet) {
    const CommitFaultCase& c = GetParam();
    std::vector<CallFault> faults = c.faults;
    if (c.appendOnly) {
        const fs::path submission = folder_ / fileName(Target::SubmissionFile);
        CallFault madeAppendOnly = failing(Call::Rename, 2, 1, 0);
        madeAppendOnly.Before = [submission] { setFileFlags(submission, FS_APPEND_FL); };
        faults.push_back(madeAppendOnly);
    }
    test::setCallFaults(faults);
    const std::optional<FileFault> outcome = act(c.action);
    const bool unfinished = c.kind == FileFaultKind::SaveUnfinished && !c.message.empty();

    // What the folder holds until the next action: the set partly renamed, with the record
    // and the temporary files that finish it; or, confirmed or not, the new set in place.
    const std::set<std::string> right{fileName(Target::RowsFile), fileName(Target::SubmissionFile),
                                      fileName(Target::RunReport), fileName(Target::GradingFile)};
    if (unfinished) {
        const std::set<std::string> names = namesIn(folder_);
        EXPECT_TRUE(names.contains(std::string(CommitRecordName)));
        EXPECT_GT(names.size(), right.size() + 1) << "no temporary file is kept to finish the set";
        // "Rätta" refuses as long as the cause lasts, rather than grade a mixed set.
        LoadedRowTable loaded;
        const RowsReading refused = readRowsFile(folder_, loaded);
        ASSERT_TRUE(refused.Fault);
        EXPECT_EQ(refused.Fault->Kind, FileFaultKind::EarlierSaveUnfinished);
        EXPECT_TRUE(refused.Fault->Message.starts_with("Den förra sparningen är inte klar: filen "))
            << refused.Fault->Message;
    }
    if (c.kind == FileFaultKind::WriteFailed) {
        EXPECT_EQ(namesIn(folder_), right) << "a temporary file or a record is left";
        EXPECT_EQ(readBytes(folder_ / fileName(Target::GradingFile)),
                  "gammal " + fileName(Target::GradingFile) + "\r\n");
    }
    test::setCallFaults({});
    setFileFlags(folder_ / fileName(Target::SubmissionFile), 0);

    ASSERT_EQ(outcome.has_value(), !c.message.empty());
    if (outcome) {
        EXPECT_EQ(outcome->Kind, c.kind);
        EXPECT_EQ(outcome->Message, c.message);
    }
    // The next "Rätta" finishes the set and grades the very rows that were handed in.
    const GradingResult next = grade(folder_);
    ASSERT_EQ(next.End, GradingEnd::Graded) << next.Message;
    EXPECT_EQ(namesIn(folder_), right);
    for (Target target : AllTargets) {
        if (target == Target::GradingFile || c.action == Action::Run) {
            EXPECT_EQ(readBytes(folder_ / fileName(target)), new_[target]) << fileName(target);
        }
    }
    if (c.action != Action::Run)
        return;
    const std::vector<std::string> submitted =
        submittedRows(readBytes(folder_ / fileName(Target::SubmissionFile)));
    ASSERT_EQ(static_cast<int>(submitted.size()), 900);
    for (int row = 0; row < 900; ++row)
        EXPECT_EQ(tables_->LoadedRows[row], submitted[static_cast<std::size_t>(row)]) << row;
}

std::string notYetReplaced(Target target, const std::string& cause) {
    return "De nya raderna är sparade, men filen " + fileName(target) +
           " kunde inte ersättas ännu: " + cause +
           ". Quorbel gör klart sparningen vid nästa Starta uträkning, Rätta eller Verifiera, när "
           "felet är åtgärdat; till dess rättas inga rader.";
}

const CommitFaultCase CommitFaultCases[] = {
    {"SubmissionFileMadeAppendOnly",
     Action::Run,
     {},
     notYetReplaced(Target::SubmissionFile, "filen eller mappen får bara utökas, inte ersättas"),
     FileFaultKind::SaveUnfinished,
     true},
    // What the system answers a rename over another user's file in a sticky folder.
    {"SharedFolderRefusesTheReport",
     Action::Run,
     {failing(Call::Rename, 3, 0, EPERM)},
     notYetReplaced(Target::RunReport, "åtkomst nekad")},
    // A network drive or a scanner that holds the file for a moment is waited for.
    {"BusyForAMoment", Action::Run, {failing(Call::Rename, 2, 4, EBUSY)}, ""},
    {"FolderSyncFailsAfterTheRenames",
     Action::Run,
     {failing(Call::Sync, 1, 1, EIO, true)},
     "De nya raderna är sparade och på plats, men disken rapporterade ett fel när filen "
     "Quorbel_ratta.txt skulle bekräftas: läs- eller skrivfel på enheten.",
     FileFaultKind::SaveUnconfirmed},
    // The result file is saved alone: its one rename is its commit point, so a refused rename
    // leaves the old file whole and nothing to finish.
    {"GradingFileRefused",
     Action::Grading,
     {failing(Call::Rename, 1, 0, EPERM)},
     "Kunde inte skriva filen " + fileName(Target::GradingFile) + ": åtkomst nekad.",
     FileFaultKind::WriteFailed},
};

INSTANTIATE_TEST_SUITE_P(Faults, AfterTheCommit, ::testing::ValuesIn(CommitFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorbel
