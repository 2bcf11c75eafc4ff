// The expected counts under a Markov chain: the first-passage distribution against an
// enumeration of every continuation, and the expected counts against genomes drawn from chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "expectation/first_passage.h"
#include "expectation/genome_composition.h"
#include "expectation/model_expectation.h"
#include "support/expectation_reference.h"
#include "support/product_chain.h"

namespace keydist {
namespace {

TEST(GenomeComposition, TalliesKeyStringsContextsAndRoomLiterally) {
    // Random bases with runs of N and record breaks, fed in uneven pieces.
    std::mt19937_64 random(19);
    std::vector<std::uint8_t> codes(30000);
    for (std::uint8_t& code : codes) code = static_cast<std::uint8_t>(random() % 4);
    for (std::size_t at = 50; at < codes.size(); at += 50 + random() % 3000) {
        for (std::size_t i = at; i < at + random() % 4 && i < codes.size(); ++i) codes[i] = code_n;
    }
    const std::vector<std::size_t> breaks = {7, 7, 1000, 12345, 29999};
    for (const int key_length : {2, 5}) {
        for (const int order : {0, 2}) {
            const std::int32_t max_distance = 700;
            genome_composition composition;
            composition_init(composition, key_length, order, max_distance);
            std::size_t done = 0;
            for (const std::size_t at : breaks) {
                for (std::size_t piece = done; piece < at; piece += 333) {
                    composition_add(composition, codes.data() + piece,
                                    std::min<std::size_t>(333, at - piece));
                }
                composition_break(composition);
                done = at;
            }
            composition_add(composition, codes.data() + done, codes.size() - done);
            composition_break(composition);

            // Literally: stretches between N and breaks, every window of the stretch.
            std::vector<std::uint64_t> keys(composition.key_counts.size(), 0);
            std::vector<std::uint64_t> contexts(composition.context_counts.size(), 0);
            std::vector<double> room(max_distance + 1, 0);
            std::size_t begin = 0;
            for (std::size_t i = 0; i <= codes.size(); ++i) {
                const bool ends = i == codes.size() || codes[i] == code_n ||
                                  std::find(breaks.begin(), breaks.end(), i) != breaks.end();
                if (!ends) continue;
                const auto count_windows = [&](int length, std::vector<std::uint64_t>& tally) {
                    for (std::size_t s = begin; s + length <= i; ++s) {
                        std::size_t index = 0;
                        for (int j = 0; j < length; ++j) index = index * 4 + codes[s + j];
                        ++tally[index];
                    }
                };
                count_windows(key_length, keys);
                count_windows(order + 1, contexts);
                const double positions = static_cast<double>(i - begin) - key_length + 1;
                for (int d = 0; d <= max_distance; ++d) room[d] += std::max(0.0, positions - d);
                begin = i < codes.size() && codes[i] == code_n ? i + 1 : i;
            }
            EXPECT_EQ(composition.key_counts, keys) << key_length << " " << order;
            EXPECT_EQ(composition.context_counts, contexts) << key_length << " " << order;
            EXPECT_EQ(positions_with_room(composition), room) << key_length << " " << order;
        }
    }
}

TEST(FirstPassage, MatchesEnumerationOfEveryContinuation) {
    struct case_row {
        int order;
        const char* word;
    };
    const case_row cases[] = {{0, "AAA"}, {0, "ACA"}, {0, "ACG"},  {0, "ATAT"}, {1, "AAA"},
                              {1, "ACA"}, {1, "GCG"}, {1, "CCGC"}, {2, "AAA"},  {2, "TAT"},
                              {2, "CGT"}, {2, "GG"},  {2, "AT"},   {1, "TT"}};
    std::mt19937_64 random(7);
    constexpr int max_distance = 7;
    for (const case_row& row : cases) {
        const reference_chain chain = random_reference_chain(row.order, random);
        for (const bool every_pair : {false, true}) {
            const std::vector<double> expected =
                enumerated_first_passage(chain, row.word, max_distance, every_pair);
            std::vector<double> probability;
            const int key_length = static_cast<int>(std::string(row.word).size());
            first_passage_probabilities(product_chain(chain), key_index_of(row.word), key_length,
                                        max_distance, probability, every_pair);
            ASSERT_EQ(probability.size(), expected.size());
            for (int d = 0; d <= max_distance; ++d) {
                EXPECT_NEAR(probability[d], expected[d], 1e-13)
                    << row.word << " order " << row.order << " d " << d << " " << every_pair;
            }
        }
    }
}

TEST(FirstPassage, SumsToOneOverLongDistancesAndKeepsItsTail) {
    // With a small chance of recurring, the geometric tail takes over; the sum over a long
    // reach must still be the probability of recurring at all (1).
    std::mt19937_64 random(11);
    for (const int order : {0, 1, 2}) {
        const reference_chain chain = random_reference_chain(order, random, 1.0);
        for (const char* word : {"AAAA", "ACGT", "ATAT", "GATC"}) {
            std::vector<double> probability;
            first_passage_probabilities(product_chain(chain), key_index_of(word), 4, 300000,
                                        probability);
            double sum = 0;
            for (const double p : probability) sum += p;
            EXPECT_NEAR(sum, 1.0, 1e-9) << word << " order " << order;
        }
    }
}

// Counts and composition of a genome held in memory.
struct counted_genome {
    recurrence_table table;
    genome_composition composition;
};

void count_codes(const std::vector<std::uint8_t>& codes, int key_length, int order,
                 std::int32_t max_distance, counted_genome& out) {
    recurrence_table_init(out.table, key_length, max_distance);
    recurrence_counter counter;
    counter_start(counter, out.table);
    count_recurrences(counter, out.table, codes.data(), codes.size());
    counter_finish(counter, out.table);
    composition_init(out.composition, key_length, order, max_distance);
    composition_add(out.composition, codes.data(), codes.size());
    composition_break(out.composition);
    // The composition pass sees the positions the counter counts.
    std::uint64_t positions = 0;
    for (const std::uint64_t count : out.composition.key_counts) positions += count;
    EXPECT_EQ(positions, out.table.positions);
}

// Chi-square of observed against expected over the distances 1 .. D at which the key-string
// can recur at all (`bins` of them) for one key-string.
double chi_square(const counted_genome& genome, const model_expectation& model, const char* word,
                  double& observed_sum, double& expected_sum, int& bins) {
    expected_row row;
    model_expected_row(model, key_index_of(word), row);
    double chi = 0;
    observed_sum = 0;
    expected_sum = 0;
    bins = 0;
    for (std::int32_t d = 1; d < genome.table.window; ++d) {
        const double expected = row.trials[d] * row.probability[d];
        const double observed =
            static_cast<double>(recurrence_cell(genome.table, key_index_of(word), d));
        if (expected == 0) {
            EXPECT_EQ(observed, 0) << word << " at " << d;
            continue;
        }
        ++bins;
        chi += (observed - expected) * (observed - expected) / expected;
        observed_sum += observed;
        expected_sum += expected;
    }
    return chi;
}

// Stretches shorter than D: the expectation is worked out only up to the greatest distance with
// room, and is the same, to the last bit, as worked out up to D (zero beyond), for nearest
// recurrences and every pair, with the totals too.
TEST(ModelExpectation, StopsAtTheLastDistanceWithRoom) {
    std::mt19937_64 random(31);
    const reference_chain chain = random_reference_chain(1, random, 0.3);
    for (const std::size_t bases :
         {std::size_t{2}, std::size_t{9}, std::size_t{40}, std::size_t{150}}) {
        SCOPED_TRACE(std::to_string(bases) + " bases");
        std::vector<std::uint8_t> codes = markov_genome(chain, bases, random);
        codes.push_back(code_n);  // and a shorter stretch after an N
        const std::vector<std::uint8_t> more = markov_genome(chain, bases / 2, random);
        codes.insert(codes.end(), more.begin(), more.end());
        counted_genome genome;
        count_codes(codes, 3, 1, 300, genome);
        model_expectation model = make_model_expectation(genome.composition);
        EXPECT_EQ(model.last_with_room, bases >= 3 ? static_cast<std::int32_t>(bases - 3) : 0);
        for (const bool every_pair : {false, true}) {
            model.every_pair = every_pair;
            model_expectation full = model;
            full.last_with_room = INT32_MAX;
            for (key_index key = 0; key < 64; ++key) {
                expected_row cut, whole;
                model_expected_row(model, key, cut);
                model_expected_row(full, key, whole);
                ASSERT_EQ(cut.trials.size(), 301u);
                ASSERT_EQ(cut.probability.size(), 301u);
                for (std::size_t d = 0; d <= 300; ++d) {
                    ASSERT_EQ(cut.trials[d] * cut.probability[d],
                              whole.trials[d] * whole.probability[d])
                        << key << " at " << d;
                }
            }
            const expected_totals cut_totals = model_expected_totals(model);
            const expected_totals whole_totals = model_expected_totals(full);
            EXPECT_EQ(cut_totals.expected, whole_totals.expected);
            EXPECT_EQ(cut_totals.variance, whole_totals.variance);
        }
    }
}

TEST(ModelExpectation, MatchesCountsOfIndependentRandomBases) {
    // 5 million independent bases, K = 4, D = 400: each of these key-strings recurs some 15,000
    // times within reach, spread over 400 distances.
    std::mt19937_64 random(2024);
    reference_chain uniform;
    uniform.transition = {0.25, 0.25, 0.25, 0.25};
    const std::vector<std::uint8_t> codes = markov_genome(uniform, 5'000'000, random);
    counted_genome genome;
    count_codes(codes, 4, 0, 400, genome);
    const model_expectation model = make_model_expectation(genome.composition);
    for (const char* word : {"ATAT", "ACGT", "AAAA", "GATC"}) {
        double observed = 0;
        double expected = 0;
        int bins = 0;
        const double chi = chi_square(genome, model, word, observed, expected, bins);
        // Chi-square on about 400 bins: mean `bins`, standard deviation sqrt(2 bins).
        const double spread = 4 * std::sqrt(2.0 * bins);
        EXPECT_GT(chi, bins - spread) << word;
        EXPECT_LT(chi, bins + spread) << word;
        std::printf("%s: chi-square %.1f on %d bins, %.0f counted, %.1f expected\n", word, chi,
                    bins, observed, expected);
        EXPECT_NEAR(observed, expected, 4 * std::sqrt(expected)) << word;
    }
}

TEST(ModelExpectation, EveryPairOfOccurrencesAlsoMatchesAGenomeDrawnFromAChain) {
    // Counting every pair of occurrences up to D apart (not only nearest ones), literally.
    std::mt19937_64 random(29);
    const reference_chain chain = random_reference_chain(1, random, 0.3);
    const std::vector<std::uint8_t> codes = markov_genome(chain, 4'000'000, random);
    counted_genome genome;
    count_codes(codes, 3, 1, 60, genome);
    model_expectation model = make_model_expectation(genome.composition);
    model.every_pair = true;
    for (const char* word : {"AAA", "ACG", "ATA"}) {
        const key_index key = key_index_of(word);
        std::vector<double> pairs(61, 0);
        for (std::size_t i = 0; i + 3 <= codes.size(); ++i) {
            if (key_index_at(codes.data(), i, 3) != key) continue;
            for (std::size_t d = 1; d <= 60 && i + d + 3 <= codes.size(); ++d) {
                pairs[d] += key_index_at(codes.data(), i + d, 3) == key;
            }
        }
        expected_row row;
        model_expected_row(model, key, row);
        double observed = 0, expected = 0;
        for (int d = 1; d <= 60; ++d) {
            observed += pairs[d];
            expected += row.trials[d] * row.probability[d];
            // Each distance on its own, within five standard deviations (clumps included).
            const double e = row.trials[d] * row.probability[d];
            EXPECT_NEAR(pairs[d], e, 5 * std::sqrt(3 * e) + 1) << word << " at " << d;
        }
        // Pairs add up the chance recurrences of each occurrence with no first-return bound, so
        // their sum wanders more than that of nearest recurrences.
        EXPECT_NEAR(observed / expected, 1.0, 0.02) << word;
    }
}

}  // namespace
}  // namespace keydist
