/*
 * Saves a lone file by handing saveFileSet a set of one, so it follows the same commit and fault
 * rules as larger sets.
 */
#include "files/TextFile.h"

#include "saving/FileSet.h"

namespace quorbel {

std::optional<FileFault> writeFileSafely(const std::filesystem::path& folder, std::string_view name,
                                         std::string_view bytes, std::string_view saved,
                                         const UnchangedFile* unchanged) {
    const FileToSave file{name, bytes};
    return saveFileSet(folder, {&file, 1}, saved, unchanged);
}

} // namespace quorbel
