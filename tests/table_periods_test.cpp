// Periods over a whole table: which key-strings are examined, the settings each spectrum is
// called with, and that every scope is exactly the call of its own spectrum.
#include "periods/table_periods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "periods/power_spectrum.h"
#include "sequence/base_codes.h"
#include "support/table_counts.h"

namespace keydist {
namespace {

// Equality is exact, strength included, so both sides must come from the same computation on the
// same counts. A size mismatch returns from this helper only; the calling test goes on.
void expect_same_calls(const std::vector<called_period>& found,
                       const std::vector<called_period>& expected, const std::string& scope) {
    ASSERT_EQ(found.size(), expected.size()) << scope;
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].period, expected[i].period) << scope;
        EXPECT_EQ(found[i].kind, expected[i].kind) << scope;
        EXPECT_EQ(found[i].family, expected[i].family) << scope;
        EXPECT_EQ(found[i].strength, expected[i].strength) << scope;
        EXPECT_EQ(found[i].recurrences, expected[i].recurrences) << scope;
    }
}

// The expected power is narrowed to float, the type a scope stores, so that the points can be
// compared exactly.
void expect_same_power(const std::vector<float>& found, const std::vector<power_point>& expected,
                       const std::string& scope) {
    ASSERT_EQ(found.size(), expected.size()) << scope;
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i], static_cast<float>(expected[i].power)) << scope << " at " << i;
    }
}

