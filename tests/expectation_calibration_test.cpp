// The baselines on genomes whose truth is known: genomes drawn from Markov chains (the matching
// model must fit, a too-low order must not) and a planted recurrence (both baselines must find
// it first). Also the p-value and q-value arithmetic against literal computations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "expectation/genome_composition.h"
#include "expectation/recurrence_baseline.h"
#include "expectation/significance.h"
#include "support/expectation_reference.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

recurrence_table count_table(const std::vector<std::uint8_t>& codes, int key_length,
                             std::int32_t max_distance) {
    recurrence_table table;
    recurrence_table_init(table, key_length, max_distance);
    recurrence_counter counter;
    counter_start(counter, table);
    count_recurrences(counter, table, codes.data(), codes.size());
    counter_finish(counter, table);
    return table;
}

recurrence_baseline model_baseline(const std::vector<std::uint8_t>& codes, int key_length,
                                   std::int32_t max_distance, int order,
                                   expectation_rate rate = expectation_rate::chain) {
    genome_composition composition;
    composition_init(composition, key_length, order, max_distance);
    composition_add(composition, codes.data(), codes.size());
    composition_break(composition);
    recurrence_baseline baseline;
    baseline.kind = baseline_kind::model;
    baseline.model = make_model_expectation(composition, rate);
    baseline_finish_totals(baseline);
    return baseline;
}

// How the observed table sits against the baseline.
struct fit_summary {
    double mean_ratio = 0;            // of the distance totals, over distances 1 .. D
    double z_spread = 0;              // standard deviation of the totals' z over distances
    double share_below_05 = 0;        // of all cells, p <= 0.05
    double share_below_05_large = 0;  // of the cells expecting at least 30, p <= 0.05
    double share_below_50_large = 0;  // of the cells expecting at least 30, p <= 0.5
};

fit_summary summarise_fit(const recurrence_baseline& baseline, const recurrence_table& table) {
    fit_summary fit;
    std::vector<std::uint64_t> totals;
    sum_distance_totals(table, totals);
    const std::vector<double> z = baseline_total_z(baseline, totals);
    const std::int32_t distances = table.window - 1;
    double z_sum = 0;
    double z_squares = 0;
    for (std::int32_t d = 1; d <= distances; ++d) {
        fit.mean_ratio += static_cast<double>(totals[d]) / baseline.totals[d] / distances;
        z_sum += z[d];
        z_squares += z[d] * z[d];
    }
    const double z_mean = z_sum / distances;
    fit.z_spread = std::sqrt(z_squares / distances - z_mean * z_mean);
    baseline_row row;
    double cells = 0, below = 0, large = 0, large_below_05 = 0, large_below_50 = 0;
    for (key_index key = 0; key < table.key_count; ++key) {
        baseline_row_of(baseline, table, key, row);
        for (std::int32_t d = 1; d <= distances; ++d) {
            const double p = row.p_value[d];
            ++cells;
            below += p <= 0.05;
            if (row.expected[d] >= 30) {
                ++large;
                large_below_05 += p <= 0.05;
                large_below_50 += p <= 0.5;
            }
        }
    }
    fit.share_below_05 = below / cells;
    fit.share_below_05_large = large > 0 ? large_below_05 / large : 0;
    fit.share_below_50_large = large > 0 ? large_below_50 / large : 0;
    return fit;
}

TEST(ModelCalibration, MatchingOrderFitsGenomesDrawnFromChains) {
    std::mt19937_64 random(31);
    // Order -1: independent bases in equal shares, fitted with markov0.
    for (const int drawn : {0, 1, 2, -1}) {
        const int order = std::max(drawn, 0);
        reference_chain chain = random_reference_chain(order, random, 0.3);
        if (drawn < 0) chain.transition = {0.25, 0.25, 0.25, 0.25};
        const std::vector<std::uint8_t> codes = markov_genome(chain, 3'000'000, random);
        const recurrence_table table = count_table(codes, 3, 200);
        for (const expectation_rate rate : {expectation_rate::observed, expectation_rate::chain}) {
            const fit_summary fit =
                summarise_fit(model_baseline(codes, 3, 200, order, rate), table);
            const char* const name = expectation_rate_name(rate);
            std::printf(
                "order %d, %s rate: mean ratio %.5f, z spread %.3f, p<=0.05 %.4f (large %.4f), "
                "p<=0.5 large %.4f\n",
                drawn, name, fit.mean_ratio, fit.z_spread, fit.share_below_05,
                fit.share_below_05_large, fit.share_below_50_large);
            EXPECT_NEAR(fit.mean_ratio, 1.0, 0.01) << "order " << order << " " << name;
            // The clumping factor errs on the safe side: at K = 3 the spread of z is about 0.8
            // (0.64 at K = 2, 0.9 at K = 5 and 6; docs/expected-counts.md), never above 1.
            EXPECT_GT(fit.z_spread, 0.6) << "order " << order << " " << name;
            EXPECT_LT(fit.z_spread, 1.0) << "order " << order << " " << name;
            EXPECT_LE(fit.share_below_05, 0.055) << "order " << order << " " << name;
            EXPECT_NEAR(fit.share_below_05_large, 0.05, 0.015) << "order " << order << " " << name;
            EXPECT_NEAR(fit.share_below_50_large, 0.5, 0.06) << "order " << order << " " << name;
        }
    }
}

