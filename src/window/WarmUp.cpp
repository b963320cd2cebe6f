#include "window/WarmUp.h"

#include "files/RowsFile.h"
#include "files/RunReport.h"
#include "files/SubmissionFile.h"
#include "generation/RunDriver.h"
#include "generation/RunSettings.h"
#include "generation/RunStatistics.h"
#include "saving/Disk.h"

#include <cstddef>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace quorbel {

namespace {

// Any seed will do: the rows are thrown away.
constexpr std::uint64_t WarmUpSeed = 1;

// Reads and writes back one byte of every page, so that the run's first write to a page
// costs no fault; the bytes are the ones the page held.
template <typename Slot> void faultInPages(SlotArray<Slot>& slots) {
    constexpr std::size_t Page = 4096; // or less than a page: every page is touched either way
    auto* bytes = reinterpret_cast<volatile unsigned char*>(slots.data());
    const std::size_t size = sizeof(Slot) * SlotArray<Slot>::size();
    for (std::size_t at = 0; at < size; at += Page)
        bytes[at] = bytes[at];
    bytes[size - 1] = bytes[size - 1];
}

// The run's uniqueness set is made by the first run and kept for every run after it; the three
// files' bytes are allocated, filled and freed as a real run's are: each file's bytes only once
// the file before it is gone, as the save makes them, so that the warm-up takes no more memory
// at once than a run does.
void throwAwayRun(WindowTables& scratch) {
    RunSettings settings;
    settings.RowCount = MaxRowCount;
    const RunResult run = startRun(settings, scratch, WarmUpSeed);
    if (run.End == RunEnd::Refused)
        return;
    const RowSignTable& rows = scratch.RowSignTexts;
    (void)rowsFileBytes(rows, run.LastRowIndex);
    (void)submissionFileBytes(rows, run.LastRowIndex);
    countSigns(rows, run.LastRowIndex, scratch.SignCounts);
    putRunReport(rows, scratch.ChangeListTexts, scratch.SignCounts, run.ChangeCounts,
                 run.SingleRowText, scratch.LockTable, run.LastRowIndex, nullptr,
                 [](std::string_view) { return true; });
}

} // namespace

void warmUpRun(WindowTables& tables) {
    try {
        // The C library hands out blocks of these sizes straight from the system, and gives
        // them back when freed, until it has seen one freed; from then on it keeps such room.
        // So the first throw-away run teaches it the sizes, and the second leaves the room
        // in its keeping, already touched, for the real run.
        const auto scratch = std::make_unique<WindowTables>();
        throwAwayRun(*scratch);
        throwAwayRun(*scratch);
    } catch (const std::bad_alloc&) {
        // Short of memory now: the real run will say so if it is short too.
    }
    faultInPages(tables.RowSignTexts);
    faultInPages(tables.ChangeListTexts);
    // The save asks once per process who is writing (the machine's boot and the process's
    // start, read from the system's files), and hands the old files to a thread to close: the
    // first thread that ends leaves its stack for the next, which then needs no new memory.
    (void)platformDisk().self();
    try {
        std::thread([] {}).join();
    } catch (const std::system_error&) {
        // No thread to be had now: the save closes its old files itself if it gets none either.
    }
}

} // namespace quorbel
