// Any bytes at the commit record's name: a record cut short by a kill, damaged on the disk, or
// put there by someone else. What is read of it must name only temporary files of its own
// writer's pattern beside plain names, and only a record as a save writes it is committed.
#include "saving/CommitRecord.h"
#include "saving/FileSet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const quorbel::CommitRecordReading reading = quorbel::readCommitRecord(bytes);
    const quorbel::CommitRecord& record = reading.Record;
    for (const quorbel::CommitEntry& entry : record.Entries) {
        // A record must never lead a rename or a removal out of its folder, nor name a file
        // its writer did not make.
        if (!quorbel::isPlainName(entry.Target) || !quorbel::isPlainName(entry.Name) ||
            entry.Temporary.find('\0') != std::string::npos ||
            !quorbel::isTemporaryOf(entry.Temporary, entry.Target, record.Writer))
            std::abort();
    }
    if (reading.Committed && quorbel::commitRecordText(record, true) != bytes)
        std::abort(); // committed is what a save wrote, byte for byte
    return 0;
}
