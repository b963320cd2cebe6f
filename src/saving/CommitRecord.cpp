#include "saving/CommitRecord.h"

#include "saving/FileSet.h"

#include <charconv>

namespace quorbel {

namespace {

// Every field is its length, a colon, its bytes and a line end, so that a name may hold any
// byte the system allows in one, a line end included. Identities are written in a fixed width,
// so that the record written again with them is never shorter than the one before.
constexpr std::string_view Heading = "Quorbel sparning 2\n";
constexpr std::string_view CountWord = "filer ";
constexpr std::string_view ClosingWord = "klar ";
constexpr std::size_t ChecksumDigits = 16;
// A set holds a handful of files; a larger count is a damaged record.
constexpr std::size_t MostFiles = 64;

void appendField(std::string& text, std::string_view field) {
    text += std::to_string(field.size());
    text += ':';
    text += field;
    text += '\n';
}

void appendId(std::string& text, NodeId id) {
    appendField(text, hexText(id.Volume) + hexText(id.Node));
}

// Reads a decimal number up to the byte end, written as a save writes it (no leading zero);
// false where there is none, it is written otherwise, or it runs past limit.
bool takeNumber(std::string_view& text, char end, std::size_t limit, std::size_t& number) {
    if (text.size() > 1 && text[0] == '0' && text[1] != end)
        return false;
    const auto [stop, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (failure != std::errc{} || stop == text.data() || stop == text.data() + text.size() ||
        *stop != end || number > limit)
        return false;
    text.remove_prefix(static_cast<std::size_t>(stop - text.data()) + 1);
    return true;
}

bool takeField(std::string_view& text, std::string& field) {
    std::size_t length = 0;
    if (!takeNumber(text, ':', text.size(), length) || text.size() < length + 1 ||
        text[length] != '\n')
        return false;
    field.assign(text.substr(0, length));
    text.remove_prefix(length + 1);
    return true;
}

bool takeHex(std::string_view digits, std::uint64_t& value) {
    if (digits.size() != 16)
        return false;
    const auto [stop, failure] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    return failure == std::errc{} && stop == digits.data() + digits.size() &&
           digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool takeId(std::string_view& text, NodeId& id) {
    std::string field;
    return takeField(text, field) && field.size() == 32 &&
           takeHex(std::string_view(field).substr(0, 16), id.Volume) &&
           takeHex(std::string_view(field).substr(16), id.Node);
}

bool takeDecimal(std::string_view& text, std::uint64_t& value) {
    std::string field;
    if (!takeField(text, field) || field.empty() || (field.size() > 1 && field[0] == '0'))
        return false;
    const auto [stop, failure] = std::from_chars(field.data(), field.data() + field.size(), value);
    return failure == std::errc{} && stop == field.data() + field.size();
}

// No field may hold a NUL byte: a platform that takes names as C strings would cut it there.
bool takeText(std::string_view& text, std::string& field) {
    return takeField(text, field) && field.find('\0') == std::string::npos;
}

} // namespace

std::string hexText(std::uint64_t value) {
    constexpr std::string_view Digits = "0123456789abcdef";
    std::string text(16, '0');
    for (std::size_t i = 16; i-- > 0; value >>= 4)
        text[i] = Digits[value & 0xF];
    return text;
}

bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::uint64_t recordChecksum(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string commitRecordText(const CommitRecord& record, bool committed) {
    std::string text(Heading);
    appendField(text, record.Writer.User);
    appendField(text, record.Writer.Machine);
    appendField(text, std::to_string(record.Writer.Process));
    appendField(text, std::to_string(record.Writer.Started));
    appendId(text, record.WorkingFolder);
    text += CountWord;
    text += std::to_string(record.Entries.size());
    text += '\n';
    for (const CommitEntry& entry : record.Entries) {
        appendField(text, entry.Name);
        appendId(text, entry.Folder);
        appendField(text, entry.Temporary);
        appendId(text, entry.TemporaryId);
        appendField(text, entry.Target);
    }
    if (committed) {
        const std::string checksum = hexText(recordChecksum(text));
        text += ClosingWord;
        text += checksum;
        text += '\n';
    }
    return text;
}

CommitRecordReading readCommitRecord(std::string_view bytes) {
    CommitRecordReading reading;
    CommitRecord& record = reading.Record;
    std::string_view rest = bytes;
    if (!rest.starts_with(Heading))
        return reading;
    rest.remove_prefix(Heading.size());
    if (!takeText(rest, record.Writer.User) || record.Writer.User.empty() ||
        !takeText(rest, record.Writer.Machine) || !takeDecimal(rest, record.Writer.Process) ||
        !takeDecimal(rest, record.Writer.Started) || !takeId(rest, record.WorkingFolder))
        return reading;
    reading.HasWriter = true;
    std::size_t count = 0;
    if (!rest.starts_with(CountWord))
        return reading;
    rest.remove_prefix(CountWord.size());
    if (!takeNumber(rest, '\n', MostFiles, count))
        return reading;
    for (std::size_t i = 0; i < count; ++i) {
        CommitEntry entry;
        if (!takeText(rest, entry.Name) || !takeId(rest, entry.Folder) ||
            !takeText(rest, entry.Temporary) || !takeId(rest, entry.TemporaryId) ||
            !takeText(rest, entry.Target))
            return reading;
        if (!isPlainName(entry.Name) || !isPlainName(entry.Target) ||
            !isTemporaryOf(entry.Temporary, entry.Target, record.Writer))
            return reading;
        record.Entries.push_back(std::move(entry));
    }
    const std::string_view written = bytes.substr(0, bytes.size() - rest.size());
    reading.Committed =
        rest.size() == ClosingWord.size() + ChecksumDigits + 1 && rest.starts_with(ClosingWord) &&
        rest.back() == '\n' &&
        rest.substr(ClosingWord.size(), ChecksumDigits) == hexText(recordChecksum(written));
    return reading;
}

} // namespace quorbel
