#include "report/record_tables.h"

#include "sequence/base_codes.h"

namespace keydist {

void write_record_totals_header(report_sink& sink) {
    report_sink_write(sink, "record\tdistance\tcount\n");
}

void write_record_totals_rows(report_sink& sink, const std::string& record,
                              const std::vector<std::uint64_t>& totals) {
    const std::string lead = record + "\t";
    for (std::size_t d = 0; d < totals.size(); ++d) {
        report_sink_write(sink, lead);
        report_sink_number(sink, d);
        report_sink_write(sink, "\t", 1);
        report_sink_number(sink, totals[d]);
        report_sink_write(sink, "\n", 1);
    }
}

void write_record_recurrences_header(report_sink& sink) {
    report_sink_write(sink, "record\tkey_string\tdistance\tcount\n");
}

void write_record_recurrences_rows(report_sink& sink, const std::string& record,
                                   const recurrence_table& table) {
    std::string lead = record + "\t";
    const std::size_t at = lead.size();
    const std::size_t length = static_cast<std::size_t>(table.key_length);
    lead.resize(at + length + 1, '\t');
    for (key_index row = 0; row < table.key_count; ++row) {
        key_string_letters(row, table.key_length, &lead[at]);
        for (std::int32_t d = 0; d < table.window; ++d) {
            const std::uint64_t count = recurrence_cell(table, row, d);
            if (count == 0) continue;
            report_sink_write(sink, lead);
            report_sink_number(sink, static_cast<std::uint64_t>(d));
            report_sink_write(sink, "\t", 1);
            report_sink_number(sink, count);
            report_sink_write(sink, "\n", 1);
        }
    }
}

}  // namespace keydist
