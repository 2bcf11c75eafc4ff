/*
 * Gathers each record's base composition while its codes stream by, then at the record's end turns
 * it into expected counts, cell significance and periods. One composition serves both uses: with
 * `expected` it has the order of `analysis.model`, and the period calls reuse that baseline; with
 * `periods` alone it has the order of the short-distance model. Start is called once before the
 * first record, codes as pieces arrive, and finish per record, which itself prepares the
 * composition for the next one. Results stay in `analysis` until the next finish replaces them.
 */
#include "windows/record_analysis.h"

namespace keydist {

namespace {

// Cells listed as most significant; the record tables read only the q-values.
constexpr std::size_t record_cells_listed = 0;

// Whether the record's composition is gathered: for its expected counts, or for the chain of
// its periods' shortest distances.
bool composition_needed(const record_analysis& analysis) {
    return analysis.expected || analysis.periods;
}

// Starts the next record's composition.
void start_composition(record_analysis& analysis, int key_length, std::int32_t max_distance) {
    // `expected` is tested first, so with both settings on the composition is fitted for the
    // chosen model and the full range of distances, and no short-distance chain is built.
    if (analysis.expected) {
        composition_init(analysis.composition, key_length, markov_model_order(analysis.model),
                         max_distance);
    } else if (analysis.periods) {
        composition_init(analysis.composition, key_length, markov_model_order(short_distance_model),
                         short_expectation_distance(key_length, analysis.period_options.all_pairs,
                                                    analysis.period_options.calling, max_distance));
    }
}

}  // namespace

void record_analysis_start(record_analysis& analysis, int key_length, std::int32_t max_distance) {
    start_composition(analysis, key_length, max_distance);
}

void record_analysis_codes(record_analysis& analysis, const base_code* codes, std::size_t size) {
    if (composition_needed(analysis)) composition_add(analysis.composition, codes, size);
}

void record_analysis_finish(record_analysis& analysis, const recurrence_table& table,
                            const std::vector<std::uint64_t>& totals,
                            const std::vector<key_index>* rows) {
    analysis.baseline = recurrence_baseline{};
    if (analysis.expected) {
        composition_break(analysis.composition);
        analysis.baseline.kind = baseline_kind::model;
        analysis.baseline.model_name = analysis.model;
        analysis.baseline.model = make_model_expectation(analysis.composition, analysis.rate);
        baseline_finish_totals(analysis.baseline);
        // Significance is measured against the model just fitted, so it is computed only under
        // `expected`; otherwise `cells` is left as it was.
        if (analysis.significance) {
            analysis.cells = table_significance{};
            compute_table_significance(analysis.baseline, table, record_cells_listed,
                                       analysis.cells, rows);
        }
    }
    // The same condition as the second branch of start_composition: only then was the composition
    // gathered at the short-distance model's order.
    if (analysis.periods && !analysis.expected) {
        composition_break(analysis.composition);
        analysis.short_baseline = recurrence_baseline{};
        analysis.short_baseline.kind = baseline_kind::model;
        analysis.short_baseline.model_name = short_distance_model;
        analysis.short_baseline.model =
            make_model_expectation(analysis.composition, short_distance_rate);
        // Set after the model is assigned, since that assignment replaces the whole model and
        // would undo it.
        analysis.short_baseline.model.every_pair = analysis.period_options.all_pairs;
        baseline_finish_totals(analysis.short_baseline);
    }
    // Both models have been made from the composition by now, so it can be restarted. The window
    // counts distance 0 too, so the longest distance is one less: a window of 1001 gives 1000.
    start_composition(analysis, table.key_length, table.window - 1);
    if (analysis.periods) {
        period_baseline baseline;
        if (analysis.expected) {
            baseline.totals = &analysis.baseline.totals;
            // The lambda captures nothing and gets its baseline through `context`, which must
            // point to the very type it casts back to. The pointers lead into `analysis`, which
            // outlives this local `baseline`.
            baseline.row = [](const void* context, key_index key, std::vector<double>& expected) {
                baseline_expected_row(*static_cast<const recurrence_baseline*>(context), key,
                                      expected);
            };
            baseline.context = &analysis.baseline;
        } else {
            baseline.short_totals = &analysis.short_baseline.totals;
            baseline.short_row = [](const void* context, key_index key,
                                    std::vector<double>& expected) {
                baseline_expected_row(*static_cast<const recurrence_baseline*>(context), key,
                                      expected);
            };
            baseline.short_context = &analysis.short_baseline;
        }
        analysis.found = table_periods{};
        call_table_periods(table, totals, baseline, analysis.period_options, analysis.found);
    }
}

}  // namespace keydist
