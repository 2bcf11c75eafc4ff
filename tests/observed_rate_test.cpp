// Expected counts with every key-string recurring at its observed rate: the rescaled return time
// against a literal computation of its definition, the rate it gives, and a key-string planted
// in pairs that is common only because of its spacing.
#include "expectation/observed_rate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "expectation/genome_composition.h"
#include "expectation/model_expectation.h"
#include "expectation/recurrence_baseline.h"
#include "expectation/significance.h"
#include "support/expectation_reference.h"
#include "support/product_chain.h"

namespace keydist {
namespace {

// The chain's own mean return time of `word`: the sum of its survival (what lies beyond 1e-20 of
// it weighs less than 1e-16 of the mean).
double chain_mean_gap(const reference_chain& chain, const std::string& word) {
    const reference_passage passage = walked_first_passage(chain, word, 1e-20);
    double mean = 0;
    for (const double s : passage.survival) mean += s;
    return mean;
}

// A model of one key-string seen `occurrences` times among positions giving it `mean_gap`,
// every occurrence with room for every distance.
model_expectation single_word_model(const reference_chain& chain, const std::string& word,
                                    double mean_gap, std::int32_t max_distance,
                                    expectation_rate rate, bool every_pair) {
    model_expectation model;
    model.key_length = static_cast<int>(word.size());
    model.max_distance = max_distance;
    model.chain = product_chain(chain);
    model.occurrences.assign(static_cast<std::size_t>(key_count_for(model.key_length)), 0);
    const double occurrences = 1000;
    model.occurrences[static_cast<std::size_t>(key_index_of(word))] = 1000;
    model.positions = occurrences * mean_gap;
    model.room_share.assign(static_cast<std::size_t>(max_distance) + 1, 1.0);
    model.rate = rate;
    model.every_pair = every_pair;
    return model;
}

struct rate_case {
    int order;
    std::string word;
    double abundance;        // observed rate / chain rate
    bool overlaps_rescaled;  // so dense that its overlaps are rescaled too
};

const std::vector<rate_case> rate_cases = {
    {0, "ACG", 6, false},    {0, "AAA", 6, false},    {0, "ATAT", 0.4, false},
    {0, "ACGA", 3, false},   {1, "CCCC", 2.5, false}, {1, "ACGT", 0.7, false},
    {1, "TAT", 8, false},    {2, "AAC", 1.6, false},  {2, "GAGA", 4, false},
    {2, "CGCG", 0.5, false}, {0, "ACGT", 1, false},   {2, "CAC", 1, false},
    {0, "AAA", 12, true},    {1, "ATAT", 150, true},  {0, "ACG", 20, false},
};

TEST(ObservedRate, RescaledReturnTimeIsTheLiteralDefinition) {
    std::mt19937_64 random(53);
    // Far enough that the chance of an occurrence (every pair) settles at the rate.
    const std::int32_t distances = 2000;
    for (const rate_case& row : rate_cases) {
        const reference_chain chain = random_reference_chain(row.order, random, 0.1);
        const double mean_gap = chain_mean_gap(chain, row.word) / row.abundance;
        const std::vector<double> gap = rescaled_reference(chain, row.word, mean_gap, distances);
        for (const bool every_pair : {false, true}) {
            const std::vector<double> literal = every_pair ? renewal_reference(gap) : gap;
            const model_expectation model = single_word_model(
                chain, row.word, mean_gap, distances, expectation_rate::observed, every_pair);
            expected_row got;
            model_expected_row(model, key_index_of(row.word), got);
            ASSERT_EQ(got.probability.size(), literal.size());
            for (std::int32_t d = 1; d <= distances; ++d) {
                EXPECT_NEAR(got.probability[d], literal[d], 1e-10 * literal[d] + 1e-16)
                    << row.word << " order " << row.order << " x" << row.abundance << " at " << d
                    << (every_pair ? " (every pair)" : "");
                EXPECT_DOUBLE_EQ(got.trials[d], 1000);
            }
        }
    }
}

// The point of the rescaling: over all distances the return times average the observed spacing,
// so the key-string recurs at its observed rate.
TEST(ObservedRate, ReturnTimesAverageTheObservedSpacing) {
    std::mt19937_64 random(59);
    for (const rate_case& row : rate_cases) {
        const reference_chain chain = random_reference_chain(row.order, random, 0.1);
        const double mean_gap = chain_mean_gap(chain, row.word) / row.abundance;
        const std::int32_t distances = std::max(3000, static_cast<std::int32_t>(mean_gap * 60));
        const model_expectation model = single_word_model(chain, row.word, mean_gap, distances,
                                                          expectation_rate::observed, false);
        expected_row got;
        model_expected_row(model, key_index_of(row.word), got);
        double total = 0;
        double mean = 0;
        for (std::int32_t d = 1; d <= distances; ++d) {
            total += got.probability[d];
            mean += d * got.probability[d];
        }
        EXPECT_NEAR(total, 1, 1e-12) << row.word << " x" << row.abundance;
        EXPECT_NEAR(mean, mean_gap, 1e-10 * mean_gap) << row.word << " x" << row.abundance;
        // Overlapping recurrences keep the chain's chance, unless the key-string is so dense
        // that they cannot.
        first_passage_curve curve;
        first_passage_curve_of(model.chain, key_index_of(row.word), model.key_length, 0, curve);
        const rate_rescaling rescaling = observed_rate_rescaling(curve, model.key_length, mean_gap);
        EXPECT_EQ(rescaling.from, row.overlaps_rescaled ? 1 : model.key_length)
            << row.word << " mean " << mean_gap << " g " << rescaling.exponent;
        const std::vector<double> chain_passage =
            enumerated_first_passage(chain, row.word, static_cast<int>(row.word.size()) - 1);
        for (std::size_t d = 1; d < row.word.size() && !row.overlaps_rescaled; ++d) {
            EXPECT_NEAR(got.probability[d], chain_passage[d], 1e-15) << row.word << " at " << d;
        }
    }
}

// A key-string exactly as common as the chain predicts keeps the chain's expectation.
TEST(ObservedRate, AtTheChainsOwnRateIsTheChain) {
    std::mt19937_64 random(61);
    for (const rate_case& row : rate_cases) {
        const reference_chain chain = random_reference_chain(row.order, random, 0.1);
        const double mean_gap = chain_mean_gap(chain, row.word);
        for (const bool every_pair : {false, true}) {
            expected_row observed;
            expected_row chain_rate;
            model_expected_row(single_word_model(chain, row.word, mean_gap, 400,
                                                 expectation_rate::observed, every_pair),
                               key_index_of(row.word), observed);
            model_expected_row(single_word_model(chain, row.word, mean_gap, 400,
                                                 expectation_rate::chain, every_pair),
                               key_index_of(row.word), chain_rate);
            for (std::size_t d = 1; d < observed.probability.size(); ++d) {
                EXPECT_NEAR(observed.probability[d], chain_rate.probability[d],
                            1e-11 * chain_rate.probability[d])
                    << row.word << " at " << d << (every_pair ? " (every pair)" : "");
            }
        }
    }
}

// 1 Mb of independent bases with a key-string planted 3000 times, in pairs 137 apart: about 13
// times as common as the chain predicts, because of its spacing.
TEST(ObservedRate, APlantedSpacingStandsOutAloneAtTheObservedRate) {
    std::mt19937_64 random(67);
    reference_chain uniform;
    uniform.transition = {0.25, 0.25, 0.25, 0.25};
    std::vector<std::uint8_t> codes = markov_genome(uniform, 1'000'000, random);
    const std::string motif = "ACGTTG";
    const int key_length = static_cast<int>(motif.size());
    const int spacing = 137;
    for (int pair = 0; pair < 1500; ++pair) {
        const std::size_t at = static_cast<std::size_t>(random() % (codes.size() - spacing - 20));
        for (const std::size_t start : {at, at + spacing}) {
            for (std::size_t i = 0; i < motif.size(); ++i) {
                codes[start + i] = static_cast<std::uint8_t>(std::string("ACGT").find(motif[i]));
            }
        }
    }
    const std::int32_t distances = 300;
    recurrence_table table;
    recurrence_table_init(table, key_length, distances);
    recurrence_counter counter;
    counter_start(counter, table);
    count_recurrences(counter, table, codes.data(), codes.size());
    counter_finish(counter, table);

    genome_composition composition;
    composition_init(composition, key_length, 0, distances);
    composition_add(composition, codes.data(), codes.size());
    composition_break(composition);
    const key_index key = key_index_of(motif);
    std::vector<std::int32_t> standing_out[2];
    for (const expectation_rate rate : {expectation_rate::observed, expectation_rate::chain}) {
        recurrence_baseline baseline;
        baseline.kind = baseline_kind::model;
        baseline.model = make_model_expectation(composition, rate);
        baseline_finish_totals(baseline);
        table_significance significance;
        compute_table_significance(baseline, table, 0, significance);
        baseline_row row;
        baseline_row_of(baseline, table, key, row);
        for (std::int32_t d = 1; d <= distances; ++d) {
            if (q_value_of(significance.q_values, row.p_value[d]) < 1e-6) {
                standing_out[rate == expectation_rate::chain].push_back(d);
            }
        }
    }
    std::printf("q < 1e-6 at the observed rate: %zu distances; at the chain rate: %zu\n",
                standing_out[0].size(), standing_out[1].size());
    EXPECT_EQ(standing_out[0], std::vector<std::int32_t>{spacing});
    // At the chain's rate the key-string stands out wherever it recurs at all often.
    EXPECT_GE(standing_out[1].size(), 4u);
}

}  // namespace
}  // namespace keydist
