#include "report/tsv_tables.h"

#include <charconv>
#include <cmath>

#include "sequence/base_codes.h"

namespace keydist {

namespace {

// A tab, then `value` with six significant digits (shortest form), or NA when not finite.
void write_real(report_sink& sink, double value) {
    char text[40];
    text[0] = '\t';
    if (!std::isfinite(value)) {
        report_sink_write(sink, "\tNA", 3);
        return;
    }
    const std::to_chars_result end =
        std::to_chars(text + 1, text + sizeof text, value, std::chars_format::general, 6);
    report_sink_write(sink, text, static_cast<std::size_t>(end.ptr - text));
}

double ratio_of(double observed, double expected) {
    return expected > 0 ? observed / expected : NAN;
}

}  // namespace

void write_totals_header(report_sink& sink, const std::string& lead_columns, bool compared) {
    report_sink_write(sink, lead_columns);
    report_sink_write(sink,
                      compared ? "distance\tcount\texpected\tratio\tz\n" : "distance\tcount\n");
}

void write_totals_rows(report_sink& sink, const std::string& lead,
                       const std::vector<std::uint64_t>& totals,
                       const recurrence_baseline* baseline) {
    const bool compared = baseline != nullptr && baseline->kind != baseline_kind::none;
    std::vector<double> z;
    if (compared) z = baseline_total_z(*baseline, totals);
    for (std::size_t d = 0; d < totals.size(); ++d) {
        if (!lead.empty()) report_sink_write(sink, lead);
        report_sink_number(sink, d);
        report_sink_write(sink, "\t", 1);
        report_sink_number(sink, totals[d]);
        if (compared) {
            const double expected = baseline->totals[d];
            write_real(sink, expected);
            write_real(sink, ratio_of(static_cast<double>(totals[d]), expected));
            write_real(sink, z[d]);
        }
        report_sink_write(sink, "\n", 1);
    }
}

void write_totals_tsv(report_sink& sink, const std::vector<std::uint64_t>& totals,
                      const recurrence_baseline* baseline) {
    const bool compared = baseline != nullptr && baseline->kind != baseline_kind::none;
    write_totals_header(sink, std::string(), compared);
    write_totals_rows(sink, std::string(), totals, baseline);
}

void write_recurrences_header(report_sink& sink, const std::string& lead_columns, bool compared) {
    report_sink_write(sink, lead_columns);
    report_sink_write(sink, compared
                                ? "key_string\tdistance\tcount\texpected\tratio\tp_value\tq_value\n"
                                : "key_string\tdistance\tcount\n");
}

void write_recurrences_tsv(report_sink& sink, const recurrence_table& table,
                           const recurrence_baseline* baseline,
                           const table_significance* significance) {
    const bool compared =
        baseline != nullptr && baseline->kind != baseline_kind::none && significance != nullptr;
    write_recurrences_header(sink, std::string(), compared);
    write_recurrences_rows(sink, std::string(), table, baseline, significance);
}

void write_recurrences_rows(report_sink& sink, const std::string& lead,
                            const recurrence_table& table, const recurrence_baseline* baseline,
                            const table_significance* significance) {
    const bool compared =
        baseline != nullptr && baseline->kind != baseline_kind::none && significance != nullptr;
    char letters[max_key_length + 1];
    const std::size_t length = static_cast<std::size_t>(table.key_length);
    letters[length] = '\t';
    baseline_row row;
    std::vector<std::uint64_t> counts(static_cast<std::size_t>(table.window));
    for (key_index key = 0; key < table.key_count; ++key) {
        key_string_letters(key, table.key_length, letters);
        recurrence_row(table, key, counts.data());
        bool row_ready = false;
        for (std::int32_t d = 0; d < table.window; ++d) {
            const std::uint64_t count = counts[static_cast<std::size_t>(d)];
            if (count == 0) continue;
            if (!lead.empty()) report_sink_write(sink, lead);
            report_sink_write(sink, letters, length + 1);
            report_sink_number(sink, static_cast<std::uint64_t>(d));
            report_sink_write(sink, "\t", 1);
            report_sink_number(sink, count);
            if (compared) {
                if (!row_ready) {
                    baseline_row_of(*baseline, table, key, row);
                    row_ready = true;
                }
                const std::size_t at = static_cast<std::size_t>(d);
                const double p = row.p_value[at];
                write_real(sink, row.expected[at]);
                write_real(sink, ratio_of(static_cast<double>(count), row.expected[at]));
                write_real(sink, p);
                write_real(sink, q_value_of(significance->q_values, p));
            }
            report_sink_write(sink, "\n", 1);
        }
    }
}

}  // namespace keydist