// Plants six key-strings, runs call_table_periods with each pair setting, and recomputes every
// scope from the planted counts with call_periods and power_spectrum. Which periods are found is
// not stated here: the test asks that both ways agree, and that at least two key-strings have a
// period.
TEST(TablePeriods, EveryScopeIsTheCallOfItsOwnSpectrum) {
    constexpr int k = 6;
    constexpr std::int32_t max_distance = 400;
    recurrence_table table;
    recurrence_table_init(table, k, max_distance);
    const std::size_t window = static_cast<std::size_t>(table.window);
    // A few key-strings with counts: decaying noise, some with a period; one with exactly the
    // least number of recurrences examined, one with a single recurrence fewer.
    std::mt19937_64 rng(12);
    // level is the mean count at the shortest distances, before the decay and the period's boost.
    struct planted_row {
        const char* key;
        double level;
        std::int32_t period;  // 0: none
        std::uint64_t total;  // 0: as drawn; else the counts are scaled to exactly this sum
    };
    // The decay factors sum to about 323 over 400 distances, so level 2 draws some 646
    // recurrences, leaving room to top up to 1000 or 999, and level 0.2 draws about 65, far too
    // few to be examined.
    const std::vector<planted_row> rows = {{"ACGTTG", 60, 37, 0}, {"AAAAAA", 40, 0, 0},
                                           {"CCGGTA", 30, 12, 0}, {"GATTAC", 2, 0, 1000},
                                           {"TTTGGC", 2, 0, 999}, {"GGGGCA", 0.2, 0, 0}};
    std::vector<std::vector<std::uint64_t>> planted;
    for (const planted_row& row : rows) {
        std::vector<std::uint64_t> counts(window, 0);
        for (std::size_t d = 1; d < window; ++d) {
            double mean = row.level * std::exp(-static_cast<double>(d) / 900.0);
            // Multiples of the period get four times the mean: for 37, the distances 37, 74 and so
            // on up to 370.
            if (row.period > 0 && d % static_cast<std::size_t>(row.period) == 0) mean *= 4;
            std::poisson_distribution<std::uint64_t> draw(mean);
            counts[d] = draw(rng);
        }
        if (row.total > 0) {
            std::uint64_t sum = 0;
            for (const std::uint64_t c : counts) sum += c;
            // The sums are unsigned, so a draw above the target would wrap in the subtraction
            // below; the test stops here instead.
            ASSERT_LT(sum, row.total);
            // The difference at distance 1, below the distances fitted.
            counts[1] += row.total - sum;
        }
        // A key's cells are consecutive, window of them for each key, so its row starts at key
        // index times window. Distance 0 is not written.
        const std::size_t first_cell = static_cast<std::size_t>(key_index_of(row.key)) * window;
        for (std::size_t d = 1; d < window; ++d) set_count(table, first_cell + d, counts[d]);
        planted.push_back(counts);
    }
    std::vector<std::uint64_t> totals;
    // Summed only after all rows are planted, since these totals are the counts the genome's scope
    // is checked against.
    sum_distance_totals(table, totals);

    for (const bool all_pairs : {false, true}) {
        SCOPED_TRACE(all_pairs ? "every pair" : "nearest recurrences");
        table_periods_options options;
        options.all_pairs = all_pairs;
        table_periods result;
        call_table_periods(table, totals, period_baseline{}, options, result);
        // The genome and the four key-strings with 1000 recurrences or more.
        EXPECT_EQ(result.spectra, 5u);
        EXPECT_EQ(result.max_distance, max_distance);
        EXPECT_FALSE(result.with_baseline);
        // These settings have to equal those call_table_periods works out for itself, or the exact
        // comparisons fail. For k = 6 the first distance is 6 with all pairs and 8 with nearest
        // recurrences; spectra is the number examined, the genome included.
        period_options calling;
        calling.first_distance = all_pairs ? k : k + 2;
        calling.spectra = 5;
        ASSERT_FALSE(result.scopes.empty());
        // Key -1 marks the genome's scope, which comes first and shifts the key-strings' scopes by
        // one.
        EXPECT_EQ(result.scopes[0].key, -1);
        expect_same_calls(result.scopes[0].periods, call_periods(totals, nullptr, calling),
                          "genome");
        expect_same_power(result.scopes[0].power, power_spectrum(totals, nullptr, calling),
                          "genome");
        // Then every examined key-string with a period, in key-string order.
        std::vector<std::size_t> with_periods;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::uint64_t sum = 0;
            for (const std::uint64_t c : planted[r]) sum += c;
            // A sum of 1000 is examined and 999 is not. An examined key-string without a called
            // period counts among the 5 spectra but gets no scope.
            if (sum >= 1000 && !call_periods(planted[r], nullptr, calling).empty())
                with_periods.push_back(r);
        }
        // The rows are listed in planting order, so their indices are sorted by key to line up
        // with the scopes: AAAAAA comes before ACGTTG.
        std::sort(with_periods.begin(), with_periods.end(), [&](std::size_t a, std::size_t b) {
            return key_index_of(rows[a].key) < key_index_of(rows[b].key);
        });
        // Without this, the comparison of key-string scopes could pass with nothing to compare.
        ASSERT_GE(with_periods.size(), 2u) << "the two planted periods";
        ASSERT_EQ(result.scopes.size(), 1 + with_periods.size());
        for (std::size_t i = 0; i < with_periods.size(); ++i) {
            const std::size_t r = with_periods[i];
            const scope_periods& scope = result.scopes[i + 1];
            EXPECT_EQ(scope.key, key_index_of(rows[r].key));
            expect_same_calls(scope.periods, call_periods(planted[r], nullptr, calling),
                              rows[r].key);
            expect_same_power(scope.power, power_spectrum(planted[r], nullptr, calling),
                              rows[r].key);
        }
        // The table's power periods: D / k for k = D / 2 down to 2.
        ASSERT_EQ(result.scopes[0].power.size(), static_cast<std::size_t>(max_distance / 2 - 1));
        // With a distance of 400 there are 199 points: i = 0 gives 400 / 200 = 2, and i = 198
        // gives 400 / 2 = 200.
        for (std::size_t i = 0; i < result.scopes[0].power.size(); ++i) {
            EXPECT_DOUBLE_EQ(
                power_period(result, i),
                static_cast<double>(max_distance) /
                    static_cast<double>(max_distance / 2 - static_cast<std::int32_t>(i)));
        }
    }
}

}  // namespace
}  // namespace keydist
