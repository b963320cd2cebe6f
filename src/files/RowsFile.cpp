#include "files/RowsFile.h"

#include "files/FaultCause.h"
#include "files/TextFile.h"
#include "model/NumberText.h"
#include "model/ReadNumber.h"
#include "model/WindowTables.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace quorbel {

namespace {

const std::string RowsFileText(RowsFileName);

// Walks the fields of a rows file. The files the program writes hold one field per line; a
// file edited by hand still reads the way the checking tools have always read it: blanks
// before a field skipped, a field ending at a comma or a line end (CR LF, LF or CR, taken
// with it), and a field in double quotes running to the closing quote.
class FieldReader {
public:
    explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}

    // The next field into text; false when the bytes hold no more fields.
    bool next(std::string& text) {
        while (position_ < bytes_.size() && bytes_[position_] == ' ')
            ++position_;
        if (position_ >= bytes_.size())
            return false;
        if (bytes_[position_] == '"') {
            std::size_t start = position_ + 1;
            std::size_t end = bytes_.find('"', start);
            if (end == std::string_view::npos)
                end = bytes_.size();
            text.assign(bytes_.substr(start, end - start));
            position_ = end + 1;
            skipToFieldEnd();
            return true;
        }
        std::size_t start = position_;
        while (position_ < bytes_.size() && !isFieldEnd(bytes_[position_]))
            ++position_;
        text.assign(bytes_.substr(start, position_ - start));
        takeFieldEnd();
        return true;
    }

private:
    static bool isFieldEnd(char c) { return c == ',' || c == '\r' || c == '\n'; }

    void skipToFieldEnd() {
        while (position_ < bytes_.size() && !isFieldEnd(bytes_[position_]))
            ++position_;
        takeFieldEnd();
    }

    void takeFieldEnd() {
        if (position_ >= bytes_.size())
            return;
        char end = bytes_[position_++];
        if (end == '\r' && position_ < bytes_.size() && bytes_[position_] == '\n')
            ++position_;
    }

    std::string_view bytes_;
    std::size_t position_ = 0;
};

RowsReading faultReading(FileFaultKind kind, std::string message) {
    RowsReading reading;
    reading.Fault = FileFault{kind, std::move(message)};
    return reading;
}

// Up to 2^53 a whole double is the very number the count line wrote; above it, or for a
// count beyond the double range, digits would not show what the file says.
std::string tooLongMessage(double count) {
    constexpr double ExactWholeLimit = 9007199254740992.0;
    std::string amount = count <= ExactWholeLimit ? rowCountText(static_cast<long long>(count))
                                                  : std::string("ett för stort antal");
    return "Filen " + RowsFileText + " anger " + amount + " rader, men högst " +
           rowCountText(RowSlotCount) + " rader kan läsas.";
}

} // namespace

std::string rowsFileContent(const std::vector<std::string>& rowSignTexts, int lastRowIndex) {
    std::string content = rowCountText(lastRowIndex + 1);
    content += "\r\n";
    content.reserve(content.size() + static_cast<std::size_t>(lastRowIndex + 1) * 15);
    for (int row = 0; row <= lastRowIndex; ++row) {
        content += rowSignTexts[row];
        content += "\r\n";
    }
    return content;
}

std::optional<FileFault> writeRowsFile(const std::filesystem::path& folder,
                                       const std::vector<std::string>& rowSignTexts,
                                       int lastRowIndex) {
    return writeFileSafely(folder, RowsFileName, rowsFileContent(rowSignTexts, lastRowIndex));
}

RowsReading readRowsText(std::string_view bytes, std::vector<std::string>& loadedRows) {
    FieldReader fields(bytes);
    std::string countText;
    // A file without even a count line reads like one whose count is not a number.
    if (!fields.next(countText))
        return {};
    double count = std::trunc(readNumber(countText));
    if (!(count >= 1))
        return {};
    // Checked before any slot is touched: the slots keep what the last good reading left.
    if (count > RowSlotCount)
        return faultReading(FileFaultKind::RowsFileTooLong, tooLongMessage(count));

    int rowCount = static_cast<int>(count);
    for (int row = 0; row < rowCount; ++row) {
        if (!fields.next(loadedRows[row]))
            return faultReading(FileFaultKind::RowsFileIncomplete,
                                "Filen " + RowsFileText + " är ofullständig: den anger " +
                                    rowCountText(rowCount) + " rader men innehåller bara " +
                                    rowCountText(row) + ".");
    }
    RowsReading reading;
    reading.RowCount = rowCount;
    return reading;
}

RowsReading readRowsFile(const std::filesystem::path& folder,
                         std::vector<std::string>& loadedRows) {
    const std::filesystem::path path = folder / RowsFileName;
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 && (errno == ENOENT || errno == ENOTDIR))
        return faultReading(FileFaultKind::RowsFileMissing,
                            "Hittar inte filen " + RowsFileText +
                                " i arbetsmappen. Skapa rader med Starta uträkning först.");

    std::string bytes;
    int error = descriptor < 0 ? errno : 0;
    char buffer[1 << 16];
    while (error == 0) {
        ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    if (descriptor >= 0)
        ::close(descriptor);
    if (error != 0)
        return faultReading(FileFaultKind::RowsFileUnreadable,
                            "Kan inte läsa filen " + RowsFileText + ": " + faultCause(error) + ".");
    return readRowsText(bytes, loadedRows);
}

} // namespace quorbel
