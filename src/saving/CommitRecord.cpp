#include "saving/CommitRecord.h"

#include "saving/FileSet.h"

#include <array>
#include <charconv>

namespace quorbel {

namespace {

// Every field is its length, a colon, its bytes and a line end, so that a name may hold any
// byte the system allows in one, a line end included.
constexpr std::string_view Heading = "Quorbel sparning 1\n";
constexpr std::string_view CountWord = "filer ";
constexpr std::string_view ClosingWord = "klar ";
constexpr std::size_t ChecksumDigits = 16;

void appendField(std::string& text, std::string_view field) {
    text += std::to_string(field.size());
    text += ':';
    text += field;
    text += '\n';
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

// A target is a plain name in its folder, never a path that could lead out of it.
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string checksumText(std::uint64_t checksum) {
    constexpr std::string_view Digits = "0123456789abcdef";
    std::string text(ChecksumDigits, '0');
    for (std::size_t i = ChecksumDigits; i-- > 0; checksum >>= 4)
        text[i] = Digits[checksum & 0xF];
    return text;
}

} // namespace

std::uint64_t recordChecksum(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string commitRecordText(std::span<const CommitEntry> entries, bool committed) {
    std::string text(Heading);
    text += CountWord;
    text += std::to_string(entries.size());
    text += '\n';
    for (const CommitEntry& entry : entries) {
        appendField(text, entry.Name);
        appendField(text, entry.Folder);
        appendField(text, entry.Temporary);
        appendField(text, entry.Target);
    }
    if (committed) {
        const std::string checksum = checksumText(recordChecksum(text));
        text += ClosingWord;
        text += checksum;
        text += '\n';
    }
    return text;
}

CommitRecordReading readCommitRecord(std::string_view bytes) {
    CommitRecordReading reading;
    std::string_view rest = bytes;
    std::size_t count = 0;
    // A set holds a handful of files; a larger count is a damaged record.
    constexpr std::size_t MostFiles = 64;
    if (!rest.starts_with(Heading))
        return reading;
    rest.remove_prefix(Heading.size());
    if (!rest.starts_with(CountWord))
        return reading;
    rest.remove_prefix(CountWord.size());
    if (!takeNumber(rest, '\n', MostFiles, count))
        return reading;
    for (std::size_t i = 0; i < count; ++i) {
        CommitEntry entry;
        if (!takeField(rest, entry.Name) || !takeField(rest, entry.Folder) ||
            !takeField(rest, entry.Temporary) || !takeField(rest, entry.Target))
            return reading;
        if (!isPlainName(entry.Target) || !isTemporaryNameOf(entry.Temporary, entry.Target))
            return reading;
        reading.Entries.push_back(std::move(entry));
    }
    const std::string_view written = bytes.substr(0, bytes.size() - rest.size());
    reading.Committed =
        rest.size() == ClosingWord.size() + ChecksumDigits + 1 && rest.starts_with(ClosingWord) &&
        rest.back() == '\n' &&
        rest.substr(ClosingWord.size(), ChecksumDigits) == checksumText(recordChecksum(written));
    return reading;
}

} // namespace quorbel
