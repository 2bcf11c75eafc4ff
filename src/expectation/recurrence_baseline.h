// What the observed counts are compared with: the expectation under a Markov chain fitted on
// the genome (model_expectation.h) or the mean of shuffled copies (shuffle_baseline.h). Writers
// and period calling read the baseline through these plain vectors and functions only.
#pragma once

#include <cstdint>
#include <vector>

#include "counting/recurrence_counter.h"
#include "expectation/model_expectation.h"
#include "expectation/shuffle_baseline.h"
#include "expectation/significance.h"

namespace keydist {

enum class baseline_kind { none, model, shuffles };

struct recurrence_baseline {
    baseline_kind kind = baseline_kind::none;
    markov_model model_name = markov_model::markov0;
    model_expectation model;    // kind == model
    shuffle_baseline shuffles;  // kind == shuffles
    // Expected count per distance 0 .. D over all key-strings (totals[0] = 0), and the variance
    // of the observed total under the baseline (model: see model_expected_totals; shuffles: the
    // sample variance of the copies' totals).
    std::vector<double> totals;
    std::vector<double> totals_variance;
    // Shuffles only: per distance, the least and greatest total of the middle 95 % of copies.
    std::vector<double> band_low;
    std::vector<double> band_high;
};

// Fills totals, totals_variance (and the band) of a baseline whose model or shuffles are set.
void baseline_finish_totals(recurrence_baseline& baseline);

// The expected count of key-string `key` at every distance 0 .. D. Memory O(K * D).
void baseline_expected_row(const recurrence_baseline& baseline, key_index key,
                           std::vector<double>& expected);

// One row of the observed table against the baseline: expected count and upper-tail p-value
// per distance 0 .. D (binomial under the model, (b + 1) / (R + 1) with shuffles; 1 where
// nothing was counted).
struct baseline_row {
    std::vector<std::uint64_t> observed;  // the row's counts
    std::vector<double> expected;
    std::vector<double> p_value;
    std::vector<double> p_error;  // bounded_baseline_row_of: p_value is within this of the exact
    expected_row model_row;       // workspace
};
void baseline_row_of(const recurrence_baseline& baseline, const recurrence_table& observed,
                     key_index key, baseline_row& row);

// As baseline_row_of, but each p-value only to within p_error (quick_upper_tails; 0
// where exact): for passes that need no more than the bound leaves certain.
void bounded_baseline_row_of(const recurrence_baseline& baseline, const recurrence_table& observed,
                             key_index key, baseline_row& row);

// As baseline_row_of for the tables: a p-value may differ from the exact one in what the tables
// do not show, never in its six significant digits (format_six_digits) or its q-value's bin.
void table_baseline_row_of(const recurrence_baseline& baseline, const recurrence_table& observed,
                           key_index key, baseline_row& row);

// z of the observed total at every distance: (observed - expected) / sqrt(variance), NaN where
// the variance is 0.
std::vector<double> baseline_total_z(const recurrence_baseline& baseline,
                                     const std::vector<std::uint64_t>& totals);

// Benjamini-Hochberg over every cell of distances 1 .. D (m = 4^K * D; cells never counted are
// p = 1), and the cells with the lowest p-values. One pass over all rows.
struct table_significance {
    q_value_index q_values;
    std::vector<significant_cell> lowest;  // most significant first, q-values filled in
};
// With `rows`, only those rows are read: the others must be empty. The rows are scored on
// `threads` threads at once: the same result.
void compute_table_significance(const recurrence_baseline& baseline,
                                const recurrence_table& observed, std::size_t lowest_count,
                                table_significance& significance,
                                const std::vector<key_index>* rows = nullptr, int threads = 1);

}  // namespace keydist
