// Saving one file on its own, as grading saves its result file.
#pragma once

#include "saving/FileFault.h"
#include "saving/FileSystem.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorbel {

// Saves bytes as the file `name` in `folder`, as a set of one file (see saveFileSet): on any
// failure before the commit point the old file stays exactly as it was and the fault names the
// file and the cause; one after it begins with saved.
// With unchanged, nothing is saved unless that file is still the one read (ReadFileChanged).
std::optional<FileFault> writeFileSafely(const std::filesystem::path& folder, std::string_view name,
                                         std::string_view bytes,
                                         std::string_view saved = "Filen är sparad",
                                         const UnchangedFile* unchanged = nullptr);

} // namespace quorbel
