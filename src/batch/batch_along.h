// What keydist-batch does along the genome while it counts: the tables of every record
// (--per-record) and the windows (--windows), written as records and windows finish.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_options.h"
#include "counting/genome_counting.h"
#include "report/report_sink.h"
#include "windows/genome_map.h"
#include "windows/record_analysis.h"
#include "windows/record_counts.h"
#include "windows/record_walk.h"
#include "windows/tandem_arrays.h"
#include "windows/window_periods.h"
#include "windows/window_spectra.h"

namespace keydist {

// Where the rows go; a null sink is not written.
struct along_sinks {
    report_sink* totals = nullptr;       // with --per-record
    report_sink* recurrences = nullptr;  // with --per-record
    report_sink* periods = nullptr;      // with --per-record --periods
    report_sink* power = nullptr;        // with --per-record --periods
    report_sink* windows = nullptr;
    report_sink* bedgraph = nullptr;
    report_sink* arrays = nullptr;
};

// Codes of a record, or the end of a record, for the windows' work: the scan, the period calls
// and the rows.
struct window_piece {
    bool record_end = false;
    std::string record;     // name of the record the codes belong to
    std::size_t begin = 0;  // where the codes begin in the job's `codes`
    std::size_t size = 0;
};

// Pieces handed to the thread of the windows together, so that a genome of many short records
// (reads, contigs) costs a hand-over per few hundred kilobases, not one per record.
struct window_job {
    std::vector<window_piece> pieces;  // the first `piece_count` are this job's (names reused)
    std::size_t piece_count = 0;
    std::vector<base_code> codes;  // copies of the pieces' codes
};

// A finished window (or the end of a record) whose rows wait, in a threaded run, until the
// windows before it have theirs and its own period call is done.
struct waiting_window {
    enum class call { none, waiting, running, done };
    bool record_end = false;
    std::string record;
    window_spectrum window;              // its counts are `counts`
    std::vector<std::uint64_t> counts;   // when it is called or mapped
    call state = call::none;             // none: no full call (not screened in), rows ready
    std::vector<called_period> periods;  // once called
};

// What happens along the windows: the scan, period calls, rows, arrays. With more than one
// thread it runs on a thread of its own, a few blocks behind the counter, so that the counter
// does not wait for it. There the full period calls of the windows that pass the screen wait
// in a ring, and the counter's thread takes them on whenever it would otherwise wait for the
// thread of the windows: the two share the work. Rows are written in window order by the
// thread of the windows.
struct window_consumer {
    bool scanning = false;  // windows: the scan, their periods and rows
    window_scanner scanner;
    window_period_state periods;
    bool calling_arrays = false;  // tandem arrays
    tandem_array_caller arrays;
    bool mapped = false;  // with --html: the genome map
    genome_map map;
    // With the map, the arrays of the records whose windows are still to be mapped, oldest
    // first (the arrays of a record are called before its last windows have their rows).
    std::deque<std::vector<tandem_array>> map_arrays;
    std::string scanned;  // name of the record being scanned
    std::string record;   // name of the record whose rows are being written
    // The hand-over between the threads: jobs to do and emptied jobs to refill.
    bool threaded = false;
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<window_job*> full;
    std::vector<window_job*> empty;
    std::vector<window_job> jobs;
    window_job* filling = nullptr;  // the counter's thread's job being filled, if any
    bool done = false;
    // Windows waiting for their rows, oldest first: waiting[(first + i) % size], i < count.
    std::vector<waiting_window> waiting;
    std::size_t first_waiting = 0;
    std::size_t waiting_count = 0;
    std::size_t calls_waiting = 0;        // of them, with a call that nobody has taken
    window_period_state counter_periods;  // the counter's thread's own buffers for calls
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
    // Without the genome's table, its totals and tallies, summed over the records, for the run
    // summary and MultiQC.
    std::vector<std::uint64_t> genome_totals;
    std::uint64_t genome_positions = 0;
    std::uint64_t genome_beyond_window = 0;
    record_analysis analysis;  // with --per-record and --expected or --periods
    record_walk walk;
    record_rows rows;      // with --per-record: the rows the current record can hold counts in
    bool windows = false;  // the consumer of the windows (windows or arrays) runs
    std::int64_t window_length = 0;
    std::int64_t window_step = 0;
    window_consumer consumer;
    counting_observer observer;
};

// Whether the options ask for anything along the genome.
bool along_needed(const batch_options& options);

// Whether the run keeps a second table, the genome's, beside the record's (for memory checks).
bool along_keeps_genome_table(const batch_options& options);

// Prepares `along` for a run counting into `table` with `threads` threads and writes the
// tables' header lines; the counter then reports to along.observer.
void batch_along_start(batch_along& along, const batch_options& options, int threads,
                       recurrence_table& table, const along_sinks& sinks);

// Ends the last record once the genome has been counted and waits for every window's rows.
// With a kept genome table, `table` then receives it (swapped in); with --per-record and no
// kept table, `table` receives the genome's tallies (its cells stay empty) and genome_totals
// holds the genome's totals. Also after a failed count: the thread of the windows is always
// ended.
void batch_along_finish(batch_along& along, bool counted);

}  // namespace keydist
