// The baseline's totals per distance, their variance and z, against literal sums: under a chain
// every key-string's first-passage distribution enumerated continuation by continuation, the
// variance with its clumping factor worked by hand; with shuffles, copies' totals set by hand.
#include "expectation/recurrence_baseline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "counting/recurrence_counter.h"
#include "expectation/genome_composition.h"
#include "report/six_digits.h"
#include "sequence/base_codes.h"
#include "support/expectation_reference.h"

namespace keydist {
namespace {

std::string six_digits_text(double value) {
    char text[six_digits_room];
    return std::string(text, format_six_digits(text, value));
}

std::string letters_of(key_index key, int key_length) {
    std::string word;
    for (int i = key_length - 1; i >= 0; --i) word += "ACGT"[(key >> (2 * i)) & 3];
    return word;
}

TEST(BaselineTotals, ModelTotalsAreLiteralSumsOverKeyStrings) {
    // Rows that are rotations of one another make every column add up to 1: the contexts are
    // equally likely, and the chance that two bases after the same context agree is
    // 0.1^2 + 0.2^2 + 0.3^2 + 0.4^2 = 0.3 whatever the context, so clumps widen the variance by
    // (1 + 0.3) / (1 - 0.3).
    const double shares[] = {0.1, 0.2, 0.3, 0.4};
    struct chain_case {
        int order;
        int key_length;
    };
    for (const chain_case& c : {chain_case{0, 2}, chain_case{1, 2}, chain_case{1, 3}}) {
        SCOPED_TRACE("order " + std::to_string(c.order) + ", K = " + std::to_string(c.key_length));
        constexpr std::size_t max_distance = 6;
        reference_chain chain;
        chain.order = c.order;
        const int contexts = c.order == 0 ? 1 : 4;
        for (int context = 0; context < contexts; ++context) {
            for (int base = 0; base < 4; ++base)
                chain.transition.push_back(shares[(base + context) % 4]);
        }
        recurrence_baseline baseline;
        baseline.kind = baseline_kind::model;
        model_expectation& model = baseline.model;
        model.key_length = c.key_length;
        model.max_distance = static_cast<std::int32_t>(max_distance);
        model.chain.order = chain.order;
        model.chain.transition = chain.transition;
        const key_index keys = static_cast<key_index>(key_count_for(c.key_length));
        for (key_index key = 0; key < keys; ++key) {
            model.occurrences.push_back(key % 5 == 3 ? 0
                                                     : 40 + 7 * static_cast<std::uint64_t>(key));
        }
        for (std::size_t d = 0; d <= max_distance; ++d)
            model.room_share.push_back(1 - 0.01 * static_cast<double>(d));
        baseline_finish_totals(baseline);

        std::vector<double> expected(max_distance + 1, 0.0);
        std::vector<double> variance(max_distance + 1, 0.0);
        for (key_index key = 0; key < keys; ++key) {
            const std::vector<double> p =
                enumerated_first_passage(chain, letters_of(key, c.key_length), 6);
            const double n = static_cast<double>(model.occurrences[static_cast<std::size_t>(key)]);
            for (std::size_t d = 1; d <= max_distance; ++d) {
                const double trials = n * model.room_share[d];
                expected[d] += trials * p[d];
                variance[d] += trials * p[d] * (1 - p[d]);
            }
        }
        for (double& v : variance) v *= 1.3 / 0.7;
        ASSERT_EQ(baseline.totals.size(), expected.size());
        ASSERT_EQ(baseline.totals_variance.size(), variance.size());
        std::vector<std::uint64_t> observed(max_distance + 1, 0);
        for (std::size_t d = 1; d <= max_distance; ++d) {
            EXPECT_NEAR(baseline.totals[d], expected[d], 1e-9 * expected[d]) << d;
            EXPECT_NEAR(baseline.totals_variance[d], variance[d], 1e-9 * variance[d]) << d;
            observed[d] = static_cast<std::uint64_t>(expected[d]) + 3 * d;
        }
        EXPECT_EQ(baseline.totals[0], 0.0);
        const std::vector<double> z = baseline_total_z(baseline, observed);
        ASSERT_EQ(z.size(), observed.size());
        EXPECT_TRUE(std::isnan(z[0]));
        for (std::size_t d = 1; d <= max_distance; ++d) {
            const double literal =
                (static_cast<double>(observed[d]) - expected[d]) / std::sqrt(variance[d]);
            EXPECT_NEAR(z[d], literal, 1e-9 * std::abs(literal) + 1e-12) << d;
        }
    }
}

TEST(BaselineTotals, ShuffleTotalsAreTheCopiesMeanSpreadAndBand) {
    recurrence_baseline baseline;
    baseline.kind = baseline_kind::shuffles;
    shuffle_baseline& shuffles = baseline.shuffles;
    shuffles.window = 4;
    shuffles.copies = 41;
    // Distance 1: copies 0 .. 40 in a scrambled order (mean 20, sample variance 41 * 42 / 12 =
    // 143.5, middle 95 % from the 2nd to the 40th smallest); distance 2: all 7; distance 3: 40
    // copies of 100 and one of 141 (mean 101, sample variance 41^2 * 40 / 41 / 40 = 41).
    for (int c = 0; c < shuffles.copies; ++c) {
        const std::uint64_t scrambled = static_cast<std::uint64_t>((c * 17) % 41);
        shuffles.copy_totals.push_back({0, scrambled, 7, c == 5 ? 141u : 100u});
    }
    baseline_finish_totals(baseline);
    const std::vector<double> totals = {0, 20, 7, 101};
    const std::vector<double> variance = {0, 143.5, 0, 41};
    const std::vector<double> low = {0, 1, 7, 100};
    const std::vector<double> high = {0, 39, 7, 100};
    for (std::size_t d = 0; d < 4; ++d) {
        EXPECT_DOUBLE_EQ(baseline.totals[d], totals[d]) << d;
        EXPECT_NEAR(baseline.totals_variance[d], variance[d], 1e-9) << d;
        EXPECT_EQ(baseline.band_low[d], low[d]) << d;
        EXPECT_EQ(baseline.band_high[d], high[d]) << d;
    }
    const std::vector<double> z = baseline_total_z(baseline, {0, 44, 9, 60});
    EXPECT_TRUE(std::isnan(z[0]));
    EXPECT_NEAR(z[1], 24 / std::sqrt(143.5), 1e-12);
    EXPECT_TRUE(std::isnan(z[2]));  // no spread among the copies
    EXPECT_NEAR(z[3], -41 / std::sqrt(41.0), 1e-12);
}

// The cells listed as most significant and the q-values, whatever the number of threads that
// score the rows: against every cell scored one by one and sorted.
TEST(TableSignificance, ListsTheLowestCellsOfAllRowsOnAnyNumberOfThreads) {
    std::mt19937_64 random(5);
    reference_chain chain;
    chain.order = 1;
    chain.transition = {0.4,  0.2,  0.2,  0.2,  0.1, 0.3, 0.3, 0.3,
                        0.25, 0.25, 0.25, 0.25, 0.2, 0.2, 0.2, 0.4};
    std::vector<std::uint8_t> codes = markov_genome(chain, 60000, random);
    // A spaced pair planted now and then makes a few cells stand out.
    for (std::size_t at = 100; at + 80 < codes.size(); at += 997) {
        for (std::size_t i = 0; i < 4; ++i) codes[at + 61 + i] = codes[at + i];
    }
    struct significance_case {
        int key_length;
        std::int32_t distances;
        std::size_t listed;
    };
    for (const significance_case& c : {significance_case{4, 120, 40}, significance_case{3, 200, 7},
                                       significance_case{6, 70, 30}, significance_case{5, 70, 0}}) {
        SCOPED_TRACE("K = " + std::to_string(c.key_length) + ", " + std::to_string(c.listed) +
                     " listed");
        recurrence_table table;
        recurrence_table_init(table, c.key_length, c.distances);
        recurrence_counter counter;
        counter_start(counter, table);
        count_recurrences(counter, table, codes.data(), codes.size());
        counter_finish(counter, table);
        genome_composition composition;
        composition_init(composition, c.key_length, 1, c.distances);
        composition_add(composition, codes.data(), codes.size());
        composition_break(composition);
        recurrence_baseline baseline;
        baseline.kind = baseline_kind::model;
        baseline.model = make_model_expectation(composition);
        baseline_finish_totals(baseline);

        // Every counted cell of distance 1 on, in the listing's order: lowest p-value, then
        // larger count - expected, then key-string and distance.
        std::vector<significant_cell> all;
        baseline_row row;
        for (key_index key = 0; key < table.key_count; ++key) {
            baseline_row_of(baseline, table, key, row);
            for (std::int32_t d = 1; d < table.window; ++d) {
                const std::size_t at = static_cast<std::size_t>(d);
                if (row.observed[at] == 0) continue;
                all.push_back({key, d, row.observed[at], row.expected[at], row.p_value[at], 1});
            }
        }
        std::sort(all.begin(), all.end(), [](const significant_cell& a, const significant_cell& b) {
            const double excess_a = static_cast<double>(a.count) - a.expected;
            const double excess_b = static_cast<double>(b.count) - b.expected;
            return std::make_tuple(a.p_value, -excess_a, a.key, a.distance) <
                   std::make_tuple(b.p_value, -excess_b, b.key, b.distance);
        });
        ASSERT_GT(all.size(), c.listed + 100);

        table_significance one;
        compute_table_significance(baseline, table, c.listed, one);
        ASSERT_EQ(one.lowest.size(), c.listed);
        for (std::size_t i = 0; i < c.listed; ++i) {
            EXPECT_EQ(one.lowest[i].key, all[i].key) << i;
            EXPECT_EQ(one.lowest[i].distance, all[i].distance) << i;
            EXPECT_EQ(one.lowest[i].p_value, all[i].p_value) << i;
        }
        // The tally from the exact p-values, bin for bin: the pass reads bounded ones.
        q_value_index exact_tally;
        q_value_index_start(exact_tally, one.q_values.cells);
        for (const significant_cell& cell : all) q_value_index_add(exact_tally, cell.p_value);
        q_value_index_finish(exact_tally);
        EXPECT_TRUE(exact_tally.value == one.q_values.value);
        // The tables' rows: the exact p-values' six digits and q-value bins, the quick
        // estimates taken for many of them.
        std::size_t estimated = 0;
        baseline_row shown;
        for (key_index key = 0; key < table.key_count; ++key) {
            baseline_row_of(baseline, table, key, row);
            table_baseline_row_of(baseline, table, key, shown);
            for (std::size_t at = 0; at < row.p_value.size(); ++at) {
                const double exact = row.p_value[at];
                const double given = shown.p_value[at];
                EXPECT_EQ(six_digits_text(given), six_digits_text(exact)) << key << " " << at;
                EXPECT_EQ(q_value_of(one.q_values, given), q_value_of(one.q_values, exact));
                EXPECT_EQ(shown.expected[at], row.expected[at]);
                if (given != exact) ++estimated;
            }
        }
        EXPECT_GT(estimated, 0u);
        for (const int threads : {2, 3, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            table_significance several;
            compute_table_significance(baseline, table, c.listed, several, nullptr, threads);
            EXPECT_EQ(several.q_values.cells, one.q_values.cells);
            EXPECT_EQ(several.q_values.added, all.size());
            EXPECT_TRUE(several.q_values.value == one.q_values.value);
            ASSERT_EQ(several.lowest.size(), one.lowest.size());
            for (std::size_t i = 0; i < one.lowest.size(); ++i) {
                EXPECT_EQ(several.lowest[i].key, one.lowest[i].key) << i;
                EXPECT_EQ(several.lowest[i].distance, one.lowest[i].distance) << i;
                EXPECT_EQ(several.lowest[i].q_value, one.lowest[i].q_value) << i;
            }
        }
    }
}

}  // namespace
}  // namespace keydist
