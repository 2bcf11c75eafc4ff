// What keydist-batch does along the genome while it counts: the tables of every record
// (--per-record) and the windows (--windows), written as records and windows finish.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "counting/genome_counting.h"
#include "report/report_sink.h"
#include "windows/array_calls.h"
#include "windows/record_walk.h"
#include "windows/window_periods.h"
#include "windows/window_spectra.h"

namespace keydist {

// Where the rows go; a null sink is not written.
struct along_sinks {
    report_sink* totals = nullptr;       // with --per-record
    report_sink* recurrences = nullptr;  // with --per-record
    report_sink* windows = nullptr;
    report_sink* bedgraph = nullptr;
    report_sink* arrays = nullptr;
};

struct batch_along {
    const batch_options* options = nullptr;
    along_sinks sinks;
    recurrence_table* table = nullptr;  // the counter's
    // With --per-record, the counter's table holds one record at a time; the genome's table,
    // the sum of the records, is kept only for outputs that show the whole genome.
    bool keep_genome = false;
    recurrence_table genome_table;
    std::vector<std::uint64_t> record_totals;
    record_walk walk;
    bool windows = false;
    std::int64_t window_length = 0;
    std::int64_t window_step = 0;
    window_scanner scanner;
    array_merger arrays;
    window_period_state window_periods;
    counting_observer observer;
};

// Whether the options ask for anything along the genome.
bool along_needed(const batch_options& options);

// Whether the run keeps a second table, the genome's, beside the record's (for memory checks).
bool along_keeps_genome_table(const batch_options& options);

// Prepares `along` for a run counting into `table` and writes the tables' header lines; the
// counter then reports to along.observer.
void batch_along_start(batch_along& along, const batch_options& options, recurrence_table& table,
                       const along_sinks& sinks);

// Ends the last record once the genome has been counted. With a kept genome table, `table`
// then receives it (swapped in).
void batch_along_finish(batch_along& along);

}  // namespace keydist
