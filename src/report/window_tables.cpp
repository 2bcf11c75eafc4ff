/*
 * Formats per-window spectra, leading-period intervals and tandem arrays as tab-separated text,
 * cell by cell, straight into the sink the caller passes. No state is kept here between calls, so
 * the caller writes a table's header once and then its rows in the order they should appear. Rows
 * of all three tables open with the same record, start and end cells, written by one shared
 * helper.
 */
#include "report/window_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace keydist {

namespace {

void put_tab(report_sink& sink) { report_sink_write(sink, "\t", 1); }

// The sink's number writer is given unsigned values, so the sign goes out first and the magnitude
// after it: -12 becomes "-" and then 12.
void put_signed(report_sink& sink, std::int64_t value) {
    if (value < 0) {
        report_sink_write(sink, "-", 1);
        value = -value;
    }
    report_sink_number(sink, static_cast<std::uint64_t>(value));
}

void put_fixed(report_sink& sink, double value, int decimals) {
    char text[48];
    const int size = std::snprintf(text, sizeof text, "%.*f", decimals, value);
    report_sink_write(sink, text, static_cast<std::size_t>(size));
}

void put_interval(report_sink& sink, const std::string& record, std::int64_t start,
                  std::int64_t end) {
    report_sink_write(sink, record);
    put_tab(sink);
    put_signed(sink, start);
    put_tab(sink);
    put_signed(sink, end);
}

}  // namespace

void write_windows_header(report_sink& sink) {
    report_sink_write(sink, "record\tstart\tend\tbases\trecurrences");
    // Shares its bound with the loop in write_window_row, so header and rows agree on 5 + 3 * 3 =
    // 14 columns.
    for (int i = 1; i <= window_table_periods; ++i) {
        const std::string n = std::to_string(i);
        report_sink_write(sink, "\tperiod_" + n + "\tkind_" + n + "\tstrength_" + n);
    }
    report_sink_write(sink, "\n", 1);
}

void write_window_row(report_sink& sink, const std::string& record, const window_spectrum& window,
                      const std::vector<called_period>& periods) {
    put_interval(sink, record, window.start, window.end);
    put_tab(sink);
    report_sink_number(sink, window.bases);
    put_tab(sink);
    report_sink_number(sink, window.recurrences);
    for (std::size_t i = 0; i < static_cast<std::size_t>(window_table_periods); ++i) {
        if (i >= periods.size()) {
            // Three tabs make three empty cells, keeping the column count of a row with fewer
            // periods.
            report_sink_write(sink, "\t\t\t", 3);
            continue;
        }
        put_tab(sink);
        report_sink_number(sink, static_cast<std::uint64_t>(periods[i].period));
        put_tab(sink);
        report_sink_write(sink, std::string(period_kind_name(periods[i].kind)));
        put_tab(sink);
        put_fixed(sink, periods[i].strength, 2);
    }
    report_sink_write(sink, "\n", 1);
}

void write_period_bedgraph_header(report_sink& sink, const std::string& track_name) {
    std::string name;
    // The name sits between double quotes on the track line, so a double quote inside it would end
    // it early.
    for (const char c : track_name) name += c == '"' ? '\'' : c;
    report_sink_write(sink,
                      "track type=bedGraph name=\"" + name +
                          "\" description=\"leading recurrence period (bases) per window\"\n");
}

void write_period_bedgraph_row(report_sink& sink, const std::string& record,
                               const window_spectrum& window, std::int64_t length,
                               std::int64_t step, const std::vector<called_period>& periods) {
    if (periods.empty()) return;
    std::int64_t start = window.start;
    std::int64_t end = window.end;
    if (step < length) {
        // With length 1000 and step 200, a window at 0 gives 400..600 and the one at 200 gives
        // 600..800.
        start = window.start + (length - step) / 2;
        end = std::min(window.end, start + step);
        // A window cut at or before its middle has nothing left to show: with the numbers above,
        // an end of 400 writes no row.
        if (start >= end) return;
    }
    put_interval(sink, record, start, end);
    put_tab(sink);
    report_sink_number(sink, static_cast<std::uint64_t>(periods.front().period));
    report_sink_write(sink, "\n", 1);
}

void write_arrays_header(report_sink& sink) {
    report_sink_write(sink,
                      "#record\tstart\tend\tperiod\tscore\tstrand\tlength\tcopies\tidentity\t"
                      "consensus\thigher_order\n");
}

void write_array_row(report_sink& sink, const std::string& record, const tandem_array& array) {
    const std::int64_t length = array.end - array.start;
    put_interval(sink, record, array.start, array.end);
    put_tab(sink);
    report_sink_number(sink, static_cast<std::uint64_t>(array.period));
    put_tab(sink);
    // Limits the score to 0..1000 before the unsigned cast, which would turn a negative score into
    // a huge number.
    report_sink_number(sink,
                       static_cast<std::uint64_t>(std::clamp<std::int64_t>(array.score, 0, 1000)));
    report_sink_write(sink, "\t.\t", 3);
    put_signed(sink, length);
    put_tab(sink);
    // Divides as double to keep the fraction: 1000 bases of period 171 give 5.8 copies.
    put_fixed(sink, static_cast<double>(length) / array.period, 1);
    put_tab(sink);
    put_fixed(sink, array.identity, 1);
    put_tab(sink);
    report_sink_write(sink, array.consensus);
    put_tab(sink);
    if (array.higher_order > 0) {
        report_sink_number(sink, static_cast<std::uint64_t>(array.higher_order));
    } else {
        report_sink_write(sink, ".", 1);
    }
    report_sink_write(sink, "\n", 1);
}

}  // namespace keydist
