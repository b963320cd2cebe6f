// The commit record's bytes: what a save writes, read back, and every way a killed writer or a
// scribbling hand can leave it.
#include "saving/CommitRecord.h"
#include "saving/FileSet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace quorbel {
namespace {

// The third number is the process, which a later test sets to 42 to stand for another writer. The
// machine text holds a slash, which no file name can carry, so temporary names hold machineTag of
// it instead.
const WriterId Writer{"1000", "laptop/6f1c", 41, 98765};

CommitRecord recordOf(std::vector<CommitEntry> entries, WriterId writer = Writer) {
    // The folder identity here equals the one in the first entry of Set, so that entry lies in the
    // working folder while the second, under 0x802, lies elsewhere.
    return CommitRecord{writer, NodeId{0x801, 0x2a}, std::move(entries)};
}

std::string temporaryOf(std::string_view target, std::uint64_t counter) {
    // The name is made for Writer whatever writer recordOf is given, so a record for another
    // writer would need its temporary names made separately.
    return temporaryName(target, TemporaryKind::InSet, Writer, counter);
}

// The two entries differ on purpose. The first has equal name and target and a known temporary
// identity; the second has a target unlike its name, with a line break inside it, and an all-zero
// temporary identity.
const CommitRecord Set = recordOf({
    {"Quorbel_ratta.txt", NodeId{0x801, 0x2a}, temporaryOf("Quorbel_ratta.txt", 0),
     NodeId{0x801, 0x77}, "Quorbel_ratta.txt"},
    {"Quorbel_12-25-2026.txt", NodeId{0x802, 0x10}, temporaryOf("riktig\ntxt", 1), NodeId{},
     "riktig\ntxt"},
});

TEST(CommitRecord, IsWrittenInFieldsOfTheirOwnLength) {
    const std::string first = temporaryOf("Quorbel_ratta.txt", 0);
    const std::string second = temporaryOf("riktig\ntxt", 1);
    // Each field is its byte count, a colon, the bytes and a newline, so a reader goes by the
    // count and not by the line break: "riktig\ntxt" is 10 bytes, newline included. An identity is
    // two numbers of 16 hex digits each, 0x801 and 0x2a giving 32 characters. Temporary name
    // lengths are computed because the names depend on the writer's tag.
    EXPECT_EQ(commitRecordText(Set, false), "Quorbel sparning 2\n"
                                            "4:1000\n"
                                            "11:laptop/6f1c\n"
                                            "2:41\n"
                                            "5:98765\n"
                                            "32:0000000000000801000000000000002a\n"
                                            "filer 2\n"
                                            "17:Quorbel_ratta.txt\n"
                                            "32:0000000000000801000000000000002a\n" +
                                                std::to_string(first.size()) + ":" + first +
                                                "\n"
                                                "32:00000000000008010000000000000077\n"
                                                "17:Quorbel_ratta.txt\n"
                                                "22:Quorbel_12-25-2026.txt\n"
                                                "32:00000000000008020000000000000010\n" +
                                                std::to_string(second.size()) + ":" + second +
                                                "\n"
                                                "32:00000000000000000000000000000000\n"
                                                "10:riktig\ntxt\n");
    const std::string committed = commitRecordText(Set, true);
    const std::string intent = commitRecordText(Set, false);
    ASSERT_TRUE(committed.starts_with(intent));
    // The closing line is "klar " (5), a checksum of 16 hex digits and a newline (1), 22 bytes in
    // all. Committing appends it and leaves every earlier byte as it was.
    EXPECT_EQ(committed.size(), intent.size() + 22);
    EXPECT_TRUE(committed.substr(intent.size()).starts_with("klar "));
}

// Written again once the temporary files are made, the record is never shorter than before:
// written in place, it needs no cutting.
TEST(CommitRecord, GivingTheIdentitiesNeverShortensIt) {
    CommitRecord before = Set;
    // All identities start as zero here, the state before any temporary file exists.
    for (CommitEntry& entry : before.Entries)
        entry.TemporaryId = NodeId{};
    CommitRecord after = Set;
    // All bits set is the widest value an identity can take. Fixed-width hex makes it 32
    // characters, the same as zero, so the two texts must be equal in length.
    after.Entries[1].TemporaryId = NodeId{~0ULL, ~0ULL};
    EXPECT_EQ(commitRecordText(before, false).size(), commitRecordText(after, false).size());
}

TEST(CommitRecord, ReadsBackWhatWasWritten) {
    // A record without its closing line must still give its writer and entries in full; Committed
    // is the one thing that differs between the two rounds.
    for (const bool committed : {false, true}) {
        const CommitRecordReading reading = readCommitRecord(commitRecordText(Set, committed));
        EXPECT_EQ(reading.Committed, committed);
        EXPECT_TRUE(reading.HasWriter);
        EXPECT_EQ(reading.Record.Writer, Writer);
        EXPECT_EQ(reading.Record.WorkingFolder, Set.WorkingFolder);
        ASSERT_EQ(reading.Record.Entries.size(), Set.Entries.size());
        for (std::size_t i = 0; i < Set.Entries.size(); ++i) {
            const CommitEntry& read = reading.Record.Entries[i];
            const CommitEntry& written = Set.Entries[i];
            EXPECT_EQ(read.Name, written.Name);
            EXPECT_EQ(read.Folder, written.Folder);
            EXPECT_EQ(read.Temporary, written.Temporary);
            EXPECT_EQ(read.TemporaryId, written.TemporaryId);
            EXPECT_EQ(read.Target, written.Target);
        }
    }
}

// A record cut off anywhere is never taken for a committed one, and what stands whole of it
// still names the temporary files to remove.
TEST(CommitRecord, CutShortAnywhereIsNotCommitted) {
    const std::string whole = commitRecordText(Set, true);
    const std::string oneEntry = commitRecordText(recordOf({Set.Entries[0]}), false);
    // The offset in the two-entry text where the first entry ends. It is measured on a one-entry
    // record, whose count line is swapped for the one that stands in whole; both are 8 bytes, so
    // the entry ends at the same place in each.
    const std::size_t firstEntryEnd =
        oneEntry.size() - std::string("filer 1\n").size() + std::string("filer 2\n").size();
    // The count line follows the writer and the working folder, so HasWriter turns true once both
    // stand whole, up to and including the last newline before "filer ".
    const std::size_t writerEnd = whole.find("filer ");
    // The loop stops one byte short of the full text, so the last case lacks just the final
    // newline, and that too must read as not committed.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const CommitRecordReading reading = readCommitRecord(whole.substr(0, length));
        EXPECT_FALSE(reading.Committed) << length;
        EXPECT_EQ(reading.HasWriter, length >= writerEnd) << length;
        // An entry counts from the moment its last newline is there. Without the 22 bytes of the
        // closing line both entries are complete, which gives 2 from that length on.
        EXPECT_EQ(reading.Record.Entries.size(), length < firstEntryEnd       ? 0u
                                                 : length < whole.size() - 22 ? 1u
                                                                              : 2u)
            << length;
    }
}

