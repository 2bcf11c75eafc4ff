// Expected recurrence counts under a Markov chain fitted on the genome itself.
//
// expected(w, d) = n_w(d) * P_w(d): P_w(d) the first-passage probability of key-string w at
// distance d under the chain (first_passage.h), rescaled to w's observed rate at
// expectation_rate::observed (observed_rate.h), n_w(d) the occurrences of w with room for a
// recurrence at d before the end of their N-free stretch. The room correction is aggregate:
// n_w(d) = n_w * room(d) / room(0), with room(d) the key-string positions of the whole genome
// that have that room (positions_with_room), as if w's occurrences were spread like all
// positions.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "expectation/first_passage.h"
#include "expectation/genome_composition.h"
#include "sequence/base_codes.h"

namespace keydist {

enum class markov_model { markov0, markov1, markov2 };

// "markov0", "markov1", "markov2".
const char* markov_model_name(markov_model model);
// Parses a name of markov_model_name; false for anything else.
bool parse_markov_model(const std::string& name, markov_model& model);
int markov_model_order(markov_model model);

// The rate at which a key-string is taken to recur. `observed`: its return time is rescaled so
// that it recurs as often as it occurs in the genome (observed_rate.h), and only its spacing can
// stand out. `chain`: the chain's own first passage, under which a key-string more common than
// the chain predicts stands out at every distance.
enum class expectation_rate { observed, chain };

// "observed", "chain".
const char* expectation_rate_name(expectation_rate rate);
// Parses a name of expectation_rate_name; false for anything else.
bool parse_expectation_rate(const std::string& name, expectation_rate& rate);

// The chain period calling fits on the genome for its shortest distances when a run has no
// baseline (see period_baseline.short_totals).
// At the chain's own rates: the key-strings of a short tandem array are common because of the
// very spacing period calling looks for, and their observed rate would absorb it.
constexpr markov_model short_distance_model = markov_model::markov1;
constexpr expectation_rate short_distance_rate = expectation_rate::chain;

struct model_expectation {
    int key_length = 0;
    std::int32_t max_distance = 0;
    markov_chain chain;
    std::vector<std::uint64_t> occurrences;  // n_w per key_index
    std::vector<double> room_share;          // room(d) / room(0) for d = 0 .. max_distance
    // The greatest distance with room: no stretch is longer, so every expectation beyond it is
    // 0 and is not computed (a short record costs what its own distances cost).
    std::int32_t last_with_room = INT32_MAX;
    // Counts of every pair of occurrences rather than of nearest recurrences: P_w(d) is then the
    // chance of an occurrence at d, whatever lies between (first_passage_probabilities).
    bool every_pair = false;
    expectation_rate rate = expectation_rate::chain;
    double positions = 0;  // room(0): all key-string positions, for the observed rates
};

// The expectation of a gathered composition: the chain fitted on it, its key-string counts and
// its room shares, at `rate`.
model_expectation make_model_expectation(const genome_composition& composition,
                                         expectation_rate rate = expectation_rate::chain);

// One key-string's expectation, d = 0 .. max_distance: trials[d] = n_w(d) and
// probability[d] = P_w(d) (rescaled to the key-string's observed rate with
// expectation_rate::observed), so that the expected count is trials[d] * probability[d].
struct expected_row {
    std::vector<double> trials;
    std::vector<double> probability;
    first_passage_curve curve;  // workspace of the observed rate
};

// Fills `row` for key-string `key`. Memory O(K * max_distance).
void model_expected_row(const model_expectation& model, key_index key, expected_row& row);

// The expected count at every distance 0 .. max_distance summed over all key-strings, and the
// variance of the observed total under the chain (see docs/expected-counts.md): the sum of the
// binomial variances n_w(d) P_w(d) (1 - P_w(d)), times the clumping factor of
// model_clumping_factor. One pass over all key-strings.
struct expected_totals {
    std::vector<double> expected;
    std::vector<double> variance;
};
expected_totals model_expected_totals(const model_expectation& model);

// The variance factor (1 + q) / (1 - q) of recurrences that come in clumps: when the key-string
// at i recurs at i + d, the one at i + 1 recurs at i + 1 + d with probability q, the chance that
// the two bases after the two occurrences agree (sum over contexts a, weighted by the chance
// that a stands at both places, of sum over bases b of P(b | a)^2).
double model_clumping_factor(const markov_chain& chain);

}  // namespace keydist
