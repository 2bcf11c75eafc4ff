/*
 * Checks the mapping between base letters, their codes and the index of a key-string against
 * values worked by hand. Letters pass through encode_base, key_index_at joins K codes into an
 * index, and key_index_of takes the letters directly; key_string_letters leads back to upper-case
 * letters, so the last test can go round in both directions.
 */
#include "sequence/base_codes.h"

#include <gtest/gtest.h>

namespace keydist {
namespace {

TEST(BaseCodes, EncodesTheTenBaseLettersAndNothingElse) {
    const std::string bases = "ACGTNacgtn";
    const base_code expected[] = {0, 1, 2, 3, 4, 0, 1, 2, 3, 4};
    for (std::size_t i = 0; i < bases.size(); ++i) {
        EXPECT_EQ(encode_base(static_cast<unsigned char>(bases[i])), expected[i]) << bases[i];
    }
    for (int c = 0; c < 256; ++c) {
        if (bases.find(static_cast<char>(c)) != std::string::npos || c == 0) continue;
        EXPECT_EQ(encode_base(static_cast<unsigned char>(c)), not_a_base) << c;
    }
    EXPECT_EQ(encode_base(0), not_a_base);
}

TEST(BaseCodes, NumbersKeyStringsInAlphabeticalOrder) {
    const struct {
        const char* letters;
        key_index index;
    } cases[] = {{"AAA", 0},     {"ACG", 6},      {"CGT", 27},        {"TTT", 63}, {"TGCA", 228},
                 {"GGGGG", 682}, {"ACGTAC", 433}, {"TTTTTT", 4095},   {"acg", 6},  {"TTTTT", 1023},
                 {"AAAAAA", 0},  {"GT", 11},      {"TTTTTTTT", 65535}};
    // The index reads the codes as base-4 digits, first letter highest: ACG is 0 * 16 + 1 * 4 + 2
    // = 6, and TGCA is 192 + 32 + 4 + 0 = 228. Lower case gives the same index but comes back in
    // upper case.
    for (const auto& c : cases) {
        const std::string letters = c.letters;
        const int k = static_cast<int>(letters.size());
        std::vector<base_code> codes;
        for (char l : letters) codes.push_back(encode_base(static_cast<unsigned char>(l)));
        EXPECT_EQ(key_index_at(codes.data(), 0, k), c.index) << letters;
        EXPECT_EQ(key_index_of(letters), c.index) << letters;
        std::string upper = letters;
        for (char& l : upper) l = static_cast<char>(std::toupper(l));
        EXPECT_EQ(key_string_letters(c.index, k), upper);
    }
}

TEST(BaseCodes, KeyStringsHoldingAnNHaveNoIndex) {
    const struct {
        const char* letters;
        int k;
        // An N in any of the K places gives -1. In AAAN with K = 3 the N stands just behind the
        // key-string, so the index is 0.
        key_index expected;
    } cases[] = {{"ANG", 3, -1}, {"NAA", 3, -1}, {"AAN", 3, -1}, {"AAAN", 3, 0}};
    for (const auto& c : cases) {
        std::vector<base_code> codes;
        for (const char* l = c.letters; *l; ++l)
            codes.push_back(encode_base(static_cast<unsigned char>(*l)));
        EXPECT_EQ(key_index_at(codes.data(), 0, c.k), c.expected) << c.letters;
    }
}

TEST(BaseCodes, LettersAndNumbersAreInverse) {
    for (int k = min_key_length; k <= max_key_length; ++k) {
        // Goes through all 4^K indexes of each permitted K, so two indexes can't share their
        // letters.
        for (key_index x = 0; x < key_count_for(k); ++x) {
            ASSERT_EQ(key_index_of(key_string_letters(x, k)), x) << k;
        }
    }
    EXPECT_EQ(key_count_for(3), 64);
    EXPECT_EQ(key_count_for(6), 4096);
}

}  // namespace
}  // namespace keydist
