/*
 * Writes one record's rows of the tab-separated tables by handing the shared table writers a text
 * to put first on the line. Header functions pass the column's name and row functions the record's
 * own name, each ending in a tab, so that heads and values stay aligned. Nothing is kept between
 * calls: the caller writes a header once and then the rows of one record after another.
 */
#include "report/record_tables.h"

#include <algorithm>

#include "report/period_tables.h"
#include "report/tsv_tables.h"

namespace keydist {

namespace {
const std::string record_column = "record\t";
}  // namespace

void write_record_totals_header(report_sink& sink, bool compared) {
    write_totals_header(sink, record_column, compared);
}

void write_record_totals_rows(report_sink& sink, const std::string& record,
                              const std::vector<std::uint64_t>& totals,
                              const recurrence_baseline* baseline, std::size_t last_distance) {
    write_totals_rows(sink, record + "\t", totals, baseline, last_distance);
}

std::size_t record_last_distance(std::int64_t length, int key_length, std::int32_t max_distance) {
    const std::int64_t reach = length - key_length;
    // With key_length 6 and max_distance 3999, a length of 5000 gives 4994 and is cut to 3999, 10
    // gives 4, and 4 gives -2 and is raised to 0, so a record too short for a key-string still has
    // distance 0. Clamping comes before the cast, which would turn a negative reach into a huge
    // distance.
    return static_cast<std::size_t>(std::clamp<std::int64_t>(reach, 0, max_distance));
}

void write_record_recurrences_header(report_sink& sink, bool compared) {
    write_recurrences_header(sink, record_column, compared);
}

void write_record_recurrences_rows(report_sink& sink, const std::string& record,
                                   const recurrence_table& table,
                                   const recurrence_baseline* baseline,
                                   const table_significance* significance,
                                   const std::vector<key_index>* rows, std::size_t last_distance) {
    write_recurrences_rows(sink, record + "\t", table, baseline, significance, rows, last_distance);
}

void write_record_periods_header(report_sink& sink) { write_periods_header(sink, record_column); }

void write_record_periods_rows(report_sink& sink, const std::string& record,
                               const table_periods& periods, int key_length) {
    write_periods_rows(sink, record + "\t", periods, key_length);
}

void write_record_power_header(report_sink& sink) { write_power_header(sink, record_column); }

void write_record_power_rows(report_sink& sink, const std::string& record,
                             const table_periods& periods, int key_length) {
    write_power_rows(sink, record + "\t", periods, key_length);
}

}  // namespace keydist
