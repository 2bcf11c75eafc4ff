// The tab-separated tables of --tsv counted record by record: the same columns as the genome's
// tables (tsv_tables.h) after a first column `record`, one record's rows at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "expectation/recurrence_baseline.h"
#include "periods/table_periods.h"
#include "report/report_sink.h"

namespace keydist {

// With `compared`, the columns of a baseline follow (expected, ratio, z).
void write_record_totals_header(report_sink& sink, bool compared = false);
// Rows record, distance, count for every distance from 0 to `last_distance` (the last a record
// can reach: see record_last_distance), zeros included; with the record's own baseline, its
// columns too.
void write_record_totals_rows(report_sink& sink, const std::string& record,
                              const std::vector<std::uint64_t>& totals,
                              const recurrence_baseline* baseline, std::size_t last_distance);

// The greatest distance at which a record of `length` bases (N included) can hold a recurrence
// of key-strings of `key_length`: length - key_length, within 0 .. max_distance.
std::size_t record_last_distance(std::int64_t length, int key_length, std::int32_t max_distance);

// With `compared`, the columns of a baseline follow (expected, ratio, p_value, q_value).
void write_record_recurrences_header(report_sink& sink, bool compared = false);
// Rows record, key_string, distance, count for the non-zero cells of the record's table; with
// the record's own baseline and significance, their columns too. With `rows`, only those rows
// are read; the cells beyond `last_distance` (see record_last_distance) must be empty.
void write_record_recurrences_rows(report_sink& sink, const std::string& record,
                                   const recurrence_table& table,
                                   const recurrence_baseline* baseline = nullptr,
                                   const table_significance* significance = nullptr,
                                   const std::vector<key_index>* rows = nullptr,
                                   std::size_t last_distance = SIZE_MAX);

// The periods and power tables of --periods with a first column `record`.
void write_record_periods_header(report_sink& sink);
void write_record_periods_rows(report_sink& sink, const std::string& record,
                               const table_periods& periods, int key_length);
void write_record_power_header(report_sink& sink);
void write_record_power_rows(report_sink& sink, const std::string& record,
                             const table_periods& periods, int key_length);

}  // namespace keydist
