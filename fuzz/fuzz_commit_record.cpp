// Any bytes at the commit record's name: a record cut short by a kill, damaged on the disk, or
// put there by someone else. What is read of it must name only temporary files of the
// program's pattern beside plain names, and only a record as a save writes it is committed.
#include "saving/CommitRecord.h"
#include "saving/FileSet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const quorbel::CommitRecordReading reading = quorbel::readCommitRecord(bytes);
    for (const quorbel::CommitEntry& entry : reading.Entries) {
        if (entry.Target.find('/') != std::string::npos || entry.Target == ".." ||
            !quorbel::isTemporaryNameOf(entry.Temporary, entry.Target))
            std::abort(); // a record must never lead a rename or a removal out of its folder
    }
    if (reading.Committed && quorbel::commitRecordText(reading.Entries, true) != bytes)
        std::abort(); // committed is what a save wrote, byte for byte
    return 0;
}
