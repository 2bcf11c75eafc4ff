// The shares of a consensus's words found again a shift on, for every shift at once, against
// the count shift by shift.
#include "windows/rotation_shares.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/rotation_shares_reference.h"

namespace keydist {
namespace {

// Words of four bases at every offset, round the unit, twice over.
std::vector<std::uint32_t> words_of(const std::string& consensus) {
    const std::size_t unit = consensus.size();
    std::vector<std::uint32_t> words(2 * unit);
    for (std::size_t o = 0; o < unit; ++o) {
        std::uint32_t value = 0;
        for (std::size_t j = 0; j < 4; ++j)
            value = value * 8 + static_cast<unsigned char>(consensus[(o + j) % unit]) % 8;
        words[o] = value;
        words[o + unit] = value;
    }
    return words;
}

std::string random_bases(std::mt19937& random, std::size_t length) {
    std::string bases;
    for (std::size_t i = 0; i < length; ++i) bases += "ACGT"[random() % 4];
    return bases;
}

// `copies` copies of a random part, a base in ten changed: words found again a part on.
std::string periodic(std::mt19937& random, std::size_t part, std::size_t copies) {
    const std::string unit = random_bases(random, part);
    std::string bases;
    for (std::size_t c = 0; c < copies; ++c) {
        std::string copy = unit;
        for (char& base : copy) {
            if (random() % 10 == 0) base = "ACGT"[random() % 4];
        }
        bases += copy;
    }
    return bases;
}

TEST(RotationShares, EveryShiftCountsAsShiftByShift) {
    std::mt19937 random(11);
    struct consensus_case {
        std::string name;
        std::string bases;
    };
    const std::vector<consensus_case> cases = {
        {"random 64", random_bases(random, 64)},
        {"random 700", random_bases(random, 700)},
        {"random 1999", random_bases(random, 1999)},
        {"three copies of 150", periodic(random, 150, 3)},
        {"seven copies of 61 and a tail", periodic(random, 61, 7) + "ACGTTGCA"},
        {"an N among the bases", random_bases(random, 90) + "N" + random_bases(random, 40)},
        {"a run of one base inside",
         random_bases(random, 80) + std::string(60, 'A') + random_bases(random, 80)},
    };
    for (const consensus_case& c : cases) {
        const std::vector<std::uint32_t> small = words_of(c.bases);
        // Words of many values as well, sorted rather than counted out.
        std::vector<std::uint32_t> large = small;
        for (std::uint32_t& word : large) word = word * 4096 + 7;
        const auto unit = static_cast<std::int32_t>(c.bases.size());
        for (const std::int32_t band : {1, 3, 8}) {
            for (const std::vector<std::uint32_t>& words : {small, large}) {
                rotation_shares shares;
                ASSERT_TRUE(count_rotation_shares(words, band, ~std::uint64_t{0}, shares))
                    << c.name;
                for (std::int32_t shift = band + 1; shift < unit - band; ++shift) {
                    ASSERT_EQ(shares.counts[static_cast<std::size_t>(shift)],
                              reference_rotation_share(words, shift, band))
                        << c.name << ", band " << band << ", shift " << shift;
                }
            }
        }
    }
}

TEST(RotationShares, WordsRepeatingTooMuchAreLeftToTheCaller) {
    const std::vector<std::uint32_t> words = words_of(std::string(200, 'A'));
    rotation_shares shares;
    EXPECT_FALSE(count_rotation_shares(words, 3, 200 * 7 * 8, shares));
    // Counted all the same when allowed: every offset finds its word at every shift.
    ASSERT_TRUE(count_rotation_shares(words, 3, ~std::uint64_t{0}, shares));
    EXPECT_EQ(shares.counts[100], 200u);
}

}  // namespace
}  // namespace keydist