// A genome of independent bases in which some key-strings are common for no reason of spacing:
// runs of bases copied from elsewhere raise the count of the key-strings they hold without
// placing them anywhere in particular. At the observed rate the cells stay near 5 % at
// p <= 0.05; at the chain's rate those key-strings stand out at every distance.
TEST(ModelCalibration, AtTheObservedRateAbundanceAloneDoesNotStandOut) {
    std::mt19937_64 random(71);
    reference_chain uniform;
    uniform.transition = {0.25, 0.25, 0.25, 0.25};
    std::vector<std::uint8_t> codes = markov_genome(uniform, 3'000'000, random);
    // Four key-strings planted at random places, each as often as 4 key-strings' worth.
    const std::vector<std::string> common = {"ACC", "GTA", "TTG", "CAG"};
    for (const std::string& word : common) {
        for (int copy = 0; copy < 3 * 3'000'000 / 64; ++copy) {
            const std::size_t at = static_cast<std::size_t>(random() % (codes.size() - 3));
            for (std::size_t i = 0; i < 3; ++i) {
                codes[at + i] = static_cast<std::uint8_t>(std::string("ACGT").find(word[i]));
            }
        }
    }
    const recurrence_table table = count_table(codes, 3, 200);
    const fit_summary observed =
        summarise_fit(model_baseline(codes, 3, 200, 0, expectation_rate::observed), table);
    const fit_summary chain =
        summarise_fit(model_baseline(codes, 3, 200, 0, expectation_rate::chain), table);
    std::printf("common key-strings: p<=0.05 observed rate %.4f, chain rate %.4f\n",
                observed.share_below_05, chain.share_below_05);
    EXPECT_LE(observed.share_below_05, 0.07);
    EXPECT_GT(chain.share_below_05, 0.1);
}

TEST(ModelCalibration, TooLowAnOrderShowsTheMisfit) {
    std::mt19937_64 random(37);
    const reference_chain chain = random_reference_chain(2, random, 0.02);
    const std::vector<std::uint8_t> codes = markov_genome(chain, 3'000'000, random);
    const recurrence_table table = count_table(codes, 3, 200);
    for (const expectation_rate rate : {expectation_rate::observed, expectation_rate::chain}) {
        const fit_summary right = summarise_fit(model_baseline(codes, 3, 200, 2, rate), table);
        const fit_summary low = summarise_fit(model_baseline(codes, 3, 200, 0, rate), table);
        const char* const name = expectation_rate_name(rate);
        std::printf(
            "order 2 genome, %s rate: markov2 p<=0.05 %.4f z %.2f; markov0 p<=0.05 %.4f z %.2f\n",
            name, right.share_below_05, right.z_spread, low.share_below_05, low.z_spread);
        EXPECT_LE(right.share_below_05, 0.055) << name;
        EXPECT_GT(low.z_spread, 3.0) << name;
        // At K = 3 most of what a too-low order misses is how common each key-string is, which
        // the observed rate takes from the genome: the cells show only what it misses of their
        // spacing.
        EXPECT_GT(low.share_below_05, rate == expectation_rate::chain ? 0.2 : 0.06) << name;
    }
}

// A background of independent bases with a motif planted in pairs `spacing` apart.
std::vector<std::uint8_t> planted_genome(std::int64_t length, const std::string& motif, int spacing,
                                         int pairs, std::mt19937_64& random) {
    reference_chain uniform;
    uniform.transition = {0.25, 0.25, 0.25, 0.25};
    std::vector<std::uint8_t> codes = markov_genome(uniform, length, random);
    for (int pair = 0; pair < pairs; ++pair) {
        const std::int64_t at =
            static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(length - spacing - 20));
        for (const std::int64_t start : {at, at + spacing}) {
            for (std::size_t i = 0; i < motif.size(); ++i) {
                codes[static_cast<std::size_t>(start) + i] =
                    static_cast<std::uint8_t>(std::string("ACGT").find(motif[i]));
            }
        }
    }
    return codes;
}

