// The tab-separated tables of --tsv counted record by record: the same columns as the genome's
// tables (tsv_tables.h) after a first column `record`, one record's rows at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "report/report_sink.h"

namespace keydist {

void write_record_totals_header(report_sink& sink);
// Rows record, distance, count for every distance from 0 to the table's last, zeros included.
void write_record_totals_rows(report_sink& sink, const std::string& record,
                              const std::vector<std::uint64_t>& totals);

void write_record_recurrences_header(report_sink& sink);
// Rows record, key_string, distance, count for the non-zero cells of the record's table.
void write_record_recurrences_rows(report_sink& sink, const std::string& record,
                                   const recurrence_table& table);

}  // namespace keydist
