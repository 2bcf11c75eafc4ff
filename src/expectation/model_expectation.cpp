/*
 * Turns a gathered genome composition into expected recurrence counts and their variance at each
 * distance. A model is built once and then only read; from it a row of trials and probabilities is
 * computed for one key-string at a time, and the totals add up the rows of the key-strings that
 * occur. The remaining functions translate the model and rate choices to and from their names.
 */
#include "expectation/model_expectation.h"

#include <algorithm>

#include "expectation/first_passage.h"
#include "expectation/observed_rate.h"

namespace keydist {

const char* markov_model_name(markov_model model) {
    switch (model) {
        case markov_model::markov0:
            return "markov0";
        case markov_model::markov1:
            return "markov1";
        case markov_model::markov2:
            return "markov2";
    }
    return "markov0";
}

bool parse_markov_model(const std::string& name, markov_model& model) {
    for (const markov_model candidate :
         {markov_model::markov0, markov_model::markov1, markov_model::markov2}) {
        // Comparing with the printed name keeps parsing and printing in step; `model` is left
        // untouched when nothing matches.
        if (name == markov_model_name(candidate)) {
            model = candidate;
            return true;
        }
    }
    return false;
}

int markov_model_order(markov_model model) {
    switch (model) {
        case markov_model::markov0:
            return 0;
        case markov_model::markov1:
            return 1;
        case markov_model::markov2:
            return 2;
    }
    return 0;
}

const char* expectation_rate_name(expectation_rate rate) {
    return rate == expectation_rate::chain ? "chain" : "observed";
}

bool parse_expectation_rate(const std::string& name, expectation_rate& rate) {
    for (const expectation_rate candidate : {expectation_rate::observed, expectation_rate::chain}) {
        if (name == expectation_rate_name(candidate)) {
            rate = candidate;
            return true;
        }
    }
    return false;
}

model_expectation make_model_expectation(const genome_composition& composition,
                                         expectation_rate rate) {
    model_expectation model;
    model.rate = rate;
    model.key_length = composition.key_length;
    model.max_distance = composition.max_distance;
    model.chain = fit_markov_chain(composition);
    model.occurrences = composition.key_counts;
    model.room_share = positions_with_room(composition);
    const double all = model.room_share.empty() ? 0 : model.room_share[0];
    model.positions = all;
    // Room for 10, 6 and 0 positions gives shares 1, 0.6 and 0; without positions every share is 0
    // instead of a division by zero.
    for (double& share : model.room_share) share = all > 0 ? share / all : 0;
    model.last_with_room = 0;
    // Runs from the last distance down to 1. In the example above it stops at 1; with no room at
    // any distance the result stays 0.
    for (std::size_t d = model.room_share.size(); d-- > 1;) {
        if (model.room_share[d] > 0) {
            model.last_with_room = static_cast<std::int32_t>(d);
            break;
        }
    }
    return model;
}

void model_expected_row(const model_expectation& model, key_index key, expected_row& row) {
    const std::int32_t computed = std::min(model.max_distance, model.last_with_room);
    const double occurrences =
        static_cast<double>(model.occurrences[static_cast<std::size_t>(key)]);
    // The mean gap below divides by occurrences, so an absent key-string takes the chain's branch;
    // its trials are 0 either way.
    if (model.rate == expectation_rate::observed && occurrences > 0 && model.positions > 0) {
        first_passage_curve_of(model.chain, key, model.key_length, 0, row.curve);
        // The observed mean gap: 1000 positions with 20 occurrences give 50.
        const rate_rescaling rescaling =
            observed_rate_rescaling(row.curve, model.key_length, model.positions / occurrences);
        rescaled_first_passage(row.curve, rescaling, computed, model.every_pair, row.probability);
    } else {
        first_passage_probabilities(model.chain, key, model.key_length, computed, row.probability,
                                    model.every_pair);
    }
    // Distances past `computed` have no room, so zeros fill the row up to the full window.
    row.probability.resize(static_cast<std::size_t>(model.max_distance) + 1, 0.0);
    row.trials.resize(row.probability.size());
    for (std::size_t d = 0; d < row.trials.size(); ++d) {
        row.trials[d] = occurrences * model.room_share[d];
    }
}

double model_clumping_factor(const markov_chain& chain) {
    const std::vector<double> share = stationary_contexts(chain);
    double weight = 0;
    double agree = 0;
    for (std::size_t context = 0; context < share.size(); ++context) {
        // The chance that both places have this context; these squares do not sum to 1 in general,
        // hence the division by `weight` below.
        const double both = share[context] * share[context];
        double same = 0;
        for (std::size_t b = 0; b < 4; ++b) {
            const double p = chain.transition[context * 4 + b];
            same += p * p;
        }
        weight += both;
        agree += both * same;
    }
    const double q = weight > 0 ? agree / weight : 0;
    // Four equally likely bases give q = 0.25 and a factor of 1.25 / 0.75, about 1.67. At q = 1
    // the quotient has no finite value, and 1 leaves the variance unscaled.
    return q < 1 ? (1 + q) / (1 - q) : 1;
}

expected_totals model_expected_totals(const model_expectation& model) {
    expected_totals totals;
    const std::size_t window = static_cast<std::size_t>(model.max_distance) + 1;
    totals.expected.assign(window, 0);
    totals.variance.assign(window, 0);
    expected_row row;
    const key_index keys = static_cast<key_index>(key_count_for(model.key_length));
    for (key_index key = 0; key < keys; ++key) {
        // All trials of such a key-string would be 0, so skipping it spares the row's cost without
        // changing the sums.
        if (model.occurrences[static_cast<std::size_t>(key)] == 0) continue;
        model_expected_row(model, key, row);
        for (std::size_t d = 1; d < window; ++d) {
            const double mean = row.trials[d] * row.probability[d];
            totals.expected[d] += mean;
            // With 100 trials at probability 0.1 the mean is 10 and the variance 9.
            totals.variance[d] += mean * (1 - row.probability[d]);
        }
    }
    // The factor depends on the chain alone, not on key-string or distance, so it is applied once
    // after summing.
    const double clumping = model_clumping_factor(model.chain);
    for (double& variance : totals.variance) variance *= clumping;
    return totals;
}

}  // namespace keydist
