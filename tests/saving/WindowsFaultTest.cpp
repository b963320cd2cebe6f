// Saving on Windows through the faults wine never shows: a replace that something holds for a
// moment or for long, a file system that cannot name a folder's path, and a listed name that
// is not valid UTF-16.
#include "files/RowsFile.h"
#include "model/WindowTables.h"
#include "saving/CommitRecord.h"
#include "saving/FileSet.h"

#include "LeftRecords.h"
#include "TestFolder.h"
#include "WindowsFaults.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <chrono>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using test::EveryTime;
using test::FaultScript;
using test::namesIn;
using test::PassOn;
using test::readBytes;
using test::ScriptedFailure;
using test::TestFolder;
using test::WrappedCall;
using test::writeBytes;

const std::string Rows(RowsFileName);
const std::string OldRows = "1\r\n1X21X21X21X21\r\n";
const std::string NewRows = "2\r\n1111111111111\r\n2222222222222\r\n";
const std::array<std::string, 3> Names{"a.txt", Rows, "c.txt"};
const std::map<std::string, std::string> NewSet{
    {"a.txt", "ny a\r\n"}, {Rows, NewRows}, {"c.txt", "ny c\r\n"}};

// A folder with an old rows file and c.txt, saved over by a set that also holds a new a.txt:
// each file is moved into place (MoveFileExW) in turn, a.txt first, then the two others over
// their old files.
class FaultedSet : public ::testing::Test {
protected:
    void SetUp() override {
        writeBytes(path(Rows), OldRows);
        writeBytes(path("c.txt"), "gammal c\r\n");
    }

    std::optional<FileFault> saveNewSet() const {
        std::array<FileToSave, 3> files;
        for (std::size_t i = 0; i < files.size(); ++i)
            files[i] = FileToSave{Names[i], NewSet.at(Names[i])};
        return saveFileSet(folder_.path(), files);
    }

    std::map<std::string, std::string> contents() const { return test::contentsOf(folder_.path()); }

    // The files of the set that have a temporary file in the folder now.
    std::set<std::string> withTemporary() const {
        std::set<std::string> files;
        for (const std::string& entry : namesIn(folder_.path())) {
            for (const std::string& name : Names) {
                if (isTemporaryOf(entry, name, platformDisk().self()))
                    files.insert(name);
            }
        }
        return files;
    }

    fs::path path(const std::string& name) const { return folder_.path() / name; }

    TestFolder folder_;
};

struct WholeCase {
    const char* name;
    std::vector<ScriptedFailure> failures;
    std::map<std::string, std::string> leftBySystem; // beside the set, where Windows leaves it
};

void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.name; }

class FaultedSetMadeWhole : public FaultedSet, public ::testing::WithParamInterface<WholeCase> {};