// The text with a closing line whose checksum matches it.
std::string closedByHand(const std::string& text) {
    // Sixteen hex digits and the terminating NUL that snprintf writes.
    char checksum[17];
    std::snprintf(checksum, sizeof checksum, "%016llx",
                  static_cast<unsigned long long>(recordChecksum(text)));
    return text + "klar " + checksum + "\n";
}

TEST(CommitRecord, DamagedOrForeignIsNotCommitted) {
    const std::string whole = commitRecordText(Set, true);
    // The entries member is the number of entries the reader must still return although the record
    // is not committed.
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t entries;
    };
    std::string flipped = whole;
    // Flipping the lowest bit turns the "o" of the first entry's name into "n". The length still
    // fits, so both entries are read and the checksum alone tells the damage.
    flipped[whole.find("Quorbel_ratta") + 2] ^= 1;
    std::string otherChecksum = whole;
    // The last hex digit, just before the newline, is replaced by one sure to differ from it.
    otherChecksum[otherChecksum.size() - 2] =
        otherChecksum[otherChecksum.size() - 2] == '0' ? '1' : '0';
    const NodeId here{0x801, 0x2a};
    // The same machine and start as Writer but process 42 instead of 41, so the name is well
    // formed and yet not this record's own.
    const std::string ofOtherWriter = temporaryName("Quorbel_ratta.txt", TemporaryKind::InSet,
                                                    WriterId{"1000", "laptop/6f1c", 42, 98765}, 0);
    const std::string alone = temporaryName("Quorbel_ratta.txt", TemporaryKind::Alone, Writer, 0);
    std::string nulInMachine = commitRecordText(Set, false);
    // One byte replaces one byte, so the field's count of 11 stays true. With the checksum made
    // anew by closedByHand, the NUL itself is what must cause the refusal.
    nulInMachine.replace(nulInMachine.find("laptop"), 1, std::string(1, '\0'));
    // Damage that leaves the entry fields readable keeps both entries, so their temporary files
    // can still be found. Content a save would not write gives none, even under a matching
    // checksum: an entry with a foreign or unfit name must not lead to a file being renamed or
    // removed. Names with a NUL are built with an explicit length, since a plain literal would end
    // at it.
    const std::vector<Case> cases{
        {"ByteFlippedInAName", flipped, 2},
        {"ChecksumChanged", otherChecksum, 2},
        {"BytesAfterTheClosingLine", whole + "x", 2},
        {"TargetLeadsOutOfItsFolder",
         commitRecordText(recordOf({{"Quorbel_ratta.txt", here, temporaryOf("..", 0), {}, ".."}}),
                          true),
         0},
        {"TargetWithASeparator",
         commitRecordText(recordOf({{"Quorbel_ratta.txt", here, temporaryOf("a/b", 0), {}, "a/b"}}),
                          true),
         0},
        {"NulInTheTarget",
         commitRecordText(recordOf({{"Quorbel_ratta.txt",
                                     here,
                                     temporaryOf(std::string("a\0b", 3), 0),
                                     {},
                                     std::string("a\0b", 3)}}),
                          true),
         0},
        {"NulInTheWriter", closedByHand(nulInMachine), 0},
        {"TemporaryNotTheTargetsOwn",
         commitRecordText(
             recordOf({{"Quorbel_ratta.txt", here, "anteckningar.txt", {}, "Quorbel_ratta.txt"}}),
             true),
         0},
        {"TemporaryOfAnotherWriter",
         commitRecordText(
             recordOf({{"Quorbel_ratta.txt", here, ofOtherWriter, {}, "Quorbel_ratta.txt"}}), true),
         0},
        {"TemporaryOfAFileSavedAlone",
         commitRecordText(recordOf({{"Quorbel_ratta.txt", here, alone, {}, "Quorbel_ratta.txt"}}),
                          true),
         0},
        {"OldFormat", closedByHand("Quorbel sparning 1\nfiler 0\n"), 0},
        {"NoHeading", whole.substr(5), 0},
        // Checksummed, but not as a save writes a number: a hand's work, not a save's.
        {"CountWithALeadingZero",
         closedByHand(
             commitRecordText(recordOf({}), false)
                 .replace(commitRecordText(recordOf({}), false).find("filer 0"), 7, "filer 00")),
         0},
        {"Empty", "", 0},
    };
    for (const Case& c : cases) {
        const CommitRecordReading reading = readCommitRecord(c.bytes);
        EXPECT_FALSE(reading.Committed) << c.name;
        EXPECT_EQ(reading.Record.Entries.size(), c.entries) << c.name;
    }
}

