#include "files/RowsFile.h"

#include "files/FileSystem.h"
#include "model/NumberText.h"
#include "model/ReadNumber.h"
#include "model/WindowTables.h"

#include <cmath>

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

    // How far the fields read so far reach into the bytes.
    std::size_t position() const { return position_; }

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

std::string rowsText(int count) { return rowCountText(count) + (count == 1 ? " rad" : " rader"); }

// Reads the rows of bytes; cut tells that the file went on beyond them, so that a field
// reaching the end of bytes may be only the start of what the file holds.
RowsReading readRows(std::string_view bytes, bool cut, std::vector<std::string>& loadedRows) {
    FieldReader fields(bytes);
    std::string countText;
    // A file without even a count line reads like one whose count is not a number. A run
    // never writes a file without rows, so such a file was damaged or made by hand.
    double count = fields.next(countText) ? std::trunc(readNumber(countText)) : 0;
    if (!(count >= 1))
        return faultReading(FileFaultKind::RowsFileEmpty,
                            "Filen " + RowsFileText +
                                " innehåller inga rader: den är skadad eller ändrad för hand. "
                                "Skapa nya rader med Starta uträkning.");
    // Checked before any slot is touched: the slots keep what the last good reading left.
    if (count > RowSlotCount)
        return faultReading(FileFaultKind::RowsFileTooLong, tooLongMessage(count));

    const int rowCount = static_cast<int>(count);
    int row = 0;
    while (row < rowCount && fields.next(loadedRows[row]))
        ++row;
    if (cut && (row < rowCount || fields.position() >= bytes.size()))
        return faultReading(FileFaultKind::RowsFileTooLarge,
                            "Filen " + RowsFileText +
                                " är för stor: raderna den anger måste rymmas i filens första "
                                "megabyte.");
    if (row < rowCount)
        return faultReading(FileFaultKind::RowsFileIncomplete,
                            "Filen " + RowsFileText + " är ofullständig: den anger " +
                                rowsText(rowCount) + " men innehåller bara " + rowCountText(row) +
                                ".");
    RowsReading reading;
    reading.RowCount = rowCount;
    return reading;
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

RowsReading readRowsText(std::string_view bytes, std::vector<std::string>& loadedRows) {
    return readRows(bytes, false, loadedRows);
}

RowsReading readRowsFile(const std::filesystem::path& folder,
                         std::vector<std::string>& loadedRows) {
    FolderOpening opening = openFolder(folder);
    FileReading file;
    if (!opening.Failure)
        file = readRegularFile(opening.Opened, RowsFileName, RowsFileReadLimit);
    const std::optional<FaultCause> failure = opening.Failure ? opening.Failure : file.Failure;
    if (failure && failure->Kind == FaultCauseKind::NotFound)
        return faultReading(FileFaultKind::RowsFileMissing,
                            "Hittar inte filen " + RowsFileText +
                                " i arbetsmappen. Skapa rader med Starta uträkning först.");
    if (failure)
        return faultReading(FileFaultKind::RowsFileUnreadable, "Kan inte läsa filen " +
                                                                   RowsFileText + ": " +
                                                                   causeText(*failure) + ".");
    return readRows(file.Bytes, file.Cut, loadedRows);
}

} // namespace quorbel
