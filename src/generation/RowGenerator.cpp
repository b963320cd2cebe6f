#include "generation/RowGenerator.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace quorbel {

namespace {

// Hands out each 64-bit number of the engine as two 32-bit ones, which is all a draw among
// 13 matches or 3 signs needs: half the work for the engine, and the integer distributions
// on top still give every value the same chance.
class HalfWords {
public:
    using result_type = std::uint32_t;

    explicit HalfWords(RandomEngine& engine) : engine_(engine) {}

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }

    result_type operator()() {
        if (spareLeft_) {
            spareLeft_ = false;
            return static_cast<result_type>(spare_ >> 32);
        }
        spare_ = engine_();
        spareLeft_ = true;
        return static_cast<result_type>(spare_);
    }

private:
    RandomEngine& engine_;
    std::uint64_t spare_ = 0;
    bool spareLeft_ = false;
};

} // namespace

void buildCandidateRow(const Row& savedBaseRow, const MatchTable<int>& lockTable,
                       RandomEngine& random, Row& workingRow, ChangedMatches& changedMatches) {
    if (std::count(lockTable.begin(), lockTable.end(), 1) > MaxLockedMatches)
        throw std::invalid_argument("more than six locked matches leave no seven to change");

    HalfWords draws(random);
    std::uniform_int_distribution<int> matchDraw(0, MatchCount - 1);
    std::uniform_int_distribution<int> signDraw(1, SignKinds);

    // Redrawing a locked or already chosen match keeps every acceptable match equally likely.
    for (int slot = 0; slot < ChangesPerRow; ++slot) {
        int match = 0;
        do {
            match = matchDraw(draws);
        } while (lockTable[match] == 1 ||
                 std::find(changedMatches.begin(), changedMatches.begin() + slot, match) !=
                     changedMatches.begin() + slot);
        changedMatches[slot] = match;
    }

    workingRow = savedBaseRow;

    for (int match : changedMatches) {
        Sign sign = savedBaseRow[match];
        while (sign == savedBaseRow[match])
            sign = static_cast<Sign>(signDraw(draws));
        workingRow[match] = sign;
    }
}

} // namespace quorbel
