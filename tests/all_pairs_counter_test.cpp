// All-pairs counting against the literal reference (every pair of equal key-strings within the
// window, no N between) on generated genomes for several K and D, fed in blocks of any size,
// with cells past 16 bits, and through the genome driver with and without record breaks.
#include "counting/all_pairs_counter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "support/all_pairs_reference.h"
#include "support/reference.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

// Random bases with copies of recent stretches, runs of one base and short runs of N.
std::vector<std::uint8_t> make_codes(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::uint8_t> codes;
    while (codes.size() < size) {
        const std::size_t kind = rng() % 10;
        const std::size_t length = 1 + rng() % 60;
        if (kind < 5 || codes.size() < 100) {
            for (std::size_t i = 0; i < length; ++i) codes.push_back(rng() % 4);
        } else if (kind < 8) {
            const std::size_t from = codes.size() - 1 - rng() % 100;
            for (std::size_t i = 0; i < length; ++i) codes.push_back(codes[from + i]);
        } else if (kind < 9) {
            const std::uint8_t base = rng() % 4;
            for (std::size_t i = 0; i < length; ++i) codes.push_back(base);
        } else {
            for (std::size_t i = 0; i < length % 4 + 1; ++i) codes.push_back(4);
        }
    }
    codes.resize(size);
    return codes;
}

void expect_same_cells(const recurrence_table& table, const reference_counts& reference,
                       const std::string& what) {
    std::size_t differences = 0;
    for (std::int32_t row = 0; row < table.key_count; ++row) {
        for (std::int32_t d = 0; d < table.window; ++d) {
            if (recurrence_cell(table, static_cast<key_index>(row), d) !=
                static_cast<std::uint64_t>(reference.at(row, d))) {
                if (++differences <= 3) {
                    ADD_FAILURE() << what << ": row " << row << " distance " << d << ": "
                                  << recurrence_cell(table, static_cast<key_index>(row), d)
                                  << " counted, " << reference.at(row, d) << " by the reference";
                }
            }
        }
    }
    EXPECT_EQ(differences, 0u) << what;
}

struct counting_case {
    int key_length;
    std::int32_t max_distance;
    std::size_t bases;
};

TEST(AllPairsCounter, MatchesTheLiteralReferenceForSeveralKAndD) {
    const counting_case cases[] = {{1, 1, 500},    {1, 30, 2000},  {2, 7, 3000},
                                   {2, 300, 4000}, {3, 64, 5000},  {4, 1, 3000},
                                   {4, 999, 6000}, {6, 250, 8000}, {8, 40, 3000}};
    std::uint64_t seed = 1;
    for (const counting_case& c : cases) {
        for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{100000}}) {
            const std::vector<std::uint8_t> codes = make_codes(c.bases, ++seed);
            reference_counts reference = reference_counts_for(c.key_length, c.max_distance);
            reference_all_pairs(codes, reference);
            recurrence_table table;
            recurrence_table_init(table, c.key_length, c.max_distance);
            all_pairs_counter counter;
            all_pairs_start(counter, table);
            for (std::size_t at = 0; at < codes.size(); at += block) {
                const std::size_t size = std::min(block, codes.size() - at);
                count_all_pairs(counter, table, codes.data() + at, size);
            }
            const std::string what = "K = " + std::to_string(c.key_length) +
                                     ", D = " + std::to_string(c.max_distance) + ", blocks of " +
                                     std::to_string(block);
            expect_same_cells(table, reference, what);
            const reference_fates fates = reference_fates_of(codes, c.key_length, c.max_distance);
            EXPECT_EQ(table.positions, fates.positions) << what;
            EXPECT_EQ(table.beyond_window, fates.beyond_window) << what;
            // The positions that recur within the window, not the pairs, complete the tallies.
            EXPECT_TRUE(table.every_pair);
            EXPECT_EQ(table.within_window, fates.recurrences) << what;
            std::uint64_t pairs = 0;
            for (const std::int32_t cell : reference.cells)
                pairs += static_cast<std::uint64_t>(cell);
            EXPECT_EQ(counter.pairs, pairs) << what;
        }
    }
}

TEST(AllPairsCounter, CountsStayExactPastSixteenBits) {
    // A long run of A with a few other bases: every cell of row AAA passes 2^16.
    std::mt19937_64 rng(99);
    std::vector<std::uint8_t> codes(140000, 0);
    for (std::uint8_t& code : codes) {
        if (rng() % 500 == 0) code = static_cast<std::uint8_t>(rng() % 5);
    }
    reference_counts reference = reference_counts_for(3, 200);
    reference_all_pairs(codes, reference);
    recurrence_table table;
    recurrence_table_init(table, 3, 200);
    all_pairs_counter counter;
    all_pairs_start(counter, table);
    for (std::size_t at = 0; at < codes.size(); at += 10000) {
        count_all_pairs(counter, table, codes.data() + at, 10000);
    }
    ASSERT_GT(table.carries.size(), 150u);
    expect_same_cells(table, reference, "past 16 bits");
}

TEST(AllPairsCounter, GenomeDriverBreaksAtRecordsOnlyWhenAsked) {
    // Two records: ACGTACGT | ACGTAC. Without a break the pairs across the header count too.
    // Split: AC, CG and GT 4 apart in the first record, AC in the second. Joined: AC at 0, 4, 8
    // and 12 (five pairs within 10), CG, GT and TA three times each (three pairs each).
    const std::string fasta = ">one\nACGTACGT\n>two\nACGTAC\n";
    temp_folder folder;
    const std::string path = folder.file("two.fa");
    ASSERT_TRUE(write_file_bytes(path, fasta));
    for (const bool split : {false, true}) {
        std::vector<std::uint8_t> codes;
        for (const char c : std::string(split ? "ACGTACGTNACGTAC" : "ACGTACGTACGTAC")) {
            codes.push_back(static_cast<std::uint8_t>(std::string("ACGTN").find(c)));
        }
        reference_counts reference = reference_counts_for(2, 10);
        reference_all_pairs(codes, reference);
        genome_reader reader;
        ASSERT_TRUE(genome_reader_open(reader, path));
        recurrence_table table;
        recurrence_table_init(table, 2, 10);
        counting_options options;
        options.split_records = split;
        std::uint64_t pairs = 0;
        std::string error;
        ASSERT_TRUE(count_genome_all_pairs(reader, table, options, &pairs, error)) << error;
        ASSERT_TRUE(genome_reader_close(reader));
        expect_same_cells(table, reference, split ? "records apart" : "records joined");
        EXPECT_EQ(pairs, split ? 4u : 14u);
    }
}

}  // namespace
}  // namespace keydist
