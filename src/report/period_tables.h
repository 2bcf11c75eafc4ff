// The periods of a run as tab-separated tables (one header line, LF line ends).
#pragma once

#include <string>

#include "periods/table_periods.h"
#include "report/report_sink.h"

namespace keydist {

// Columns scope (`all` or the key-string), period, kind, family, strength, score, recurrences:
// the whole genome first, then key-strings in alphabetical order, each strongest first.
void write_periods_tsv(report_sink& sink, const table_periods& periods, int key_length);

// Columns scope, period, power: the power spectrum of the whole genome and of every key-string
// with a called period, each by increasing period.
void write_power_tsv(report_sink& sink, const table_periods& periods, int key_length);

// The header lines and rows of the two tables apart, for tables with more columns in front
// (--per-record): the header after `lead_columns`, every row after `lead`.
void write_periods_header(report_sink& sink, const std::string& lead_columns);
void write_periods_rows(report_sink& sink, const std::string& lead, const table_periods& periods,
                        int key_length);
void write_power_header(report_sink& sink, const std::string& lead_columns);
void write_power_rows(report_sink& sink, const std::string& lead, const table_periods& periods,
                      int key_length);

}  // namespace keydist
