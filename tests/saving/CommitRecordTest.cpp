// The commit record's bytes: what a save writes, read back, and every way a killed writer or a
// scribbling hand can leave it.
#include "saving/CommitRecord.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace quorbel {
namespace {

// The second entry is the hard one: its folder isn't empty, and its temporary and target names
// hold a newline, so a reader that split the record at line ends would take it apart wrongly. The
// tests below share both entries, and their byte counts depend on these exact names.
const std::vector<CommitEntry> Set{
    {"Quorbel_ratta.txt", "", ".Quorbel_ratta.txt.41.0.tmp", "Quorbel_ratta.txt"},
    {"Quorbel_12-25-2026.txt", "../annan/", ".riktig\ntxt.41.1.tmp", "riktig\ntxt"},
};

TEST(CommitRecord, IsWrittenInFieldsOfTheirOwnLength) {
    // Each field is its length in bytes, a colon, the bytes and a newline. The length settles
    // where a field ends, so "10:riktig\ntxt" reads as one name of 6 + 1 + 3 bytes, and an empty
    // folder still takes its line as "0:".
    EXPECT_EQ(commitRecordText(Set, false), "Quorbel sparning 1\n"
                                            "filer 2\n"
                                            "17:Quorbel_ratta.txt\n"
                                            "0:\n"
                                            "27:.Quorbel_ratta.txt.41.0.tmp\n"
                                            "17:Quorbel_ratta.txt\n"
                                            "22:Quorbel_12-25-2026.txt\n"
                                            "9:../annan/\n"
                                            "20:.riktig\ntxt.41.1.tmp\n"
                                            "10:riktig\ntxt\n");
    const std::string committed = commitRecordText(Set, true);
    const std::string intent = commitRecordText(Set, false);
    ASSERT_TRUE(committed.starts_with(intent));
    // The closing line is "klar ", 16 checksum digits and a newline: 5 + 16 + 1 = 22 bytes, added
    // after an otherwise unchanged intent.
    EXPECT_EQ(committed.size(), intent.size() + 22);
    EXPECT_TRUE(committed.substr(intent.size()).starts_with("klar "));
}

TEST(CommitRecord, ReadsBackWhatWasWritten) {
    // An uncommitted record must give back its entries too, since they name the temporary files to
    // remove.
    for (const bool committed : {false, true}) {
        const CommitRecordReading reading = readCommitRecord(commitRecordText(Set, committed));
        EXPECT_EQ(reading.Committed, committed);
        ASSERT_EQ(reading.Entries.size(), Set.size());
        for (std::size_t i = 0; i < Set.size(); ++i) {
            EXPECT_EQ(reading.Entries[i].Name, Set[i].Name);
            EXPECT_EQ(reading.Entries[i].Folder, Set[i].Folder);
            EXPECT_EQ(reading.Entries[i].Temporary, Set[i].Temporary);
            EXPECT_EQ(reading.Entries[i].Target, Set[i].Target);
        }
    }
}

// A record cut off anywhere is never taken for a committed one, and what stands whole of it
// still names the temporary files to remove.
TEST(CommitRecord, CutShortAnywhereIsNotCommitted) {
    const std::string whole = commitRecordText(Set, true);
    // The heading and count take 27 bytes and the first entry 76, so this is 103.
    const std::size_t firstEntryEnd = std::string("Quorbel sparning 1\nfiler 2\n17:Quorbel_ratta."
                                                  "txt\n0:\n27:.Quorbel_ratta.txt.41.0.tmp\n17:"
                                                  "Quorbel_ratta.txt\n")
                                          .size();
    // Stops one byte short of the whole, so a record lacking just its last newline is also tried.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const CommitRecordReading reading = readCommitRecord(whole.substr(0, length));
        EXPECT_FALSE(reading.Committed) << length;
        // With 201 bytes in all, lengths 0 to 102 give no entry, 103 to 178 give one, and 179 to
        // 200 give both, the closing line being absent or partial.
        EXPECT_EQ(reading.Entries.size(), length < firstEntryEnd       ? 0u
                                          : length < whole.size() - 22 ? 1u
                                                                       : 2u)
            << length;
    }
}

// The text with a closing line whose checksum matches it.
std::string closedByHand(const std::string& text) {
    // Sixteen hex digits, zero-padded to a fixed width, and the terminating null.
    char checksum[17];
    std::snprintf(checksum, sizeof checksum, "%016llx",
                  static_cast<unsigned long long>(recordChecksum(text)));
    return text + "klar " + checksum + "\n";
}

TEST(CommitRecord, DamagedOrForeignIsNotCommitted) {
    const std::string whole = commitRecordText(Set, true);
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t entries;
    };
    std::string flipped = whole;
    // Byte 40 lies inside the first name, which starts at byte 30. Its length stays 17, so both
    // entries still parse and the checksum alone tells of the change.
    flipped[40] ^= 1;
    std::string otherChecksum = whole;
    // The last checksum digit, just before the newline; the choice between 0 and 1 makes sure it
    // really changes.
    otherChecksum[otherChecksum.size() - 2] =
        otherChecksum[otherChecksum.size() - 2] == '0' ? '1' : '0';
    // Here and in the next set the closing line is written by commitRecordText itself, so it is
    // what the entry says that must get it refused.
    const std::vector<CommitEntry> outOfFolder{
        {"Quorbel_ratta.txt", "", ".passwd.1.0.tmp", "../passwd"}};
    const std::vector<CommitEntry> notItsTemporary{
        {"Quorbel_ratta.txt", "", "anteckningar.txt", "Quorbel_ratta.txt"}};
    // Two entries are expected where the damage leaves the fields readable, none where the
    // heading, the count or an entry is itself refused.
    const std::vector<Case> cases{
        {"ByteFlippedInAName", flipped, 2},
        {"ChecksumChanged", otherChecksum, 2},
        {"BytesAfterTheClosingLine", whole + "x", 2},
        {"TargetLeadsOutOfItsFolder", commitRecordText(outOfFolder, true), 0},
        {"TemporaryNotTheTargetsOwn", commitRecordText(notItsTemporary, true), 0},
        {"NoHeading", whole.substr(5), 0},
        // Checksummed, but not as a save writes a number: a hand's work, not a save's.
        {"CountWithALeadingZero", closedByHand("Quorbel sparning 1\nfiler 00\n"), 0},
        {"Empty", "", 0},
    };
    for (const Case& c : cases) {
        const CommitRecordReading reading = readCommitRecord(c.bytes);
        EXPECT_FALSE(reading.Committed) << c.name;
        EXPECT_EQ(reading.Entries.size(), c.entries) << c.name;
    }
}

} // namespace
} // namespace quorbel
