// The counts as tab-separated tables for analysis tools (R, pandas, MultiQC): one header line,
// tab-separated columns, LF line ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "expectation/recurrence_baseline.h"
#include "report/report_sink.h"

namespace keydist {

// Columns `distance` and `count`: one row for every distance from 0 to the table's last,
// zeros included. `totals` as sum_distance_totals fills it. With a baseline, also `expected`,
// `ratio` (count / expected) and `z` (baseline_total_z); NA where undefined.
void write_totals_tsv(report_sink& sink, const std::vector<std::uint64_t>& totals,
                      const recurrence_baseline* baseline = nullptr);

// Columns `key_string`, `distance` and `count`: the non-zero cells of `table`, ordered by
// key-string index, then distance. With a baseline and its significance, also `expected`,
// `ratio`, `p_value` and `q_value`. With more than one thread, slices of key-strings are
// formatted on `threads` threads at once and written in order: the same bytes.
void write_recurrences_tsv(report_sink& sink, const recurrence_table& table,
                           const recurrence_baseline* baseline = nullptr,
                           const table_significance* significance = nullptr, int threads = 1);

// The header lines and rows of the two tables apart, for tables with more columns in front
// (record_tables.h): the header after `lead_columns`, every row after `lead`; totals rows for
// the distances 0 .. last_distance only.
void write_totals_header(report_sink& sink, const std::string& lead_columns, bool compared);
void write_totals_rows(report_sink& sink, const std::string& lead,
                       const std::vector<std::uint64_t>& totals,
                       const recurrence_baseline* baseline, std::size_t last_distance = SIZE_MAX);
void write_recurrences_header(report_sink& sink, const std::string& lead_columns, bool compared);
// With `rows` (in key order), only those rows are read: the others must be empty. The cells
// beyond `last_distance` must be empty too: without a baseline they are not read.
void write_recurrences_rows(report_sink& sink, const std::string& lead,
                            const recurrence_table& table, const recurrence_baseline* baseline,
                            const table_significance* significance,
                            const std::vector<key_index>* rows = nullptr,
                            std::size_t last_distance = SIZE_MAX);

}  // namespace keydist
