// The counts as tab-separated tables for analysis tools (R, pandas, MultiQC): one header line,
// tab-separated columns, LF line ends.
#pragma once

#include <cstdint>
#include <vector>

#include "counting/recurrence_counter.h"
#include "report/report_sink.h"

namespace keydist {

// Columns `distance` and `count`: one row for every distance from 0 to the table's last,
// zeros included. `totals` as sum_distance_totals fills it.
void write_totals_tsv(report_sink& sink, const std::vector<std::uint64_t>& totals);

// Columns `key_string`, `distance` and `count`: the non-zero cells of `table`, ordered by
// key-string index, then distance.
void write_recurrences_tsv(report_sink& sink, const recurrence_table& table);

}  // namespace keydist
