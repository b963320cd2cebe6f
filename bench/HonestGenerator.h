// The honest generator the generation bench and the window bench measure the program's runs
// against, written from scratch: distinct rows, each with exactly seven unlocked matches
// changed, every such row equally likely, the changed matches listed in the order they were
// drawn, as the report lists them, and the letters written. It is as fast as such a generator
// honestly gets: one engine word per candidate read as mixed-radix digits by multiplies (no
// division), a 3^13-bit set made once and cleared only where the run before set it, and the
// base row's letters built once.
#pragma once

#include "model/RowTables.h"
#include "model/Sign.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quorbel::floors {

// Its engine is xoshiro256** seeded through splitmix64, as the program's, so that a seed gives
// both sides the same draws and their rows can be compared.
class HonestGenerator {
public:
    static constexpr std::uint32_t RowKinds = 1594323; // 3^13
    static constexpr int Changes = 7;
    static constexpr int Matches = 13;

    HonestGenerator(const MatchTable<char>& baseLetters, const MatchTable<int>& locks)
        : seen_((RowKinds + 63) / 64), accepted_(RowSlotCount), letters_(RowSlotCount),
          changeLists_(RowSlotCount) {
        std::memcpy(baseLetters_.data(), baseLetters.data(), Matches);
        std::uint32_t place = 1;
        for (int match = Matches - 1; match >= 0; --match, place *= 3) {
            const int digit = baseLetters[match] == '1' ? 0 : baseLetters[match] == 'X' ? 1 : 2;
            baseNumber_ += static_cast<std::uint32_t>(digit) * place;
            int other = 0;
            for (int sign = 0; sign < 3; ++sign) {
                if (sign == digit)
                    continue;
                newLetters_[match][other] = "1X2"[sign];
                // Unsigned arithmetic wraps: a sign below the base sign takes its place off.
                steps_[match][other] = static_cast<std::uint32_t>(sign - digit) * place;
                ++other;
            }
            if (locks[match] != 1)
                free_[freeCount_++] = static_cast<std::uint8_t>(match);
        }
        std::reverse(free_.begin(), free_.begin() + freeCount_); // lowest match first
        kinds_ = std::uint64_t{1} << Changes;
        for (std::uint32_t slot = 0; slot < Changes; ++slot)
            kinds_ *= freeCount_ - slot;
        rejectedBelow_ = (0 - kinds_) % kinds_;
    }

    // A run of up to rowCount rows from seed; the rows it accepted.
    int run(std::uint64_t seed, int rowCount) {
        for (int row = 0; row < acceptedCount_; ++row)
            seen_[accepted_[row] / 64] = 0;
        seed_(seed);
        changeCounts_.fill(0);
        int rows = 0;
        int repeats = 0;
        while (rows < rowCount) {
            std::uint64_t word = next();
            while (word * kinds_ < rejectedBelow_)
                word = next();
            std::array<std::uint8_t, 16> left = free_;
            std::array<std::uint8_t, Changes> picked;
            std::uint32_t choices = freeCount_;
            for (int slot = 0; slot < Changes; ++slot, --choices) {
                const Wide product = Wide{word} * choices;
                word = static_cast<std::uint64_t>(product);
                const std::size_t pick = slot + static_cast<std::size_t>(product >> 64);
                picked[slot] = left[pick];
                left[pick] = left[slot];
            }
            std::uint32_t number = baseNumber_;
            for (int slot = 0; slot < Changes; ++slot)
                number += steps_[picked[slot]][(word >> (63 - slot)) & 1U];
            std::uint64_t& seenWord = seen_[number / 64];
            const std::uint64_t bit = std::uint64_t{1} << (number % 64);
            if ((seenWord & bit) != 0) {
                if (++repeats == 500)
                    break;
                continue;
            }
            seenWord |= bit;
            repeats = 0;
            accepted_[rows] = number;
            std::array<char, 16>& letters = letters_[rows];
            letters = baseLetters_;
            std::uint64_t list = 0;
            for (int slot = 0; slot < Changes; ++slot) {
                const std::uint8_t match = picked[slot];
                letters[match] = newLetters_[match][(word >> (63 - slot)) & 1U];
                list |= std::uint64_t{match} << (8 * slot);
                ++changeCounts_[match];
            }
            changeLists_[rows] = list;
            ++rows;
        }
        acceptedCount_ = rows;
        return rows;
    }

    const std::array<char, 16>& letters(int row) const { return letters_[row]; }
    std::uint64_t changeList(int row) const { return changeLists_[row]; }
    const MatchTable<int>& changeCounts() const { return changeCounts_; }

private:
    __extension__ using Wide = unsigned __int128;

    void seed_(std::uint64_t seed) {
        for (std::uint64_t& word : state_) {
            seed += 0x9E3779B97F4A7C15ULL;
            std::uint64_t mixed = seed;
            mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ULL;
            mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBULL;
            word = mixed ^ (mixed >> 31);
        }
    }

    std::uint64_t next() {
        const std::uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t shifted = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= shifted;
        state_[3] = std::rotl(state_[3], 45);
        return result;
    }

    std::array<std::uint64_t, 4> state_{};
    std::array<char, 16> baseLetters_{};
    std::array<std::array<char, 2>, Matches> newLetters_{};
    std::array<std::array<std::uint32_t, 2>, Matches> steps_{};
    std::uint32_t baseNumber_ = 0;
    std::array<std::uint8_t, 16> free_{};
    std::uint32_t freeCount_ = 0;
    std::uint64_t kinds_ = 0;
    std::uint64_t rejectedBelow_ = 0;
    std::vector<std::uint64_t> seen_;
    std::vector<std::uint32_t> accepted_;
    int acceptedCount_ = 0;
    std::vector<std::array<char, 16>> letters_;
    std::vector<std::uint64_t> changeLists_;
    MatchTable<int> changeCounts_{};
};

} // namespace quorbel::floors
