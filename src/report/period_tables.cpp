/*
 * Turns the called periods and power spectra held in a table_periods into tab-separated text, sent
 * piece by piece to a report_sink. Each table has a header writer and a row writer, and the _tsv
 * functions call the two in that order with an empty lead. Rows follow the stored order of scopes
 * and values; nothing is sorted or filtered here. The column order is fixed separately in header
 * and rows, so a change to one needs the same change to the other.
 */
#include "report/period_tables.h"

#include <cstdio>
#include <string>

#include "sequence/base_codes.h"

namespace keydist {

namespace {

// A negative key marks the whole-genome scope; the test comes first so that key_string_letters
// gets only keys from 0 up.
std::string scope_name(const scope_periods& scope, int key_length) {
    return scope.key < 0 ? std::string("all")
                         : key_string_letters(static_cast<key_index>(scope.key), key_length);
}

// Keeps trailing zeros: 0.5 with 4 decimals is written as 0.5000.
void write_fixed(report_sink& sink, double value, int decimals) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%.*f", decimals, value);
    report_sink_write(sink, text, static_cast<std::size_t>(length));
}

}  // namespace

void write_periods_header(report_sink& sink, const std::string& lead_columns) {
    report_sink_write(sink, lead_columns);
    report_sink_write(sink, "scope\tperiod\tkind\tfamily\tstrength\tscore\trecurrences\n");
}

void write_periods_rows(report_sink& sink, const std::string& lead, const table_periods& periods,
                        int key_length) {
    for (const scope_periods& scope : periods.scopes) {
        // Built once per scope and repeated on each of its rows. The lead is joined as it stands,
        // so a non-empty one must end in its own tab: "chr1\t" with a negative key gives
        // "chr1\tall\t".
        const std::string name = lead + scope_name(scope, key_length) + "\t";
        for (const called_period& period : scope.periods) {
            report_sink_write(sink, name.data(), name.size());
            report_sink_number(sink, static_cast<std::uint64_t>(period.period));
            report_sink_write(sink, "\t", 1);
            report_sink_write(sink, period_kind_name(period.kind));
            report_sink_write(sink, "\t", 1);
            report_sink_number(sink, static_cast<std::uint64_t>(period.family));
            report_sink_write(sink, "\t", 1);
            write_fixed(sink, period.strength, 4);
            report_sink_write(sink, "\t", 1);
            write_fixed(sink, period.score, 2);
            report_sink_write(sink, "\t", 1);
            report_sink_number(sink, period.recurrences);
            report_sink_write(sink, "\n", 1);
        }
    }
}

void write_periods_tsv(report_sink& sink, const table_periods& periods, int key_length) {
    write_periods_header(sink, std::string());
    write_periods_rows(sink, std::string(), periods, key_length);
}

void write_power_header(report_sink& sink, const std::string& lead_columns) {
    report_sink_write(sink, lead_columns);
    report_sink_write(sink, "scope\tperiod\tpower\n");
}

void write_power_rows(report_sink& sink, const std::string& lead, const table_periods& periods,
                      int key_length) {
    for (const scope_periods& scope : periods.scopes) {
        const std::string name = lead + scope_name(scope, key_length) + "\t";
        // The spectrum stores values alone, so the period is derived from the index; an empty
        // spectrum writes no row.
        for (std::size_t i = 0; i < scope.power.size(); ++i) {
            report_sink_write(sink, name.data(), name.size());
            write_fixed(sink, power_period(periods, i), 3);
            report_sink_write(sink, "\t", 1);
            write_fixed(sink, scope.power[i], 3);
            report_sink_write(sink, "\n", 1);
        }
    }
}

void write_power_tsv(report_sink& sink, const table_periods& periods, int key_length) {
    write_power_header(sink, std::string());
    write_power_rows(sink, std::string(), periods, key_length);
}

}  // namespace keydist