// After the commit point every file of the set reaches its place: through a moment's hold on
// a file, and through a replace that leaves the new file under its temporary name, which is
// then the only copy of the new bytes.
TEST_P(FaultedSetMadeWhole, EndsWithTheNewSetAndNothingOfTheSave) {
    const WholeCase& c = GetParam();
    FaultScript script(c.failures);
    EXPECT_EQ(saveNewSet(), std::nullopt);
    script.end();
    std::map<std::string, std::string> expected = NewSet;
    expected.insert(c.leftBySystem.begin(), c.leftBySystem.end());
    EXPECT_EQ(contents(), expected);
    const int scripted = std::accumulate(
        c.failures.begin(), c.failures.end(), 0,
        [](int sum, const ScriptedFailure& f) { return f.Error == PassOn ? sum : sum + f.Times; });
    EXPECT_EQ(script.failed(), scripted);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultedSetMadeWhole,
    ::testing::Values(
        WholeCase{"ScannerHoldsAnOldFileAMoment",
                  {{WrappedCall::MoveFile, PassOn, 1}, // a.txt's
                   {WrappedCall::MoveFile, ERROR_SHARING_VIOLATION, 3}},
                  {}},
        WholeCase{
            "RangeOfAnOldFileLockedAMoment",
            {{WrappedCall::MoveFile, PassOn, 1}, {WrappedCall::MoveFile, ERROR_LOCK_VIOLATION, 2}},
            {}},
        // Held open by a scanner that lets it be deleted: the file system puts nothing in the
        // place of an open file.
        WholeCase{
            "AccessDeniedAMoment",
            {{WrappedCall::MoveFile, PassOn, 1}, {WrappedCall::MoveFile, ERROR_ACCESS_DENIED, 2}},
            {}},
        WholeCase{"OldFileNotRemovedAtFirst",
                  {{WrappedCall::MoveFile, PassOn, 1},
                   {WrappedCall::MoveFile, ERROR_UNABLE_TO_REMOVE_REPLACED, 1}},
                  {}},
        WholeCase{"NewFileHeldAMoment", {{WrappedCall::MoveFile, ERROR_SHARING_VIOLATION, 3}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file held for longer than the save tries: the new set is committed, the user hears which
// file is not in place yet, no reading sees the set half old and half new, and the first
// action after the hold ends puts the rest in place.
TEST_F(FaultedSet, AFileHeldPastTheRetryTimeIsPutInPlaceByTheNextAction) {
    FaultScript script({{WrappedCall::MoveFile, PassOn, 1}, // a.txt's
                        {WrappedCall::MoveFile, ERROR_SHARING_VIOLATION, EveryTime}});
    const auto start = std::chrono::steady_clock::now();
    const std::optional<FileFault> fault = saveNewSet();
    EXPECT_GE(std::chrono::steady_clock::now() - start, ReplaceRetryTime);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Kind, FileFaultKind::SaveUnfinished);
    EXPECT_EQ(fault->Message,
              "De nya filerna är sparade, men filen Quorbel_ratta.txt kunde inte ersättas ännu: "
              "filen används av ett annat program. Quorbel gör klart sparningen vid nästa Starta "
              "uträkning, Rätta eller Verifiera, när felet är åtgärdat; till dess rättas inga "
              "rader.");
    EXPECT_EQ(readBytes(path("a.txt")), "ny a\r\n");
    EXPECT_EQ(readBytes(path(Rows)), OldRows);
    EXPECT_EQ(readBytes(path("c.txt")), "gammal c\r\n");
    EXPECT_EQ(withTemporary(), (std::set<std::string>{Rows, "c.txt"}));
    EXPECT_TRUE(fs::exists(path(std::string(CommitRecordName))));

    LoadedRowTable loaded;
    RowsReading reading = readRowsFile(folder_.path(), loaded);
    ASSERT_TRUE(reading.Fault);
    EXPECT_EQ(reading.Fault->Kind, FileFaultKind::EarlierSaveUnfinished);
    EXPECT_EQ(reading.Fault->Message,
              "Den förra sparningen är inte klar: filen Quorbel_ratta.txt kunde inte ersättas: "
              "filen används av ett annat program. Åtgärda felet och försök igen; till dess "
              "rättas inga rader.");

    script.end();
    reading = readRowsFile(folder_.path(), loaded);
    EXPECT_FALSE(reading.Fault);
    EXPECT_EQ(reading.RowCount, 2);
    EXPECT_EQ(contents(), NewSet);
}

// Some network redirectors and file systems of other makers cannot name a handle's path: the
// folder is then found by the path it was opened by, for saving, cleaning up and reading.
TEST_F(FaultedSet, AFolderWhosePathTheSystemCannotNameIsFoundByThePathItWasOpenedBy) {
    writeBytes(path(temporaryName(Rows, TemporaryKind::Alone, test::goneWriter(), 0)),
               "kvarlämnad");
    FaultScript script({{WrappedCall::FinalPath, ERROR_INVALID_FUNCTION, EveryTime}});
    EXPECT_EQ(saveNewSet(), std::nullopt);
    EXPECT_EQ(contents(), NewSet);
    LoadedRowTable loaded;
    const RowsReading reading = readRowsFile(folder_.path(), loaded);
    EXPECT_FALSE(reading.Fault);
    EXPECT_EQ(reading.RowCount, 2);
    EXPECT_GT(script.failed(), 0);
}

// Another program may give a file a name with a lone surrogate, which no UTF-8 holds: the
// clean-up passes over it and goes on with the folder's other entries.
TEST(WindowsListing, ANameThatIsNotValidUtf16IsPassedOver) {
    TestFolder folder;
    const fs::path leftover =
        fs::u8path(temporaryName(Rows, TemporaryKind::Alone, test::goneWriter(), 0));
    const std::wstring loneSurrogate = L".Quorbel_\xD800.txt.4242.1.tmp";
    writeBytes(folder.path() / leftover, "kvarlämnad");
    const FolderOpening opening = openFolder(folder.path());
    const LockTaking taking = lockFolder(opening.Opened, std::chrono::milliseconds{0});
    ASSERT_TRUE(taking.Lock.held());

    FaultScript script({});
    script.listAlso(loneSurrogate);
    EXPECT_NO_THROW(removeLeftoverTemporaries(opening.Opened, taking.Lock));
    EXPECT_TRUE(script.listed());
    const std::vector<std::wstring> deleted = script.deleted();
    ASSERT_EQ(deleted.size(), 1U);
    EXPECT_TRUE(deleted[0].ends_with(L"\\" + leftover.native()));
    EXPECT_FALSE(fs::exists(folder.path() / leftover));
}

} // namespace
} // namespace quorbel
