#include "files/TextFile.h"

#include "saving/FileSet.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace quorbel {

namespace {

// The characters that Windows-1252 puts at 0x80 to 0x9F, in that order; 0 where the code
// page leaves the byte empty.
constexpr std::array<char32_t, 32> HighControlBlock = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

[[noreturn]] void notUtf8() { throw std::invalid_argument("text is not valid UTF-8"); }

[[noreturn]] void cannotHold(char32_t character) {
    char digits[8];
    auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(character), 16);
    (void)error; // eight hex digits hold every character
    throw std::invalid_argument("Windows-1252 cannot hold U+" + std::string(digits, end));
}

// Decodes one character at position, which it moves past it. Overlong forms, surrogates
// and truncated sequences are faults like any character the code page lacks.
char32_t nextCharacter(std::string_view utf8, std::size_t& position) {
    auto lead = static_cast<unsigned char>(utf8[position++]);
    if (lead < 0x80)
        return lead;
    int followers = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        followers = 1;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        followers = 2;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        followers = 3;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        notUtf8();
    }
    for (int i = 0; i < followers; ++i) {
        if (position >= utf8.size())
            notUtf8();
        auto follower = static_cast<unsigned char>(utf8[position++]);
        if ((follower & 0xC0) != 0x80)
            notUtf8();
        value = (value << 6) | (follower & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        notUtf8();
    return value;
}

char windows1252Byte(char32_t character) {
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF))
        return static_cast<char>(character);
    for (std::size_t i = 0; i < HighControlBlock.size(); ++i) {
        if (HighControlBlock[i] != 0 && HighControlBlock[i] == character)
            return static_cast<char>(0x80 + i);
    }
    cannotHold(character);
}

// Where the stretch of ASCII that starts at position ends, eight bytes at a time.
std::size_t asciiEnd(std::string_view text, std::size_t position) {
    constexpr std::uint64_t HighBits = 0x8080808080808080ULL;
    while (position + 8 <= text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + position, 8);
        if ((word & HighBits) != 0)
            break;
        position += 8;
    }
    while (position < text.size() && static_cast<unsigned char>(text[position]) < 0x80)
        ++position;
    return position;
}

} // namespace

std::string toWindows1252(std::string_view utf8) {
    std::string text(utf8);
    toWindows1252InPlace(text);
    return text;
}

void toWindows1252InPlace(std::string& text) {
    // Almost every character the program writes is ASCII: the stretch before the first other
    // character stays where it is, and later stretches move down by what the longer
    // characters before them saved.
    const std::string_view utf8 = text;
    std::size_t position = asciiEnd(utf8, 0);
    std::size_t out = position;
    while (position < utf8.size()) {
        char byte = windows1252Byte(nextCharacter(utf8, position));
        text[out++] = byte;
        std::size_t ascii = asciiEnd(utf8, position);
        std::memmove(text.data() + out, text.data() + position, ascii - position);
        out += ascii - position;
        position = ascii;
    }
    text.resize(out);
}

std::optional<FileFault> writeFileSafely(const std::filesystem::path& folder, std::string_view name,
                                         std::string_view bytes, std::string_view saved) {
    const FileToSave file{name, bytes};
    return saveFileSet(folder, {&file, 1}, saved);
}

} // namespace quorbel
