// Builds the candidate rows of a run: seven unlocked matches drawn evenly, each given one of
// its two other signs, the six others keeping the base sign.
#pragma once

#include "model/Sign.h"
#include "model/WindowTables.h"

#include <array>
#include <bit>
#include <cstdint>
#include <limits>

namespace quorbel {

inline constexpr int MaxLockedMatches = MatchCount - ChangesPerRow;

// The changed matches of a candidate (0-based), in the order they were drawn.
using ChangedMatches = std::array<int, ChangesPerRow>;

namespace detail {

// A 64-bit word times a 32-bit factor: the 96-bit product as its top 32 bits and its low 64.
struct WideProduct {
    std::uint32_t High = 0;
    std::uint64_t Low = 0;
};

// For compilers with no 128-bit integer (MSVC): the word in two 32-bit halves, whose products
// each fit 64 bits. The top one plus the carry of the bottom one is at most
// (2^32 - 1) * 2^32, so the sum cannot overflow either.
constexpr WideProduct portableProduct(std::uint64_t word, std::uint32_t factor) {
    const std::uint64_t bottom = (word & 0xFFFFFFFFU) * factor;
    const std::uint64_t top = (word >> 32) * factor;
    return {static_cast<std::uint32_t>((top + (bottom >> 32)) >> 32), bottom + (top << 32)};
}

#if defined(__SIZEOF_INT128__)
__extension__ using Wide = unsigned __int128; // GCC and Clang, on 64-bit targets
#endif

// The same product, in one multiply where the compiler has a 128-bit integer.
constexpr WideProduct wideProduct(std::uint64_t word, std::uint32_t factor) {
#if defined(__SIZEOF_INT128__)
    const Wide product = Wide{word} * factor;
    return {static_cast<std::uint32_t>(product >> 64), static_cast<std::uint64_t>(product)};
#else
    return portableProduct(word, factor);
#endif
}

// A word r whose top half of r * bound is an exactly even number below bound: r is skipped
// while the low half of the product, r * bound in 64-bit arithmetic, is below
// rejectedBelow = 2^64 mod bound (Lemire's multiply-and-reject). Words gives one uniformly
// random 64-bit word per call.
template <typename Words>
std::uint64_t acceptedWord(Words& words, std::uint64_t bound, std::uint64_t rejectedBelow) {
    std::uint64_t word = words();
    while (word * bound < rejectedBelow)
        word = words();
    return word;
}

} // namespace detail

// Match draws, 0 to 12, several from one 64-bit word of the engine. A word r is kept only
// where Lemire's multiply-and-reject would keep it for a draw below 13^8: when the low half
// of r * 13^8 is not below 2^64 mod 13^8. The top half is then an exactly even number below
// 13^8, and its eight base-13 digits are eight independent, exactly even draws. Each digit,
// most significant first, is the top half of r * 13, r then being the low half.
class MatchDraws {
public:
    static constexpr int DigitsPerWord = 8;
    static constexpr std::uint64_t WordBound = [] {
        std::uint64_t bound = 1;
        for (int digit = 0; digit < DigitsPerWord; ++digit)
            bound *= MatchCount;
        return bound;
    }();
    // The words that would favour some numbers below WordBound: about one in 2^37. The bound
    // is fixed, so this is worked out as the program is built and a word costs one multiply
    // and one comparison.
    static constexpr std::uint64_t RejectedBelow = (0 - WordBound) % WordBound;

    // Words gives one uniformly random 64-bit word per call.
    template <typename Words> std::uint32_t next(Words& words) {
        if (digitsLeft_ == 0) {
            word_ = detail::acceptedWord(words, WordBound, RejectedBelow);
            digitsLeft_ = DigitsPerWord;
        }
        --digitsLeft_;
        const detail::WideProduct product =
            detail::wideProduct(word_, static_cast<std::uint32_t>(MatchCount));
        word_ = product.Low;
        return product.High;
    }

private:
    std::uint64_t word_ = 0;
    int digitsLeft_ = 0;
};

// One generator for the whole program; the run reseeds it at every start. xoshiro256**
// (Blackman and Vigna), seeded through splitmix64: several times faster than mt19937_64 and
// as good for drawing rows. Its bounded draws give every value exactly the same chance.
class RandomEngine {
public:
    using result_type = std::uint64_t;

    explicit RandomEngine(std::uint64_t seed) {
        for (std::uint64_t& word : state_) {
            seed += 0x9E3779B97F4A7C15ULL;
            std::uint64_t mixed = seed;
            mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ULL;
            mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBULL;
            word = mixed ^ (mixed >> 31);
        }
    }

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }

