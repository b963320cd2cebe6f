// The bytes of a file as a writer makes them for the save: room taken without filling it
// first, since the writer puts every byte of the file there anyway, and how much it wrote.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorbel {

class FileBytes {
public:
    FileBytes() = default;
    // Room for room bytes, none of them written yet. A megabyte of a run's report would
    // otherwise be filled once only to be written over at once.
    explicit FileBytes(std::size_t room) : bytes_(takeRoom(room)) {}

    char* data() { return bytes_.get(); }

    // The bytes from data() up to end are the file, every one of them written; what lies
    // beyond (a writer's store that reached past its last line) is never read.
    void keepWritten(const char* end) { size_ = static_cast<std::size_t>(end - bytes_.get()); }

    std::string_view written() const { return {bytes_.get(), size_}; }

private:
    // libc++ 14 has no make_unique_for_overwrite; a plain new char[] leaves the bytes unfilled
    // just the same.
    static std::unique_ptr<char[]> takeRoom(std::size_t room) {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
        return std::make_unique_for_overwrite<char[]>(room);
#else
        return std::unique_ptr<char[]>(new char[room]);
#endif
    }

    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};

// A writer makes the same bytes into either form: a std::string for the callers that want one
// (C++20 fills it first), FileBytes for the save.
template <typename Bytes> Bytes withRoom(std::size_t room);

// Not a braced list: std::string{room, '\0'} would be the two characters.
template <> inline std::string withRoom<std::string>(std::size_t room) {
    std::string bytes(room, '\0');
    return bytes;
}

template <> inline FileBytes withRoom<FileBytes>(std::size_t room) { return FileBytes(room); }

inline void keepWritten(std::string& bytes, const char* end) {
    bytes.resize(static_cast<std::size_t>(end - bytes.data()));
}

inline void keepWritten(FileBytes& bytes, const char* end) { bytes.keepWritten(end); }

// Takes one piece of a file's bytes, the pieces in the file's order; false when the file can
// take no more (its save failed), and the maker then stops.
using PutPiece = std::function<bool(std::string_view piece)>;

} // namespace quorbel
