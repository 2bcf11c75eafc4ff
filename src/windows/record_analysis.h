// The analyses of one record for --per-record: its expected counts from its own composition
// (gathered as the record streams by, so the record is read once) and its periods, computed
// when the record ends from its table. Memory holds one record's composition and results,
// whatever the number of records.
#pragma once

#include <cstdint>
#include <vector>

#include "counting/recurrence_counter.h"
#include "expectation/genome_composition.h"
#include "expectation/recurrence_baseline.h"
#include "periods/table_periods.h"

namespace keydist {

struct record_analysis {
    // Settings.
    bool expected = false;  // fit a Markov chain of `model` on each record
    markov_model model = markov_model::markov0;
    expectation_rate rate = expectation_rate::observed;  // of every key-string, under `model`
    bool significance = false;  // p- and q-values of the cells (for the recurrences table)
    bool periods = false;
    table_periods_options period_options;

    genome_composition composition;  // of the current record
    // Results for the record that ended last.
    recurrence_baseline baseline;  // kind none without `expected`
    // With `periods` and without `expected`: the record's chain for the shortest distances.
    recurrence_baseline short_baseline;
    table_significance cells;
    table_periods found;
};

// Prepares the analyses for key-strings of `key_length` and distances up to `max_distance`.
void record_analysis_start(record_analysis& analysis, int key_length, std::int32_t max_distance);

// The next codes of the current record.
void record_analysis_codes(record_analysis& analysis, const base_code* codes, std::size_t size);

// The current record has ended with `table` (its own counts) and `totals` (summed over
// key-strings): fills baseline, cells and found, and starts the next record's composition.
// With `rows`, the table's counts are in those rows only (see record_counts.h).
void record_analysis_finish(record_analysis& analysis, const recurrence_table& table,
                            const std::vector<std::uint64_t>& totals,
                            const std::vector<key_index>* rows = nullptr);

}  // namespace keydist