    result_type operator()() {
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

    // A whole number from 0 to bound - 1 (bound at least 1), each equally likely: the top
    // half of the product of a 64-bit draw and the bound, the draw rejected in the
    // 2^64 mod bound cases that would favour some values (Lemire's multiply-and-reject).
    std::uint32_t below(std::uint32_t bound) {
        detail::WideProduct product = detail::wideProduct((*this)(), bound);
        if (product.Low < bound) {
            const std::uint64_t rejected = (0ULL - bound) % bound;
            while (product.Low < rejected)
                product = detail::wideProduct((*this)(), bound);
        }
        return product.High;
    }

    // A match draw, 0 to 12, each equally likely; as even as below(13) at an eighth of the
    // engine's work.
    std::uint32_t match() { return matches_.next(*this); }

    // 0 or 1, even chances.
    std::uint32_t bit() {
        if (bitsLeft_ == 0) {
            bits_ = (*this)();
            bitsLeft_ = 64;
        }
        --bitsLeft_;
        const auto bit = static_cast<std::uint32_t>(bits_ & 1);
        bits_ >>= 1;
        return bit;
    }

private:
    std::array<std::uint64_t, 4> state_{};
    MatchDraws matches_;
    std::uint64_t bits_ = 0;
    int bitsLeft_ = 0;
};

// What stays the same for every candidate of a run.
struct CandidateRules {
    // A changed match's new sign, and what it adds to the row's number (unsigned arithmetic
    // wraps, so a sign below the base sign takes its place value off).
    struct Change {
        Sign NewSign = Sign::One;
        std::uint32_t NumberStep = 0;
        char Letter = '1'; // the new sign's letter, as the files write it
    };

    Row SavedBaseRow{};
    std::uint32_t LockMask = 0;                  // bit m set for a locked match m
    std::uint32_t BaseNumber = 0;                // the rowNumber of the saved base row
    MatchTable<std::array<Change, 2>> Changes{}; // the two other signs of each match

