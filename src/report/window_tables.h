// The tables of windows along the genome: PREFIX.windows.tsv (every window with its spectrum's
// leading periods), PREFIX.period.bedgraph (the leading period of every window that has one)
// and PREFIX.arrays.bed (satellite arrays, BED6 with three more columns). Rows are written as
// windows and arrays finish.
#pragma once

#include <string>
#include <vector>

#include "periods/period_calling.h"
#include "report/report_sink.h"
#include "windows/tandem_arrays.h"
#include "windows/window_spectra.h"

namespace keydist {

// How many periods a row of windows.tsv lists.
constexpr int window_table_periods = 3;

// Header: record, start, end, bases, recurrences, then period_i, kind_i, strength_i for i = 1..3.
void write_windows_header(report_sink& sink);
// One window: its periods strongest first; missing periods leave their cells empty.
void write_window_row(report_sink& sink, const std::string& record, const window_spectrum& window,
                      const std::vector<called_period>& periods);

// The track line naming the bedGraph, for IGV and the UCSC browser.
void write_period_bedgraph_header(report_sink& sink, const std::string& track_name);
// One interval with the window's leading period as its value; nothing when it has no period.
// With overlapping windows (step < length) the interval is the middle `step` bases of the full
// window (cut at the record's end), so that intervals never overlap.
void write_period_bedgraph_row(report_sink& sink, const std::string& record,
                               const window_spectrum& window, std::int64_t length,
                               std::int64_t step, const std::vector<called_period>& periods);

// A comment line naming the columns: record, start, end, name (the period), score (the array's
// score, at most 1000), strand, length, copies (length / period, one decimal), identity
// (percent, one decimal), consensus, higher_order (its period, or .).
void write_arrays_header(report_sink& sink);
void write_array_row(report_sink& sink, const std::string& record, const tandem_array& array);

}  // namespace keydist
