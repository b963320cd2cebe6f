// One user action in a folder, done the way the window does it, for the transaction tests to
// watch from outside and kill: "Starta uträkning" (run <rows> <seed>), "Rätta" (grade <correct
// row>) or "Verifiera…" (check). It prints the one message the user would see, or nothing, and
// ends with 0. Under the syscall shim it arms the shim right before the action and disarms it
// right after, so that making the rows and printing count as no step of the save.
#include "checking/DuplicateCheck.h"
#include "checking/Grading.h"
#include "files/RowsFile.h"
#include "files/RunFiles.h"
#include "generation/RunDriver.h"
#include "model/WindowTables.h"

#include <dlfcn.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace quorbel;

// A fixed day, so that every probe's files have the same names.
constexpr Date Today{2026, 12, 22};

// The shim's switch, where the shim is preloaded; without it there is nothing to switch.
void switchShim(const char* name) {
    if (void* found = dlsym(RTLD_DEFAULT, name)) {
        void (*function)() = nullptr;
        static_assert(sizeof function == sizeof found);
        std::memcpy(&function, &found, sizeof function);
        function();
    }
}

void show(std::string_view message) {
    if (!message.empty())
        std::printf("%.*s\n", static_cast<int>(message.size()), message.data());
}

template <typename Number> bool readNumber(std::string_view text, Number& number) {
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
    return failure == std::errc{} && end == text.data() + text.size();
}

int usage() {
    std::fputs("usage: save_probe <folder> run <rows> <seed> | grade <correct row> | check\n",
               stderr);
    return 2;
}

int run(const std::filesystem::path& folder, std::string_view rowsText, std::string_view seedText) {
    int rows = 0;
    std::uint64_t seed = 0;
    if (!readNumber(rowsText, rows) || !readNumber(seedText, seed))
        return usage();
    auto tables = std::make_unique<WindowTables>();
    RunSettings settings;
    settings.RowCount = rows;
    const RunResult result = startRun(settings, *tables, seed);
    if (result.End == RunEnd::Refused) {
        show(result.FaultMessage);
        return 0;
    }
    if (result.End == RunEnd::CutShort)
        show(result.CutShortMessage);
    switchShim("quorbel_shim_arm");
    const std::optional<FileFault> fault = writeRunFiles(folder, Today, *tables, result);
    switchShim("quorbel_shim_disarm");
    if (fault)
        show(fault->Message);
    return 0;
}

// "Rätta" and "Verifiera…": the rows file read, then act(tables, rowCount) on its rows, all
// under the shim; shows the reading's fault or what act answers.
template <typename Act> int readRowsThen(const std::filesystem::path& folder, Act act) {
    auto tables = std::make_unique<WindowTables>();
    switchShim("quorbel_shim_arm");
    const RowsReading reading = readRowsFile(folder, tables->LoadedRows);
    const std::string message =
        reading.Fault ? reading.Fault->Message : act(*tables, reading.RowCount);
    switchShim("quorbel_shim_disarm");
    show(message);
    return 0;
}

int grade(const std::filesystem::path& folder, std::string_view correctRow) {
    return readRowsThen(folder, [&](WindowTables& tables, int rowCount) {
        return gradeRows(correctRow, tables.LoadedRows, rowCount, tables.RightCounts, folder, Today)
            .Message;
    });
}

int check(const std::filesystem::path& folder) {
    return readRowsThen(folder, [](WindowTables& tables, int rowCount) {
        return duplicateCheckMessage(findDuplicateRow(tables.LoadedRows, rowCount));
    });
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage();
    const std::filesystem::path folder = argv[1];
    const std::string_view action = argv[2];
    if (action == "run" && argc == 5)
        return run(folder, argv[3], argv[4]);
    if (action == "grade" && argc == 4)
        return grade(folder, argv[3]);
    if (action == "check" && argc == 3)
        return check(folder);
    return usage();
}