    // Outside percent mode a candidate is one number below CandidateKinds: the ordered
    // choice of seven of the FreeCount unlocked matches, F * (F - 1) * ... * (F - 6) ways,
    // and one of two signs for each, 2^7 ways. A word is skipped where the low half of its
    // product with CandidateKinds is below RejectedBelow, 2^64 mod CandidateKinds.
    std::uint32_t FreeCount = 0;
    std::uint64_t CandidateKinds = 0;
    std::uint64_t RejectedBelow = 0;
    // The unlocked matches, lowest first, in entries 0 to FreeCount - 1; sixteen entries so
    // that a candidate copies them in one move.
    std::array<std::uint8_t, 16> FreeMatches{};
};

// Precondition: at most six matches are locked (throws std::invalid_argument otherwise: the
// last slots would find no match to change).
CandidateRules candidateRules(const Row& savedBaseRow, const MatchTable<int>& lockTable);

// In percent mode each chosen match is also weighed against the percentages; what that
// finds goes into the statistics tables and never into the row.
struct PercentEvaluation {
    const Percentages& PercentTable;
    const PercentThresholdTable& PercentThresholds;
    PercentStatisticTables& Statistics;
    int RowIndex = 0; // the row slot the candidate is built for
};

namespace detail {

// The slot's match m has passed the lock and repeat tests; rowThreshold is the candidate's.
template <typename Draws>
void evaluatePercentages(const PercentEvaluation& evaluation, Draws& draws, int slot, int match,
                         int& rowThreshold, Row& workingRow) {
    const auto& percents = evaluation.PercentTable[match];
    double maxPercent = percents[0];
    for (double percent : percents)
        maxPercent = percent > maxPercent ? percent : maxPercent;
    const auto percentDraw = static_cast<int>(draws.below(100)) + 1;
    if (rowThreshold == 0 && maxPercent > 59 && percentDraw < maxPercent) {
        const auto& thresholds = evaluation.PercentThresholds;
        rowThreshold = maxPercent > 99   ? thresholds[0]
                       : maxPercent > 89 ? thresholds[1]
                       : maxPercent > 79 ? thresholds[2]
                       : maxPercent > 69 ? thresholds[3]
                                         : thresholds[4];
    }
    if (rowThreshold == 0)
        return;
    const auto candidate = static_cast<Sign>(draws.below(SignKinds) + 1);
    const auto compareDraw = static_cast<int>(draws.below(101));
    PercentStatisticTables& statistics = evaluation.Statistics;
    int& retake = statistics.RetakeFlags[evaluation.RowIndex][slot];
    retake = 0;
    statistics.CompareDraws[evaluation.RowIndex][slot] = compareDraw;
    statistics.SlotMaxPercents[evaluation.RowIndex][slot] = maxPercent;
    // The working row still holds the previous candidate here; the reset below undoes this.
    if (compareDraw > rowThreshold && candidate != workingRow[match]) {
        workingRow[match] = candidate;
        retake = 1;
    }
}

// Each slot draws matches 0 to 12 until one is neither locked nor taken, and the evaluation
// weighs it before the next slot draws.
template <typename Draws>
void chooseWeighedMatches(const CandidateRules& rules, Draws& draws, Row& workingRow,
                          ChangedMatches& changedMatches, const PercentEvaluation& evaluation) {
    std::uint32_t taken = rules.LockMask;
    int rowThreshold = 0;
    for (int slot = 0; slot < ChangesPerRow; ++slot) {
        int match = 0;
        do {
            match = static_cast<int>(draws.match());
        } while ((taken >> match) & 1U);
        taken |= 1U << match;
        evaluatePercentages(evaluation, draws, slot, match, rowThreshold, workingRow);
        changedMatches[slot] = match;
    }
}

} // namespace detail

// Which of its two other signs each slot's match takes: the top seven bits of a word, slot 0's
// the highest.
using SignChoices = std::uint64_t;

constexpr std::size_t signChoice(SignChoices choices, int slot) {
    return static_cast<std::size_t>((choices >> (63 - slot)) & 1U);
}

// Draws a candidate and gives its rowNumber, without building it: its changed matches, in the
// order they were drawn, go into changedMatches, and signChoice(signChoices, slot) tells which
// of its two other signs slot's match takes (CandidateRules::Changes). A run builds only the rows
// it keeps, so that a repeat costs no stores. Words gives one uniformly random 64-bit word per
// call.
//
// One accepted word makes the whole candidate: the top half of word * CandidateKinds is an
// exactly even number below CandidateKinds, and its mixed-radix digits, most significant
// first, are the draws. Each digit is the top half of r * radix, r then being the low half
// (as in MatchDraws): the first slot's below F, the next below F - 1, and so on, then seven
// binary digits, the top seven bits of what is left, for the signs. Every ordered choice of
// seven unlocked matches, with every choice of signs, is thus exactly as likely as any other.
// A slot's digit picks among the matches no earlier slot took: they stand in entries slot
// and up of a copy of the free matches, as if the one picked were swapped into entry slot.
template <typename Words>
inline std::uint32_t drawCandidate(const CandidateRules& rules, Words& words,
                                   ChangedMatches& changedMatches, SignChoices& signChoices) {
    std::uint64_t word = detail::acceptedWord(words, rules.CandidateKinds, rules.RejectedBelow);
    std::array<std::uint8_t, 16> left = rules.FreeMatches;
    std::uint32_t choices = rules.FreeCount;
    for (int slot = 0; slot < ChangesPerRow; ++slot, --choices) {
        const detail::WideProduct digit = detail::wideProduct(word, choices);
        word = digit.Low;
        const std::size_t pick = static_cast<std::size_t>(slot) + digit.High;
        // The match in entry slot stays to be picked later: it takes the picked one's entry.
        // Entry slot itself is never read again.
        changedMatches[slot] = left[pick];
        left[pick] = left[slot];
    }

    // What is left of the word holds the signs' choices, and is kept as it is.
    signChoices = word;
    std::uint32_t number = rules.BaseNumber;
    for (int slot = 0; slot < ChangesPerRow; ++slot)
        number += rules.Changes[changedMatches[slot]][signChoice(word, slot)].NumberStep;
    return number;
}

// The candidate drawCandidate drew, built into workingRow from the saved base row.
inline void buildDrawnCandidate(const CandidateRules& rules, const ChangedMatches& changedMatches,
                                SignChoices signChoices, Row& workingRow) {
    workingRow = rules.SavedBaseRow;
    for (int slot = 0; slot < ChangesPerRow; ++slot) {
        const int match = changedMatches[slot];
        workingRow[match] = rules.Changes[match][signChoice(signChoices, slot)].NewSign;
    }
}

// Builds a candidate into workingRow, always starting again from the saved base row, and
// gives its rowNumber: drawCandidate's draw, built.
template <typename Words>
inline std::uint32_t buildCandidate(const CandidateRules& rules, Words& words, Row& workingRow,
                                    ChangedMatches& changedMatches) {
    SignChoices signChoices = 0;
    const std::uint32_t number = drawCandidate(rules, words, changedMatches, signChoices);
    buildDrawnCandidate(rules, changedMatches, signChoices, workingRow);
    return number;
}

// The same in percent mode. Draws gives match(), a match 0 to 12, below(n), a whole number 0
// to n - 1, and bit(), 0 or 1, each with even chances: the slots draw one after the other,
// with the evaluation in between, and then each changed match takes one of its two other
// signs by one bit.
template <typename Draws>
inline std::uint32_t buildCandidate(const CandidateRules& rules, Draws& draws, Row& workingRow,
                                    ChangedMatches& changedMatches,
                                    const PercentEvaluation& evaluation) {
    detail::chooseWeighedMatches(rules, draws, workingRow, changedMatches, evaluation);

    workingRow = rules.SavedBaseRow;
    std::uint32_t number = rules.BaseNumber;
    for (int match : changedMatches) {
        const CandidateRules::Change& change = rules.Changes[match][draws.bit()];
        workingRow[match] = change.NewSign;
        number += change.NumberStep;
    }
    return number;
}

// The same for a single candidate with its own checks, as any caller outside a run uses it.
void buildCandidateRow(const Row& savedBaseRow, const MatchTable<int>& lockTable,
                       RandomEngine& random, Row& workingRow, ChangedMatches& changedMatches);

} // namespace quorbel
