// What the writers read, derived once from the counts: significance, totals, periods, the
// summary's counts and analyses, the rankings; each only when an output needs it.
#include <vector>

#include "batch/batch_stages.h"

namespace keydist {

namespace {

// The cells listed as most significant in the HTML report.
constexpr std::size_t significant_cells_listed = 100;

bool any_output(const std::vector<open_output>& outputs, output_kind a, output_kind b) {
    for (const open_output& output : outputs) {
        if (output.target.kind == a || output.target.kind == b) return true;
    }
    return false;
}

void score_cells(const std::vector<open_output>& outputs, int threads, run_results& results) {
    if (results.baseline.kind == baseline_kind::none) return;
    baseline_finish_totals(results.baseline);
    if (any_output(outputs, output_kind::recurrences_tsv, output_kind::html)) {
        compute_table_significance(results.baseline, results.table, significant_cells_listed,
                                   results.significance, nullptr, threads);
    }
}

void call_genome_periods(const batch_options& options, int threads, run_results& results) {
    table_periods_options period_options;
    period_options.all_pairs = options.all_pairs;
    period_options.threads = threads;
    // Periods stand out from the baseline when there is one, else from a smooth fit.
    period_baseline baseline;
    if (results.baseline.kind != baseline_kind::none) {
        baseline.totals = &results.baseline.totals;
        baseline.row = [](const void* context, key_index key, std::vector<double>& expected) {
            baseline_expected_row(*static_cast<const recurrence_baseline*>(context), key, expected);
        };
        baseline.context = &results.baseline;
    } else if (results.short_baseline.kind != baseline_kind::none) {
        baseline.short_totals = &results.short_baseline.totals;
        baseline.short_row = [](const void* context, key_index key, std::vector<double>& expected) {
            baseline_expected_row(*static_cast<const recurrence_baseline*>(context), key, expected);
        };
        baseline.short_context = &results.short_baseline;
    }
    call_table_periods(results.table, results.totals, baseline, period_options, results.periods);
}

// The analyses' headline results in the run summary: the genome's periods and the most
// significant cells.
void summarise_analyses(run_results& results) {
    static const char* const kinds[] = {"fundamental", "harmonic", "higher_order"};
    constexpr std::size_t cells_listed = 20;
    if (!results.periods.scopes.empty()) {
        results.summary.periods_called = true;
        for (const called_period& period : results.periods.scopes.front().periods) {
            if (results.periods.scopes.front().key != -1) break;
            summary_period entry;
            entry.period = period.period;
            entry.kind = kinds[static_cast<int>(period.kind)];
            entry.family = period.family;
            entry.strength = period.strength;
            entry.score = period.score;
            entry.recurrences = period.recurrences;
            results.summary.periods.push_back(entry);
        }
        order_summary_periods(results.summary.periods);
    }
    if (results.baseline.kind != baseline_kind::none && !results.significance.lowest.empty()) {
        results.summary.cells_scored = true;
        for (const significant_cell& cell : results.significance.lowest) {
            if (results.summary.significant_cells.size() == cells_listed) break;
            summary_cell entry;
            entry.key_string = key_string_letters(cell.key, results.table.key_length);
            entry.distance = cell.distance;
            entry.observed = cell.count;
            entry.expected = cell.expected;
            entry.score = cell.q_value;
            results.summary.significant_cells.push_back(entry);
        }
    }
}

// The expected totals the genome map compares its windows with, one expectation per key-string
// position. At the observed rate, the key-strings that are common because they lie in arrays
// (what the map is there to show) would raise that expectation everywhere and paint the rest of
// the genome as fewer recurrences than expected: the map takes the chain's own rates.
std::vector<double> map_expected_totals(const recurrence_baseline& baseline) {
    if (baseline.kind != baseline_kind::model || baseline.model.rate == expectation_rate::chain)
        return baseline.totals;
    model_expectation chain = baseline.model;
    chain.rate = expectation_rate::chain;
    return model_expected_totals(chain).expected;
}

}  // namespace

void analyse_stage(const batch_options& options, int threads,
                   const std::vector<open_output>& outputs, const batch_genome& genome,
                   const batch_along& along, run_results& results) {
    score_cells(outputs, threads, results);
    sum_distance_totals(results.table, results.totals);
    if (options.per_record && !along_keeps_genome_table(options))
        results.totals = along.genome_totals;
    if (results.map != nullptr && results.baseline.kind != baseline_kind::none) {
        results.map_expected_share = genome_map_expected_share(
            *results.map, map_expected_totals(results.baseline), results.table.positions);
    }
    summarise_reading(results.stats, &genome.catalog, results.summary);
    summarise_counts(results.table, results.totals, results.summary);
    if (options.periods && genome_analysed(options)) call_genome_periods(options, threads, results);
    summarise_analyses(results);
    if (any_output(outputs, output_kind::report, output_kind::html)) {
        rank_report_tables(results.table, results.rankings, threads);
    }
}

}  // namespace keydist
