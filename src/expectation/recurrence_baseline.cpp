#include "expectation/recurrence_baseline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace keydist {

void baseline_finish_totals(recurrence_baseline& baseline) {
    if (baseline.kind == baseline_kind::model) {
        expected_totals totals = model_expected_totals(baseline.model);
        baseline.totals = std::move(totals.expected);
        baseline.totals_variance = std::move(totals.variance);
        baseline.band_low.clear();
        baseline.band_high.clear();
        return;
    }
    if (baseline.kind != baseline_kind::shuffles) return;
    const shuffle_baseline& shuffles = baseline.shuffles;
    const std::size_t window = static_cast<std::size_t>(shuffles.window);
    const std::size_t copies = static_cast<std::size_t>(shuffles.copies);
    baseline.totals.assign(window, 0);
    baseline.totals_variance.assign(window, 0);
    baseline.band_low.assign(window, 0);
    baseline.band_high.assign(window, 0);
    std::vector<double> values(copies);
    for (std::size_t d = 0; d < window; ++d) {
        double sum = 0;
        for (std::size_t c = 0; c < copies; ++c) {
            values[c] = static_cast<double>(shuffles.copy_totals[c][d]);
            sum += values[c];
        }
        const double mean = copies > 0 ? sum / static_cast<double>(copies) : 0;
        double squares = 0;
        for (const double value : values) squares += (value - mean) * (value - mean);
        baseline.totals[d] = mean;
        baseline.totals_variance[d] = copies > 1 ? squares / static_cast<double>(copies - 1) : 0;
        std::sort(values.begin(), values.end());
        if (copies > 0) {
            // The 2.5 % and 97.5 % points, by the nearest rank.
            const auto rank = [&](double share) {
                const double place = std::ceil(share * static_cast<double>(copies)) - 1;
                return values[static_cast<std::size_t>(
                    std::clamp(place, 0.0, static_cast<double>(copies - 1)))];
            };
            baseline.band_low[d] = rank(0.025);
            baseline.band_high[d] = rank(0.975);
        }
    }
}

void baseline_expected_row(const recurrence_baseline& baseline, key_index key,
                           std::vector<double>& expected) {
    if (baseline.kind == baseline_kind::model) {
        expected_row row;
        model_expected_row(baseline.model, key, row);
        expected.resize(row.trials.size());
        for (std::size_t d = 0; d < expected.size(); ++d) {
            expected[d] = row.trials[d] * row.probability[d];
        }
        return;
    }
    const shuffle_baseline& shuffles = baseline.shuffles;
    const std::size_t window = static_cast<std::size_t>(shuffles.window);
    expected.assign(window, 0);
    if (baseline.kind != baseline_kind::shuffles || shuffles.copies == 0) return;
    const std::uint64_t* const sums = shuffles.sums.data() + static_cast<std::size_t>(key) * window;
    for (std::size_t d = 0; d < window; ++d) {
        expected[d] = static_cast<double>(sums[d]) / static_cast<double>(shuffles.copies);
    }
}

void baseline_row_of(const recurrence_baseline& baseline, const recurrence_table& observed,
                     key_index key, baseline_row& row) {
    const std::size_t window = static_cast<std::size_t>(observed.window);
    row.observed.resize(window);
    recurrence_row(observed, key, row.observed.data());
    row.p_value.assign(window, 1.0);
    if (baseline.kind == baseline_kind::model) {
        model_expected_row(baseline.model, key, row.model_row);
        row.expected.resize(window);
        for (std::size_t d = 0; d < window; ++d) {
            const double trials = row.model_row.trials[d];
            const double probability = row.model_row.probability[d];
            row.expected[d] = trials * probability;
            const std::uint64_t count = row.observed[d];
            if (count > 0) row.p_value[d] = binomial_upper_tail(count, trials, probability);
        }
        return;
    }
    baseline_expected_row(baseline, key, row.expected);
    if (baseline.kind != baseline_kind::shuffles) return;
    const std::uint16_t* const at_least =
        baseline.shuffles.at_least.data() + static_cast<std::size_t>(key) * window;
    const double copies = static_cast<double>(baseline.shuffles.copies);
    for (std::size_t d = 0; d < window; ++d) {
        if (row.observed[d] == 0) continue;
        row.p_value[d] = (static_cast<double>(at_least[d]) + 1) / (copies + 1);
    }
}

std::vector<double> baseline_total_z(const recurrence_baseline& baseline,
                                     const std::vector<std::uint64_t>& totals) {
    std::vector<double> z(totals.size(), std::numeric_limits<double>::quiet_NaN());
    for (std::size_t d = 0; d < totals.size() && d < baseline.totals.size(); ++d) {
        const double variance = baseline.totals_variance[d];
        if (variance > 0) {
            z[d] = (static_cast<double>(totals[d]) - baseline.totals[d]) / std::sqrt(variance);
        }
    }
    return z;
}

void compute_table_significance(const recurrence_baseline& baseline,
                                const recurrence_table& observed, std::size_t lowest_count,
                                table_significance& significance,
                                const std::vector<key_index>* rows) {
    const std::uint64_t cells = static_cast<std::uint64_t>(observed.key_count) *
                                static_cast<std::uint64_t>(observed.window - 1);
    q_value_index_start(significance.q_values, cells);
    lowest_cells lowest;
    lowest.capacity = lowest_count;
    baseline_row row;
    std::vector<std::uint64_t> counts(static_cast<std::size_t>(observed.window));
    const std::size_t row_count =
        rows != nullptr ? rows->size() : static_cast<std::size_t>(observed.key_count);
    for (std::size_t r = 0; r < row_count; ++r) {
        const key_index key = rows != nullptr ? (*rows)[r] : static_cast<key_index>(r);
        // A row without counts adds nothing (its p-values are all 1): its expectation is not
        // worked out.
        recurrence_row(observed, key, counts.data());
        if (std::all_of(counts.begin() + 1, counts.end(), [](std::uint64_t c) { return c == 0; }))
            continue;
        baseline_row_of(baseline, observed, key, row);
        for (std::int32_t d = 1; d < observed.window; ++d) {
            const std::uint64_t count = row.observed[static_cast<std::size_t>(d)];
            if (count == 0) continue;
            const double p = row.p_value[static_cast<std::size_t>(d)];
            q_value_index_add(significance.q_values, p);
            lowest_cells_offer(lowest,
                               {key, d, count, row.expected[static_cast<std::size_t>(d)], p, 1.0});
        }
    }
    q_value_index_finish(significance.q_values);
    significance.lowest = lowest_cells_sorted(lowest);
    for (significant_cell& cell : significance.lowest) {
        cell.q_value = q_value_of(significance.q_values, cell.p_value);
    }
}

}  // namespace keydist
