// Sparse tables (small genomes counted as notes, see counter_count_sparsely) against the literal
// forward scan and against the dense table: the same cells once made dense, the same tallies,
// and the same distance totals and rankings read straight from the notes, for many generated
// genomes, key lengths and reaches, with note limits small enough that a count turns dense on
// the way.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "report/ranking.h"
#include "support/reference.h"

namespace keydist {
namespace {

using codes_vector = std::vector<base_code>;

// Random bases with copies of earlier stretches (recurrences at many distances), tandem
// repeats (many ties) and runs of N.
codes_vector generated_genome(std::mt19937_64& rng, std::size_t length) {
    codes_vector codes;
    while (codes.size() < length) {
        const unsigned kind = static_cast<unsigned>(rng() % 10);
        const std::size_t run = 1 + rng() % 400;
        if (kind < 5 || codes.size() < 50) {
            for (std::size_t i = 0; i < run; ++i)
                codes.push_back(static_cast<base_code>(rng() % 4));
        } else if (kind < 8) {
            const std::size_t from = rng() % codes.size();
            for (std::size_t i = 0; i < run; ++i)
                codes.push_back(codes[from + i % (codes.size() - from)]);
        } else if (kind < 9) {
            const std::size_t period = 1 + rng() % 7;
            for (std::size_t i = 0; i < run; ++i) codes.push_back(codes[codes.size() - period]);
        } else {
            for (std::size_t i = 0; i < run % 30; ++i) codes.push_back(code_n);
        }
    }
    codes.resize(length);
    return codes;
}

// Counts `codes` in random blocks; with a note limit (not 0) into a sparse table.
void count(recurrence_table& table, const codes_vector& codes, std::size_t note_limit,
           std::mt19937_64& rng) {
    recurrence_table_init(table, table.key_length, table.window - 1);
    recurrence_counter counter;
    counter_start(counter, table);
    if (note_limit == 0 || !counter_count_sparsely(counter, table, note_limit)) {
        counter_defer_counts(counter, table);
    }
    std::size_t at = 0;
    while (at < codes.size()) {
        const std::size_t size = std::min<std::size_t>(rng() % 900, codes.size() - at);
        count_recurrences(counter, table, codes.data() + at, size);
        at += size;
    }
    counter_finish(counter, table);
}

bool same_ranking(const top_twelve& a, const top_twelve& b) {
    if (a.filled != b.filled) return false;
    for (int r = 0; r < a.filled; ++r) {
        if (a.entries[r].value != b.entries[r].value || a.entries[r].index != b.entries[r].index)
            return false;
    }
    return true;
}

TEST(SparseCounting, RanksAndTotalsAsTheDenseTable) {
    const struct {
        int k;
        std::int32_t max_distance;
    } settings[] = {{2, 3999}, {3, 50}, {4, 7}, {6, 3999}, {6, 5}, {3, 100000}, {7, 700}, {8, 150}};
    std::uint64_t seed = 7000;
    for (const auto& setting : settings) {
        recurrence_table dense;
        recurrence_table_init(dense, setting.k, setting.max_distance);
        recurrence_table sparse;
        recurrence_table_init(sparse, setting.k, setting.max_distance);
        reference_counts expected = reference_counts_for(setting.k, setting.max_distance);
        for (int round = 0; round < 4; ++round, ++seed) {
            std::mt19937_64 rng(seed);
            const std::size_t length = round == 0 ? rng() % 40 : rng() % 6000;
            const codes_vector codes = generated_genome(rng, length);
            SCOPED_TRACE("K = " + std::to_string(setting.k) +
                         ", D = " + std::to_string(setting.max_distance) + ", seed " +
                         std::to_string(seed) + ", " + std::to_string(length) + " bases");
            // Rounds 2 and 3 run out of notes part way and continue densely.
            const std::size_t note_limit = round < 2 ? length + 1 : 1 + rng() % (length + 1);
            count(dense, codes, 0, rng);
            count(sparse, codes, note_limit, rng);
            EXPECT_EQ(sparse.positions, dense.positions);
            EXPECT_EQ(sparse.beyond_window, dense.beyond_window);
            const reference_fates fates =
                reference_fates_of(codes, setting.k, setting.max_distance);
            EXPECT_EQ(sparse.positions, fates.positions);
            EXPECT_EQ(sparse.beyond_window, fates.beyond_window);

            std::vector<std::uint64_t> dense_totals;
            std::vector<std::uint64_t> sparse_totals;
            sum_distance_totals(dense, dense_totals);
            sum_distance_totals(sparse, sparse_totals);
            EXPECT_EQ(sparse_totals, dense_totals);

            report_rankings dense_rankings;
            report_rankings sparse_rankings;
            rank_report_tables(dense, dense_rankings);
            rank_report_tables(sparse, sparse_rankings);
            ASSERT_EQ(sparse_rankings.by_distance.size(), dense_rankings.by_distance.size());
            ASSERT_EQ(sparse_rankings.by_key_string.size(), dense_rankings.by_key_string.size());
            for (std::size_t d = 0; d < dense_rankings.by_distance.size(); ++d) {
                ASSERT_TRUE(
                    same_ranking(sparse_rankings.by_distance[d], dense_rankings.by_distance[d]))
                    << "distance " << d;
            }
            for (std::size_t row = 0; row < dense_rankings.by_key_string.size(); ++row) {
                ASSERT_TRUE(same_ranking(sparse_rankings.by_key_string[row],
                                         dense_rankings.by_key_string[row]))
                    << "row " << row;
            }

            // Made dense, the cells are the forward scan's.
            recurrence_table_make_dense(sparse);
            EXPECT_FALSE(sparse.sparse);
            std::fill(expected.cells.begin(), expected.cells.end(), 0);
            reference_scan(codes, expected);
            bool same = true;
            for (std::size_t i = 0; i < sparse.cells.size(); ++i) {
                same &= sparse.cells[i] == static_cast<std::uint32_t>(expected.cells[i]);
            }
            EXPECT_TRUE(same);
        }
    }
}

// Tables with enough notes are ranked on two threads, each taking the rows that hold half of
// the notes; the halves' rankings by distance are merged and completed with zero counts. The
// result must be the dense table's, ranked on one thread: with ties (tandem repeats), and with
// distances that fewer than twelve key-strings reach (K = 4 out to 30000), and distances too long
// for 16 bits.
TEST(SparseCounting, TwoThreadsRankAsOne) {
    const struct {
        int k;
        std::int32_t max_distance;
        std::size_t length;
    } settings[] = {
        {6, 3999, 1'500'000}, {3, 3999, 600'000}, {4, 30000, 600'000}, {3, 100000, 600'000}};
    std::uint64_t seed = 9100;
    for (const auto& setting : settings) {
        std::mt19937_64 rng(++seed);
        const codes_vector codes = generated_genome(rng, setting.length);
        SCOPED_TRACE("K = " + std::to_string(setting.k) +
                     ", D = " + std::to_string(setting.max_distance));
        recurrence_table dense;
        recurrence_table_init(dense, setting.k, setting.max_distance);
        recurrence_table sparse;
        recurrence_table_init(sparse, setting.k, setting.max_distance);
        count(dense, codes, 0, rng);
        count(sparse, codes, codes.size() + 1, rng);
        ASSERT_TRUE(sparse.sparse);
        ASSERT_GT(sparse.note_count, std::size_t{1} << 18);  // enough to be split
        report_rankings dense_rankings;
        report_rankings sparse_rankings;
        rank_report_tables(dense, dense_rankings, 1);
        rank_report_tables(sparse, sparse_rankings, 2);
        for (std::size_t d = 0; d < dense_rankings.by_distance.size(); ++d) {
            ASSERT_TRUE(same_ranking(sparse_rankings.by_distance[d], dense_rankings.by_distance[d]))
                << "distance " << d;
        }
        for (std::size_t row = 0; row < dense_rankings.by_key_string.size(); ++row) {
            ASSERT_TRUE(
                same_ranking(sparse_rankings.by_key_string[row], dense_rankings.by_key_string[row]))
                << "row " << row;
        }
    }
}

TEST(SparseCounting, RefusedWhenANoteCannotHoldACell) {
    // Only the shape is read: 16 bits of row and 17 of distance do not fit a note.
    recurrence_table table;
    table.key_length = 8;
    table.key_count = 65536;
    table.window = 100001;
    recurrence_counter counter;
    EXPECT_FALSE(counter_count_sparsely(counter, table, 1000));
    EXPECT_FALSE(table.sparse);
    table.window = 65536;
    EXPECT_TRUE(counter_count_sparsely(counter, table, 1000));
    EXPECT_TRUE(table.sparse);
}

}  // namespace
}  // namespace keydist
