#include "report/tsv_tables.h"

#include "sequence/base_codes.h"

namespace keydist {

void write_totals_tsv(report_sink& sink, const std::vector<std::uint64_t>& totals) {
    report_sink_write(sink, "distance\tcount\n");
    for (std::size_t d = 0; d < totals.size(); ++d) {
        report_sink_number(sink, d);
        report_sink_write(sink, "\t", 1);
        report_sink_number(sink, totals[d]);
        report_sink_write(sink, "\n", 1);
    }
}

void write_recurrences_tsv(report_sink& sink, const recurrence_table& table) {
    report_sink_write(sink, "key_string\tdistance\tcount\n");
    char letters[max_key_length + 1];
    const std::size_t length = static_cast<std::size_t>(table.key_length);
    letters[length] = '\t';
    for (key_index row = 0; row < table.key_count; ++row) {
        key_string_letters(row, table.key_length, letters);
        for (std::int32_t d = 0; d < table.window; ++d) {
            const std::uint64_t count = recurrence_cell(table, row, d);
            if (count == 0) continue;
            report_sink_write(sink, letters, length + 1);
            report_sink_number(sink, static_cast<std::uint64_t>(d));
            report_sink_write(sink, "\t", 1);
            report_sink_number(sink, count);
            report_sink_write(sink, "\n", 1);
        }
    }
}

}  // namespace keydist
