// The frequency report: a title block and three tables.
//  Table 1: for every distance, the count over all key-strings;
//  Table 2: for every distance, the twelve key-strings that recur most often at it;
//  Table 3: for every key-string, the twelve distances at which it recurs most often.
#pragma once

#include <cstdint>
#include <vector>

#include "counting/recurrence_counter.h"
#include "report/report_sink.h"
#include "report/top_twelve.h"
#include "run/run_parameters.h"

namespace keydist {

// Number of distances the report covers (0 to 3999); the table must have this window.
constexpr std::int32_t report_window = default_max_distance + 1;

// Writes the whole report to `sink` (which stays open; its close decides success).
// `table` must have report_window columns and `totals` report_window entries.
void write_report(report_sink& sink, const run_parameters& parameters,
                  const recurrence_table& table, const std::vector<std::uint64_t>& totals);

// The twelve most frequent key-strings at every distance of `table`: one top_twelve per
// distance, found in one row-major pass over the table.
void rank_key_strings_by_distance(const recurrence_table& table,
                                  std::vector<top_twelve>& by_distance);

}  // namespace keydist

namespace keydist {
// The twelve most frequent distances of one key-string (row) of `table`.
void rank_distances_of_key_string(const recurrence_table& table, key_index row, top_twelve& top);
}  // namespace keydist
