// Counts past 16 bits wherever counts are added up: sums of tables (records into the genome,
// private tables of threads), the notes of a sparse table made dense, and merged carry lists.
// Every result is checked against plain 64-bit sums.
#include "counting/cell_carries.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "counting/recurrence_counter.h"
#include "support/table_counts.h"
#include "windows/record_counts.h"

namespace keydist {
namespace {

// Counts near and past the wrap of a cell, and far past it.
std::uint64_t count_near_wrap(std::mt19937_64& rng) {
    switch (rng() % 4) {
        case 0:
            return rng() % 100;
        case 1:
            return 65536 - 1 - rng() % 50;
        case 2:
            return (std::uint64_t{1} + rng() % 3) * 65536 + rng() % 70000;
        default:
            return rng() % 3 == 0 ? (std::uint64_t{1} << 33) + rng() % 65536 : 0;
    }
}

std::vector<std::uint64_t> counts_of(const recurrence_table& table) {
    std::vector<std::uint64_t> counts(table.cells.size());
    std::vector<std::uint64_t> row(static_cast<std::size_t>(table.window));
    for (key_index r = 0; r < table.key_count; ++r) {
        recurrence_row(table, r, row.data());
        for (std::int32_t d = 0; d < table.window; ++d) {
            const std::size_t at = static_cast<std::size_t>(r) * row.size() + d;
            counts[at] = row[static_cast<std::size_t>(d)];
            EXPECT_EQ(recurrence_cell(table, r, d), counts[at]);
        }
    }
    return counts;
}

TEST(CellCarries, SumsOfTablesKeepEveryCount) {
    std::mt19937_64 rng(31);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        recurrence_table into;
        recurrence_table from;
        recurrence_table_init(into, 2, 300);
        recurrence_table_init(from, 2, 300);
        std::vector<std::uint64_t> expected(into.cells.size());
        for (std::size_t i = 0; i < into.cells.size(); ++i) {
            const std::uint64_t a = count_near_wrap(rng);
            const std::uint64_t b = count_near_wrap(rng);
            set_count(into, i, a);
            set_count(from, i, b);
            expected[i] = a + b;
        }
        recurrence_table_add(into, from);
        EXPECT_EQ(counts_of(into), expected);
        std::vector<std::uint64_t> totals;
        sum_distance_totals(into, totals);
        for (std::size_t d = 0; d < totals.size(); ++d) {
            std::uint64_t sum = 0;
            for (std::size_t i = d; i < expected.size(); i += totals.size()) sum += expected[i];
            EXPECT_EQ(totals[d], sum) << "distance " << d;
        }
    }
}

TEST(CellCarries, SparseNotesCarryWhenMadeDense) {
    // 70000 notes of one cell and a few of others, on cells that already hold counts.
    recurrence_table table;
    recurrence_table_init(table, 3, 100);
    recurrence_counter counter;
    counter_start(counter, table);
    ASSERT_TRUE(counter_count_sparsely(counter, table, 200000));
    const std::uint32_t shift = table.note_shift;
    for (std::size_t i = 0; i < 70000; ++i) table.notes[table.note_count++] = (5u << shift) | 7;
    for (std::uint32_t d = 1; d < 5; ++d) table.notes[table.note_count++] = (9u << shift) | d;
    table.cells[9 * 101 + 2] = 65535;  // written under the notes, as an earlier count
    recurrence_table_make_dense(table);
    EXPECT_EQ(recurrence_cell(table, 5, 7), 70000u);
    EXPECT_EQ(recurrence_cell(table, 9, 2), 65536u);
    EXPECT_EQ(recurrence_cell(table, 9, 3), 1u);
    EXPECT_EQ(table.carries.size(), 2u);
}

TEST(CellCarries, MergedListsAddUp) {
    std::mt19937_64 rng(32);
    for (int round = 0; round < 50; ++round) {
        cell_carries a;
        cell_carries b;
        std::vector<std::uint64_t> expected(64, 0);
        for (int i = 0; i < 20; ++i) {
            const std::uint64_t cell = rng() % 64;
            const std::uint64_t wraps = 1 + rng() % 3;
            carry_add(rng() % 2 == 0 ? a : b, cell, wraps);
            expected[cell] += wraps << 16;
        }
        carries_merge(a, b);
        for (std::size_t i = 1; i < a.size(); ++i) ASSERT_LT(a[i - 1].cell, a[i].cell);
        for (std::uint64_t cell = 0; cell < 64; ++cell) {
            EXPECT_EQ(carried_count(a, cell), expected[cell]) << "cell " << cell;
        }
    }
}

}  // namespace
}  // namespace keydist
