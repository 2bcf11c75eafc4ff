// The one-pass selection and the one-pass ranking of a whole table against the literal
// twelve-pass selection in support/reference.cpp.
#include "report/top_twelve.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "report/ranking.h"
#include "support/reference.h"
#include "support/table_counts.h"

namespace keydist {
namespace {

::testing::AssertionResult same_entries(const top_twelve& got,
                                        const std::array<reference_entry, 12>& expected) {
    // Checked before the loop because a short list would otherwise be compared through entries
    // that were never filled.
    if (got.filled != ranked_entries) {
        return ::testing::AssertionFailure() << "only " << got.filled << " entries";
    }
    for (int r = 0; r < ranked_entries; ++r) {
        const ranked_entry& entry = got.entries[static_cast<std::size_t>(r)];
        const reference_entry& want = expected[static_cast<std::size_t>(r)];
        // Value and index must both agree. Among equal counts the values alone would match
        // whatever order was picked, so the index is what proves that ties go to the lower slot.
        if (entry.value != static_cast<std::uint64_t>(want.value) || entry.index != want.index) {
            return ::testing::AssertionFailure()
                   << "entry " << r << " is (" << entry.value << ", " << entry.index
                   << "), expected (" << want.value << ", " << want.index << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Selects on a signed copy, because the reference overwrites each slot it chooses. The caller's
// values therefore stay intact and can be handed to the fast selection afterwards.
std::array<reference_entry, 12> reference_top_of(const std::vector<std::uint64_t>& values) {
    std::vector<std::int64_t> scratch(values.begin(), values.end());
    return reference_select_top_twelve(scratch, static_cast<std::int32_t>(values.size()));
}

// Hand-written cases that pin the order: larger values first, and among equal values the lower
// slot first. Each case runs through the 64-bit selection, the 32-bit one and the literal
// reference, so the reference is itself held to the written lists.
TEST(TopTwelve, EdgeCases) {
    using pairs = std::vector<std::pair<std::int64_t, std::int32_t>>;
    const std::int32_t n = 100;
    std::vector<std::uint64_t> increasing(n);
    // Slot i holds i, so every slot beats all those before it and the kept list is displaced right
    // up to the last slot, 99.
    for (std::int32_t i = 0; i < n; ++i)
        increasing[static_cast<std::size_t>(i)] = static_cast<std::uint64_t>(i);
    std::vector<std::uint64_t> fives(n, 0), nines(n, 0);
    // Two tied leaders, then zeros filling the rest. The zeros skip slots 3 and 7, so the twelve
    // entries end at slot 11.
    fives[3] = fives[7] = 5;
    // The tie spans the whole array, so a scan that missed either the first or the last slot would
    // fail here.
    nines[0] = nines[n - 1] = 9;
    const struct {
        const char* name;
        std::vector<std::uint64_t> values;
        pairs expected;
    } cases[] = {
        {"all zero",
         std::vector<std::uint64_t>(n, 0),
         {{0, 0},
          {0, 1},
          {0, 2},
          {0, 3},
          {0, 4},
          {0, 5},
          {0, 6},
          {0, 7},
          {0, 8},
          {0, 9},
          {0, 10},
          {0, 11}}},
        {"all equal, exactly twelve",
         std::vector<std::uint64_t>(12, 7),
         {{7, 0},
          {7, 1},
          {7, 2},
          {7, 3},
          {7, 4},
          {7, 5},
          {7, 6},
          {7, 7},
          {7, 8},
          {7, 9},
          {7, 10},
          {7, 11}}},
        {"5 at slots 3 and 7",
         fives,
         {{5, 3},
          {5, 7},
          {0, 0},
          {0, 1},
          {0, 2},
          {0, 4},
          {0, 5},
          {0, 6},
          {0, 8},
          {0, 9},
          {0, 10},
          {0, 11}}},
        {"9 at the first and last slots",
         nines,
         {{9, 0},
          {9, n - 1},
          {0, 1},
          {0, 2},
          {0, 3},
          {0, 4},
          {0, 5},
          {0, 6},
          {0, 7},
          {0, 8},
          {0, 9},
          {0, 10}}},
        {"strictly increasing",
         increasing,
         {{99, 99},
          {98, 98},
          {97, 97},
          {96, 96},
          {95, 95},
          {94, 94},
          {93, 93},
          {92, 92},
          {91, 91},
          {90, 90},
          {89, 89},
          {88, 88}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<reference_entry, 12> expected{};
        // The cases are written as plain pairs and turned here into the reference's entry type, so
        // that one comparison serves both written and computed expectations.
        for (std::size_t r = 0; r < 12; ++r) {
            expected[r] = reference_entry{c.expected[r].first, c.expected[r].second};
        }
        top_twelve top;
        select_top_twelve(c.values.data(), static_cast<std::int32_t>(c.values.size()), top);
        EXPECT_TRUE(same_entries(top, expected));
        std::vector<std::uint32_t> narrow(c.values.begin(), c.values.end());
        // The same result object is passed again without clearing, so the 32-bit selection must
        // replace what the 64-bit one left in it.
        select_top_twelve(narrow.data(), static_cast<std::int32_t>(narrow.size()), top);
        EXPECT_TRUE(same_entries(top, expected));

        // The literal method gives the same and leaves its mark in exactly the chosen slots.
        std::vector<std::int64_t> scratch(c.values.begin(), c.values.end());
        const auto literal =
            reference_select_top_twelve(scratch, static_cast<std::int32_t>(scratch.size()));
        EXPECT_TRUE(same_entries(top, literal));
        // With 5 at slots 3 and 7, the chosen slots are exactly 0 to 11, so those must hold the
        // floor value while slots 12 to 99 keep their zeros.
        for (std::size_t j = 0; j < scratch.size(); ++j) {
            bool chosen = false;
            for (const auto& entry : literal)
                chosen = chosen || entry.index == static_cast<std::int32_t>(j);
            EXPECT_EQ(scratch[j],
                      chosen ? reference_selection_floor : static_cast<std::int64_t>(c.values[j]))
                << "slot " << j;
        }
    }
}

TEST(TopTwelve, MatchesTwelvePassSelectionOnRowsWithManyTies) {
    std::mt19937_64 rng(42);
    // A range of 1 makes every drawn value zero and small ranges give long ties, while the last
    // range spreads values over 31 bits.
    const std::uint64_t ranges[] = {1, 2, 3, 5, 20, 1u << 31};
    for (int round = 0; round < 3000; ++round) {
        // The first 200 rounds keep n between 12 and 31, where nearly every slot is selected.
        // Later rounds draw n from 12 to 4096. It never falls below 12, since the comparison
        // demands a full list.
        const std::int32_t n =
            round < 200 ? 12 + round % 20 : 12 + static_cast<std::int32_t>(rng() % 4085);
        const std::uint64_t range = ranges[rng() % 6];
        std::vector<std::uint64_t> values(static_cast<std::size_t>(n));
        for (auto& value : values) value = rng() % range;
        // Sometimes one large count somewhere, sometimes a run of the top value at the end.
        if (rng() % 3 == 0) values[rng() % values.size()] = range + 7;
        if (rng() % 3 == 0) {
            // Five tied leaders in the last slots must displace entries already held. The start
            // index cannot wrap below zero because there are at least 12 values.
            for (std::size_t j = values.size() - 5; j < values.size(); ++j) values[j] = range + 7;
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", n " + std::to_string(n));
        const auto expected = reference_top_of(values);
        top_twelve top;
        select_top_twelve(values.data(), n, top);
        ASSERT_TRUE(same_entries(top, expected));
        // The largest value possible is 2^31 + 7, which still fits 32 unsigned bits, so narrowing
        // loses nothing. It lies beyond the signed 32-bit range, so a signed comparison would rank
        // it wrongly.
        if (range <= 1u << 31) {
            std::vector<std::uint32_t> narrow(values.begin(), values.end());
            select_top_twelve(narrow.data(), n, top);
            ASSERT_TRUE(same_entries(top, expected));
        }
        // Offering slot by slot, as the report's one-pass ranking does.
        top = top_twelve{};
        for (std::int32_t j = 0; j < n; ++j)
            top_twelve_offer(top, values[static_cast<std::size_t>(j)], j);
        ASSERT_TRUE(same_entries(top, expected));
    }
}

// A table of small counts with many ties; some columns and rows all zero.
recurrence_table tied_table(int k, std::mt19937_64& rng) {
    recurrence_table table;
    recurrence_table_init(table, k);
    // The range is 1 to 4: 1 leaves the whole table zero, and 4 gives counts of 0 to 3, so a
    // column has far more ties than the twelve places.
    const std::uint64_t range = 1 + rng() % 4;
    for (std::size_t i = 0; i < table.cells.size(); ++i) {
        // Cells lie row by row, one row of window distances per key-string, so the remainder is
        // the distance. Distances 0, 7, 14 and so on stay zero in every row.
        const std::size_t distance = i % static_cast<std::size_t>(table.window);
        if (distance % 7 == 0) continue;
        table.cells[i] = static_cast<table_cell>(rng() % range);
    }
    return table;
}

TEST(TopTwelve, OnePassRankingMatchesSelectionPerDistanceAndPerKeyString) {
    std::mt19937_64 rng(7);
    for (int k = 3; k <= 6; ++k) {
        for (bool carry : {false, true}) {
            SCOPED_TRACE("K " + std::to_string(k) + (carry ? ", with carries" : ""));
            recurrence_table table = tied_table(k, rng);
            if (carry) {
                // Some rows hold counts past 16 bits, tied among themselves and with cells
                // whose 16 bits alone would rank them otherwise.
                for (std::size_t i = 0; i < table.cells.size(); i += 1 + rng() % 40000) {
                    // Gives 65536 to 65538 or 131072 to 131074. The low 16 bits are then only 0 to
                    // 2, so judged by those alone 65536 would rank below an ordinary cell holding
                    // 3.
                    set_count(table, i, (std::uint64_t{1 + rng() % 2} << 16) + rng() % 3);
                }
            }
            const std::size_t window = static_cast<std::size_t>(table.window);

            std::vector<top_twelve> by_distance;
            rank_key_strings_by_distance(table, by_distance);
            ASSERT_EQ(by_distance.size(), window);
            // One buffer serves both columns and rows, so it must hold the larger of the
            // key-string count and the window. It is refilled before each reference call because
            // that call overwrites the slots it chose.
            std::vector<std::int64_t> scratch(4096);
            // Columns: every one up to K = 4, a sample otherwise (the literal method is slow).
            for (std::int32_t d = 0; d < table.window; d += k <= 4 ? 1 : 13) {
                for (std::int32_t s = 0; s < table.key_count; ++s) {
                    scratch[static_cast<std::size_t>(s)] =
                        static_cast<std::int64_t>(recurrence_cell(table, s, d));
                }
                ASSERT_TRUE(same_entries(by_distance[static_cast<std::size_t>(d)],
                                         reference_select_top_twelve(scratch, table.key_count)))
                    << "distance " << d;
            }
            // Rows: every one at K = 3, a sample otherwise.
            for (std::int32_t s = 0; s < table.key_count; s += k == 3 ? 1 : 37) {
                for (std::int32_t d = 0; d < table.window; ++d) {
                    scratch[static_cast<std::size_t>(d)] =
                        static_cast<std::int64_t>(recurrence_cell(table, s, d));
                }
                top_twelve top;
                rank_distances_of_key_string(table, s, top);
                // The window is passed as the length because the buffer may be longer than the row
                // and still hold counts from an earlier column past its end.
                ASSERT_TRUE(same_entries(top, reference_select_top_twelve(scratch, table.window)))
                    << "key-string " << s;
            }
            // Both rankings at once, on one thread and split by rows over two.
            for (const int threads : {1, 2}) {
                SCOPED_TRACE("threads " + std::to_string(threads));
                report_rankings rankings;
                rank_report_tables(table, rankings, threads);
                for (std::int32_t d = 0; d < table.window; d += k <= 4 ? 1 : 13) {
                    for (std::int32_t s = 0; s < table.key_count; ++s) {
                        scratch[static_cast<std::size_t>(s)] =
                            static_cast<std::int64_t>(recurrence_cell(table, s, d));
                    }
                    ASSERT_TRUE(same_entries(rankings.by_distance[static_cast<std::size_t>(d)],
                                             reference_select_top_twelve(scratch, table.key_count)))
                        << "distance " << d;
                }
                for (std::int32_t s = 0; s < table.key_count; s += k == 3 ? 1 : 37) {
                    for (std::int32_t d = 0; d < table.window; ++d) {
                        scratch[static_cast<std::size_t>(d)] =
                            static_cast<std::int64_t>(recurrence_cell(table, s, d));
                    }
                    ASSERT_TRUE(same_entries(rankings.by_key_string[static_cast<std::size_t>(s)],
                                             reference_select_top_twelve(scratch, table.window)))
                        << "key-string " << s;
                }
            }
        }
    }
}

}  // namespace
}  // namespace keydist
