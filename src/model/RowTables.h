// The row tables the window keeps: a run's rows as sign letters, and the rows the checking
// tools read from the rows file. Each has a fixed number of slots, allocated once.
#pragma once

#include "model/Sign.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace quorbel {

inline constexpr int MaxRowCount = 10000;
// Row slots 0 to 10000: one more than a run can fill, as the stored files have always allowed.
inline constexpr int RowSlotCount = MaxRowCount + 1;

// RowSlotCount slots of plain bytes, left as the allocation gives them: making the table
// writes nothing, so its pages cost nothing until a run or a reading fills slots. A slot that
// nothing has filled holds no value and is never read.
template <typename Slot> class SlotArray {
    static_assert(std::is_trivially_default_constructible_v<Slot> &&
                  std::is_trivially_copyable_v<Slot>);

public:
    SlotArray() : slots_(new Slot[RowSlotCount]) {}

    Slot& operator[](int slot) { return slots_[slot]; }
    const Slot& operator[](int slot) const { return slots_[slot]; }
    Slot* data() { return slots_.get(); }
    const Slot* data() const { return slots_.get(); }
    static constexpr std::size_t size() { return RowSlotCount; }
    Slot* begin() { return data(); }
    Slot* end() { return data() + RowSlotCount; }
    const Slot* begin() const { return data(); }
    const Slot* end() const { return data() + RowSlotCount; }

private:
    std::unique_ptr<Slot[]> slots_;
};

// The 13 sign letters of a row a run made, in a slot of 16 bytes: the rows lie at a fixed
// stride, and a slot is stored and copied whole.
struct RowSignText {
    std::array<char, 16> Letters; // the first 13 are the row's, match 1 first

    std::string_view text() const { return {Letters.data(), MatchCount}; }
    // The first 13 bytes of letters, which must have them.
    void assign(std::string_view letters) {
        std::copy_n(letters.data(), MatchCount, Letters.data());
    }
};

using RowSignTable = SlotArray<RowSignText>;

// Where a row's text lies in the bytes it was read from.
struct TextPlace {
    std::uint32_t Start;
    std::uint32_t Length;
};

// The rows as the checking tools last read them: the bytes read, and where each row's text
// lies in them, so that reading a file copies no row. The rows the program writes are lines of
// 13 signs and CR LF one after the other; as long as a file's rows are such lines, their
// places follow from the first one and are not stored. Slots past the rows of the last reading
// are no rows and are never read.
struct LoadedRowTable {
    static constexpr std::uint32_t LineSize = MatchCount + 2; // the signs, CR and LF

    std::string Bytes;
    // The bytes of the reading before, or of one that was not kept: the next reading is read
    // into their room, which is then neither taken from the system nor filled first.
    std::string SpareBytes;
    // Slots 0 to LineRows - 1 hold the 13 bytes at LineStart + slot * LineSize; the others
    // hold the texts their Places tell.
    int LineRows = 0;
    std::uint32_t LineStart = 0;
    SlotArray<TextPlace> Places;

    TextPlace place(int slot) const {
        if (slot < LineRows)
            return {LineStart + static_cast<std::uint32_t>(slot) * LineSize, MatchCount};
        return Places[slot];
    }

    std::string_view operator[](int slot) const {
        const TextPlace where = place(slot);
        return {Bytes.data() + where.Start, where.Length};
    }

    // Slots 0 to texts.size() - 1 hold the texts, as a reading of a file holding them would.
    void assign(std::span<const std::string> texts) {
        Bytes.clear();
        LineRows = 0;
        const std::size_t count = std::min(texts.size(), SlotArray<TextPlace>::size());
        for (std::size_t slot = 0; slot < count; ++slot) {
            Places[static_cast<int>(slot)] = {static_cast<std::uint32_t>(Bytes.size()),
                                              static_cast<std::uint32_t>(texts[slot].size())};
            Bytes += texts[slot];
        }
    }
};

} // namespace quorbel
