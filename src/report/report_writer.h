// The frequency report: a title block and three tables.
//  Table 1: for every distance, the count over all key-strings;
//  Table 2: for every distance, the twelve key-strings that recur most often at it;
//  Table 3: for every key-string, the twelve distances at which it recurs most often.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "report/ranking.h"
#include "report/report_sink.h"

namespace keydist {

// Number of distances the report covers (0 to 3999); the table must have this window.
constexpr std::int32_t report_window = default_max_distance + 1;

// Table 1 lays the distances out in rows of ten cells: row m holds m, m + 400, ..., m + 3600.
constexpr std::int32_t table_1_rows = 400;
constexpr std::int32_t table_1_columns = 10;
static_assert(table_1_rows * table_1_columns == report_window,
              "Table 1's rows and columns must cover the report window exactly");

// Writes the whole report to `sink` (which stays open; its close decides success).
// `genome_name` is printed as typed; K is the table's. `table` must have report_window columns,
// `totals` report_window entries, and `rankings` must be those of `table`.
void write_report(report_sink& sink, const std::string& genome_name, const recurrence_table& table,
                  const std::vector<std::uint64_t>& totals, const report_rankings& rankings);

}  // namespace keydist