// The temporary names tell whose they are, whatever the target's name holds.
TEST(TemporaryName, ReadsBackItsTargetKindAndWriter) {
    // "a.b.s1.c" holds what looks like the kind marker itself. A reader that stopped at the first
    // ".s1." would give the target "a.b", so the target has to be found from the end of the name.
    for (const std::string target : {"Quorbel_ratta.txt", "a.b.s1.c", "riktig\ntxt"}) {
        for (const TemporaryKind kind : {TemporaryKind::Alone, TemporaryKind::InSet}) {
            const std::optional<TemporaryNaming> naming =
                readTemporaryName(temporaryName(target, kind, Writer, 12));
            // The fields below are read through the optional, so an empty one must end the test
            // here.
            ASSERT_TRUE(naming) << target;
            EXPECT_EQ(naming->Target, target);
            EXPECT_EQ(naming->Kind, kind);
            EXPECT_EQ(naming->MachineTag, machineTag(Writer.Machine));
            EXPECT_EQ(naming->Process, Writer.Process);
            EXPECT_EQ(naming->Started, Writer.Started);
        }
    }
    // Near misses must be refused as well as plain file names: a tag of 4 hex digits instead of
    // 16, an unknown kind letter, an empty target, and a number with a leading zero.
    for (const char* other :
         {".Quorbel_ratta.txt.tmp", "Quorbel_ratta.txt", ".Quorbel_sparning", ".Quorbel_lås",
          ".x.s1.0123-1-2.tmp", ".x.q1.0123456789abcdef-1-2.tmp", "..s1.0123456789abcdef-1-2.tmp",
          ".x.s01.0123456789abcdef-1-2.tmp"})
        EXPECT_FALSE(readTemporaryName(other)) << other;
}

} // namespace
} // namespace quorbel