TEST(PlantedRecurrence, LeadsTheMostSignificantCellsWithEitherBaseline) {
    std::mt19937_64 random(41);
    const std::string motif = "ACGTTG";
    const std::vector<std::uint8_t> codes = planted_genome(1'000'000, motif, 137, 150, random);
    const recurrence_table table = count_table(codes, 6, 300);
    std::vector<std::uint64_t> totals;
    sum_distance_totals(table, totals);

    recurrence_baseline model = model_baseline(codes, 6, 300, 1);
    table_significance by_model;
    compute_table_significance(model, table, 10, by_model);
    ASSERT_FALSE(by_model.lowest.empty());
    EXPECT_EQ(key_string_letters(by_model.lowest[0].key, 6), motif);
    EXPECT_EQ(by_model.lowest[0].distance, 137);
    EXPECT_LT(by_model.lowest[0].q_value, 1e-20);
    EXPECT_GT(baseline_total_z(model, totals)[137], 5);

    temp_folder folder;
    std::string fasta = ">planted\n";
    for (const std::uint8_t code : codes) fasta += "ACGT"[code];
    fasta += "\n";
    ASSERT_TRUE(write_file_bytes(folder.file("planted.fa"), fasta));
    shuffle_options options;
    options.copies = 19;
    options.seed = 3;
    recurrence_baseline shuffled;
    shuffled.kind = baseline_kind::shuffles;
    std::string error;
    ASSERT_TRUE(
        count_shuffled_copies(folder.file("planted.fa"), table, options, shuffled.shuffles, error))
        << error;
    baseline_finish_totals(shuffled);
    table_significance by_shuffles;
    compute_table_significance(shuffled, table, 10, by_shuffles);
    EXPECT_EQ(key_string_letters(by_shuffles.lowest[0].key, 6), motif);
    EXPECT_EQ(by_shuffles.lowest[0].distance, 137);
    EXPECT_DOUBLE_EQ(by_shuffles.lowest[0].p_value, 1.0 / 20);
    EXPECT_GT(baseline_total_z(shuffled, totals)[137], 5);
}

TEST(BinomialTail, MatchesTheLiteralSumOfTerms) {
    struct case_row {
        std::uint64_t count;
        double trials;
        double probability;
    };
    std::vector<case_row> cases = {{1, 10, 0.1},      {3, 10, 0.1},      {10, 10, 0.1},
                                   {0, 5, 0.5},       {50, 100, 0.5},    {70, 100, 0.5},
                                   {2, 1e6, 1e-6},    {40, 1e6, 1e-6},   {900, 1e6, 1e-3},
                                   {1100, 1e6, 1e-3}, {1500, 3000, 0.5}, {5, 4.6, 0.2}};
    std::mt19937_64 random(43);
    for (int i = 0; i < 300; ++i) {
        const double trials = std::floor(std::exp(std::uniform_real_distribution<>(0, 12)(random)));
        const double probability = std::exp(std::uniform_real_distribution<>(-12, -0.1)(random));
        const double mean = trials * probability;
        const double spread = std::sqrt(mean) * 6 + 3;
        const double count = std::min(
            trials, std::floor(std::uniform_real_distribution<>(0, mean + spread)(random)));
        cases.push_back({static_cast<std::uint64_t>(count), trials, probability});
    }
    for (const case_row& row : cases) {
        // Literal: every term of the upper tail, in long double, from log-gamma.
        const long double n = std::max<long double>(std::nearbyint(row.trials), row.count);
        const long double p = row.probability;
        long double tail = 0;
        for (long double k = row.count; k <= n; ++k) {
            const long double term =
                std::exp(std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1) +
                         k * std::log(p) + (n - k) * std::log1p(-p));
            tail += term;
            if (k > n * p + 10 && term < 1e-25L * tail) break;
        }
        const double expected = static_cast<double>(std::min<long double>(1, tail));
        const double got = binomial_upper_tail(row.count, row.trials, row.probability);
        EXPECT_NEAR(got, expected, 1e-9 * expected + 1e-13)
            << row.count << " of " << row.trials << " at " << row.probability;
    }
}

TEST(QValues, AreBenjaminiHochbergWithinATenthOfAPercent) {
    std::mt19937_64 random(47);
    for (const int size : {1, 10, 1000, 20000}) {
        std::vector<double> p;
        for (int i = 0; i < size; ++i) {
            const double u = std::uniform_real_distribution<>(0, 1)(random);
            // A mix of signal (tiny p), noise (uniform) and ties (exact repeats, and 1).
            p.push_back(i % 7 == 0 ? u * 1e-8 : (i % 11 == 0 ? 0.25 : u));
        }
        const std::uint64_t ones = static_cast<std::uint64_t>(size / 3);
        q_value_index index;
        q_value_index_start(index, p.size() + ones);
        for (const double value : p) q_value_index_add(index, value);
        q_value_index_finish(index);
        // Literal BH: sort, q(i) = min over j >= i of m p(j) / j.
        std::vector<double> sorted = p;
        sorted.insert(sorted.end(), ones, 1.0);
        std::sort(sorted.begin(), sorted.end());
        const double m = static_cast<double>(sorted.size());
        std::vector<double> q(sorted.size());
        double smallest = 1;
        for (std::size_t j = sorted.size(); j-- > 0;) {
            smallest = std::min(smallest, m * sorted[j] / static_cast<double>(j + 1));
            q[j] = smallest;
        }
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            // Tied p-values share the q-value of the last of them.
            std::size_t last = i;
            while (last + 1 < sorted.size() && sorted[last + 1] == sorted[i]) ++last;
            const double got = q_value_of(index, sorted[i]);
            EXPECT_GE(got, q[last] * (1 - 1e-12)) << sorted[i];
            EXPECT_LE(got, std::min(1.0, q[last] * (1 + std::ldexp(1.0, -10)))) << sorted[i];
        }
    }
}

}  // namespace
}  // namespace keydist
