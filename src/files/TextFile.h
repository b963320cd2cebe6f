// The program's text files: one byte per character, and saving one file on its own.
#pragma once

#include "saving/FileFault.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorbel {

// Turns UTF-8 text into Windows-1252 bytes (å ä ö become 0xE5 0xE4 0xF6). A character that
// Windows-1252 cannot hold is a fault in the program: throws std::invalid_argument.
std::string toWindows1252(std::string_view utf8);

// The same, in the text's own storage: every character takes at most as many bytes in
// Windows-1252 as in UTF-8, so a large text needs no second buffer.
void toWindows1252InPlace(std::string& text);

// Saves bytes as the file `name` in `folder`, as a set of one file (see saveFileSet): on any
// failure before the commit point the old file stays exactly as it was and the fault names the
// file and the cause; one after it begins with saved.
std::optional<FileFault> writeFileSafely(const std::filesystem::path& folder, std::string_view name,
                                         std::string_view bytes,
                                         std::string_view saved = "Filen är sparad");

} // namespace quorbel
