// The periods of a run as tab-separated tables (one header line, LF line ends).
#pragma once

#include "periods/table_periods.h"
#include "report/report_sink.h"

namespace keydist {

// Columns scope (`all` or the key-string), period, kind, family, strength, score, recurrences:
// the whole genome first, then key-strings in alphabetical order, each strongest first.
void write_periods_tsv(report_sink& sink, const table_periods& periods, int key_length);

// Columns scope, period, power: the power spectrum of the whole genome and of every key-string
// with a called period, each by increasing period.
void write_power_tsv(report_sink& sink, const table_periods& periods, int key_length);

}  // namespace keydist
