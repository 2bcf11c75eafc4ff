#include "batch/batch_along.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "report/record_tables.h"
#include "report/window_tables.h"
#include "windows/record_counts.h"
#include "windows/window_periods.h"

namespace keydist {

namespace {

// Jobs in flight between the counter and the thread of the windows, the codes a job is handed
// over with (a job holds less than twice that: 2 MB of copies in all, whatever the counter's
// blocks), and the pieces (records' ends) a job is handed over with at most.
constexpr std::size_t window_jobs_in_flight = 4;
constexpr std::size_t window_job_codes = std::size_t{256} << 10;
constexpr std::size_t window_job_pieces = 4096;
// Windows that may wait for their rows: with their spectra, 512 KB at D = 3999.
constexpr std::size_t windows_waiting_at_most = 16;

// The rows, arrays and map of a window whose periods are known.
void write_window(batch_along& along, const std::string& record, const window_spectrum& window,
                  const std::vector<called_period>& periods) {
    window_consumer& consumer = along.consumer;
    if (consumer.record != record) consumer.record = record;
    if (along.sinks.windows != nullptr)
        write_window_row(*along.sinks.windows, consumer.record, window, periods);
    if (along.sinks.bedgraph != nullptr) {
        write_period_bedgraph_row(*along.sinks.bedgraph, consumer.record, window,
                                  along.window_length, along.window_step, periods);
    }
    if (consumer.mapped) genome_map_add_window(consumer.map, consumer.record, window);
}

void write_record_end(batch_along& along, const std::string& record) {
    window_consumer& consumer = along.consumer;
    if (consumer.record != record) consumer.record = record;
    if (consumer.mapped) {
        if (!consumer.map_arrays.empty()) {
            for (const tandem_array& array : consumer.map_arrays.front())
                genome_map_add_array(consumer.map, array);
            consumer.map_arrays.pop_front();
        }
        genome_map_end_record(consumer.map);
    }
}

// The following run under consumer.lock where they touch the ring of waiting windows.

waiting_window& waiting_at(window_consumer& consumer, std::size_t i) {
    return consumer.waiting[(consumer.first_waiting + i) % consumer.waiting.size()];
}

// Takes on the oldest call nobody has taken, if any (under the lock).
waiting_window* take_call(window_consumer& consumer) {
    if (consumer.calls_waiting == 0) return nullptr;
    for (std::size_t i = 0; i < consumer.waiting_count; ++i) {
        waiting_window& entry = waiting_at(consumer, i);
        if (entry.state == waiting_window::call::waiting) {
            entry.state = waiting_window::call::running;
            --consumer.calls_waiting;
            return &entry;
        }
    }
    return nullptr;
}

// Makes a call taken with take_call, the lock held by `guard` released meanwhile.
void make_call(window_consumer& consumer, std::unique_lock<std::mutex>& guard,
               waiting_window& entry, window_period_state& state) {
    guard.unlock();
    entry.periods = call_screened_window_periods(state, entry.counts);
    guard.lock();
    entry.state = waiting_window::call::done;
    consumer.changed.notify_all();
}

bool first_ready(window_consumer& consumer) {
    if (consumer.waiting_count == 0) return false;
    const waiting_window::call state = waiting_at(consumer, 0).state;
    return state == waiting_window::call::none || state == waiting_window::call::done;
}

// Writes the rows of the oldest waiting windows as long as theirs are ready (thread of the
// windows, the lock held by `guard`, released while writing).
void write_ready(batch_along& along, std::unique_lock<std::mutex>& guard) {
    window_consumer& consumer = along.consumer;
    while (first_ready(consumer)) {
        waiting_window& entry = waiting_at(consumer, 0);
        guard.unlock();
        if (entry.record_end) {
            write_record_end(along, entry.record);
        } else {
            write_window(along, entry.record, entry.window, entry.periods);
        }
        guard.lock();
        consumer.first_waiting = (consumer.first_waiting + 1) % consumer.waiting.size();
        --consumer.waiting_count;
    }
}

// Queues a finished window (or, with none, the end of the record) behind the waiting ones
// (thread of the windows), first making room: rows written, calls made, or a wait for the
// counter's thread to finish the one it took.
void queue_window(batch_along& along, const window_spectrum* window, bool call) {
    window_consumer& consumer = along.consumer;
    std::unique_lock<std::mutex> guard(consumer.lock);
    while (true) {
        write_ready(along, guard);
        if (consumer.waiting_count < consumer.waiting.size()) break;
        if (waiting_window* const entry = take_call(consumer)) {
            make_call(consumer, guard, *entry, consumer.periods);
        } else {
            consumer.changed.wait(guard);
        }
    }
    waiting_window& entry = waiting_at(consumer, consumer.waiting_count);
    guard.unlock();
    entry.record_end = window == nullptr;
    if (entry.record != consumer.scanned) entry.record = consumer.scanned;
    entry.periods.clear();
    entry.state = call ? waiting_window::call::waiting : waiting_window::call::none;
    if (window != nullptr) {
        entry.window = *window;
        entry.window.counts = &entry.counts;
        if (call || consumer.mapped) {
            entry.counts.assign(window->counts->begin(), window->counts->end());
        }
    }
    guard.lock();
    ++consumer.waiting_count;
    consumer.calls_waiting += call;
    consumer.changed.notify_all();
}

// A window the scan has finished: its periods, rows, arrays and map, now or, with a full call
// while others wait, once its turn comes.
void on_window(void* context, const window_spectrum& window) {
    batch_along& along = *static_cast<batch_along*>(context);
    window_consumer& consumer = along.consumer;
    if (!consumer.threaded) {
        write_window(along, consumer.scanned, window,
                     call_window_periods(consumer.periods, window));
        return;
    }
    const bool call = window_needs_call(consumer.periods, window);
    {
        std::unique_lock<std::mutex> guard(consumer.lock);
        write_ready(along, guard);
        if (!call && consumer.waiting_count == 0) {
            guard.unlock();
            write_window(along, consumer.scanned, window, {});
            return;
        }
    }
    queue_window(along, &window, call);
}

void process_piece(batch_along& along, bool record_end, const std::string& record,
                   const base_code* codes, std::size_t size) {
    window_consumer& consumer = along.consumer;
    if (consumer.scanned != record) consumer.scanned = record;
    if (record_end) {
        if (consumer.calling_arrays) {
            tandem_array_caller_end_record(consumer.arrays);
            if (consumer.mapped) consumer.map_arrays.emplace_back();
        }
        if (!consumer.scanning) return;
        window_scanner_end_record(consumer.scanner);
        if (consumer.threaded) {
            queue_window(along, nullptr, false);
        } else {
            write_record_end(along, consumer.scanned);
        }
        return;
    }
    if (consumer.calling_arrays) tandem_array_caller_feed(consumer.arrays, codes, size);
    if (consumer.scanning) window_scanner_feed(consumer.scanner, codes, size);
}

void process_job(batch_along& along, const window_job& job) {
    for (std::size_t i = 0; i < job.piece_count; ++i) {
        const window_piece& piece = job.pieces[i];
        process_piece(along, piece.record_end, piece.record, job.codes.data() + piece.begin,
                      piece.size);
    }
}

// The thread of the windows: jobs first, then the calls waiting and the rows they hold up;
// at the end, everything left.
void consume_jobs(batch_along& along) {
    window_consumer& consumer = along.consumer;
    std::unique_lock<std::mutex> guard(consumer.lock);
    while (true) {
        consumer.changed.wait(guard, [&] {
            return consumer.done || !consumer.full.empty() || consumer.calls_waiting > 0 ||
                   first_ready(consumer);
        });
        if (!consumer.full.empty()) {
            window_job* const job = consumer.full.front();
            consumer.full.pop_front();
            guard.unlock();
            process_job(along, *job);
            guard.lock();
            consumer.empty.push_back(job);
            consumer.changed.notify_all();
        } else if (waiting_window* const entry = take_call(consumer)) {
            make_call(consumer, guard, *entry, consumer.periods);
        } else if (first_ready(consumer)) {
            write_ready(along, guard);
        } else if (consumer.waiting_count == 0) {
            return;  // done, and nothing waits
        } else {
            consumer.changed.wait(guard);  // done, the counter's thread finishing a call
        }
    }
}

// Hands the job being filled to the thread of the windows.
void hand_over_filled(window_consumer& consumer) {
    if (consumer.filling == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(consumer.lock);
        consumer.full.push_back(consumer.filling);
    }
    consumer.filling = nullptr;
    consumer.changed.notify_all();
}

// Passes codes (or a record's end) to the windows' work: at once without a thread of its own,
// else into the job being filled (the codes copied, as the counter's block is reused), handed
// over once it holds enough. While no job is free the counter's thread makes the waiting period
// calls instead of waiting.
void hand_job(batch_along& along, bool record_end, const base_code* codes, std::size_t size) {
    window_consumer& consumer = along.consumer;
    const std::string& record = record_walk_name(along.walk);
    if (!consumer.threaded) {
        process_piece(along, record_end, record, codes, size);
        return;
    }
    if (consumer.filling == nullptr) {
        std::unique_lock<std::mutex> guard(consumer.lock);
        while (consumer.empty.empty()) {
            if (waiting_window* const entry = take_call(consumer)) {
                make_call(consumer, guard, *entry, consumer.counter_periods);
            } else {
                consumer.changed.wait(guard);
            }
        }
        consumer.filling = consumer.empty.back();
        consumer.empty.pop_back();
        consumer.filling->piece_count = 0;
        consumer.filling->codes.clear();
    }
    window_job& job = *consumer.filling;
    if (job.piece_count == job.pieces.size()) job.pieces.emplace_back();
    window_piece& piece = job.pieces[job.piece_count++];
    piece.record_end = record_end;
    if (piece.record != record) piece.record = record;
    piece.begin = job.codes.size();
    piece.size = size;
    job.codes.insert(job.codes.end(), codes, codes + size);
    if (job.codes.size() >= window_job_codes || job.piece_count >= window_job_pieces)
        hand_over_filled(consumer);
}

// An array called (on the thread of the windows, in the record being scanned).
void on_array(void* context, const tandem_array& array) {
    batch_along& along = *static_cast<batch_along*>(context);
    window_consumer& consumer = along.consumer;
    if (along.sinks.arrays != nullptr)
        write_array_row(*along.sinks.arrays, consumer.scanned, array);
    if (consumer.mapped) genome_map_keep_array(consumer.map_arrays.back(), array);
}

// The current record has ended: its windows and arrays are finished and, with --per-record, its
// table is complete.
void end_record(batch_along& along) {
    if (along.windows) hand_job(along, true, nullptr, 0);
    if (along.options->per_record) {
        const std::string& record = record_walk_name(along.walk);
        record_analysis& analysis = along.analysis;
        // A short record's counts lie in the rows of its own key-strings: only those are read.
        const std::vector<key_index>* const rows = record_rows_of(along.rows, *along.table);
        sum_record_totals(*along.table, rows, along.record_totals);
        if (!along.keep_genome) {
            along.genome_totals.resize(along.record_totals.size(), 0);
            for (std::size_t d = 0; d < along.record_totals.size(); ++d)
                along.genome_totals[d] += along.record_totals[d];
            along.genome_positions += along.table->positions;
            along.genome_beyond_window += along.table->beyond_window;
        }
        if (analysis.expected || analysis.periods) {
            record_analysis_finish(analysis, *along.table, along.record_totals, rows);
        }
        const recurrence_baseline* const baseline =
            analysis.expected ? &analysis.baseline : nullptr;
        // A record holds no recurrence farther apart than its length allows.
        const std::size_t last_distance = record_last_distance(
            along.walk.length, along.table->key_length, along.table->window - 1);
        if (along.sinks.totals != nullptr) {
            write_record_totals_rows(*along.sinks.totals, record, along.record_totals, baseline,
                                     last_distance);
        }
        if (along.sinks.recurrences != nullptr) {
            write_record_recurrences_rows(*along.sinks.recurrences, record, *along.table, baseline,
                                          baseline != nullptr ? &analysis.cells : nullptr, rows,
                                          last_distance);
        }
        if (along.sinks.periods != nullptr) {
            write_record_periods_rows(*along.sinks.periods, record, analysis.found,
                                      along.table->key_length);
        }
        if (along.sinks.power != nullptr) {
            write_record_power_rows(*along.sinks.power, record, analysis.found,
                                    along.table->key_length);
        }
        if (along.keep_genome) recurrence_table_add_rows(along.genome_table, *along.table, rows);
        recurrence_table_clear_rows(*along.table, rows);
        record_rows_next(along.rows);
    }
}

void on_record_names(void* context, const std::vector<std::string>& names) {
    record_walk_names(static_cast<batch_along*>(context)->walk, names);
}

void on_record_start(void* context) {
    batch_along& along = *static_cast<batch_along*>(context);
    if (record_walk_header_ends_record(along.walk)) end_record(along);
    record_walk_header(along.walk);
}

void on_codes(void* context, const base_code* codes, std::size_t size) {
    batch_along& along = *static_cast<batch_along*>(context);
    record_walk_codes(along.walk, codes, size);
    if (along.options->per_record) record_rows_codes(along.rows, codes, size);
    record_analysis_codes(along.analysis, codes, size);
    if (!along.windows) return;
    for (std::size_t done = 0; done < size; done += window_job_codes)
        hand_job(along, false, codes + done, std::min(size - done, window_job_codes));
}

}  // namespace

bool along_needed(const batch_options& options) {
    return options.per_record || options.windows > 0 || options.arrays;
}

bool along_keeps_genome_table(const batch_options& options) {
    return options.per_record && (!options.report_path.empty() || !options.html_path.empty() ||
                                  !options.matrix_path.empty());
}

void batch_along_start(batch_along& along, const batch_options& options, int threads,
                       recurrence_table& table, const along_sinks& sinks) {
    along.options = &options;
    along.sinks = sinks;
    along.table = &table;
    along.keep_genome = along_keeps_genome_table(options);
    if (along.keep_genome) {
        recurrence_table_init(along.genome_table, table.key_length, table.window - 1);
    }
    along.windows = options.windows > 0 || options.arrays;
    if (along.windows) {
        window_consumer& consumer = along.consumer;
        consumer.scanning = options.windows > 0;
        if (consumer.scanning) {
            along.window_length = options.windows;
            along.window_step = options.step > 0 ? options.step : options.windows;
            window_scanner_start(consumer.scanner, table.key_length, table.window - 1,
                                 along.window_length, along.window_step);
            consumer.scanner.window_done = on_window;
            consumer.scanner.context = &along;
        }
        consumer.mapped = consumer.scanning && !options.html_path.empty();
        consumer.calling_arrays = sinks.arrays != nullptr || consumer.mapped;
        if (consumer.calling_arrays) {
            tandem_array_caller_start(consumer.arrays, table.window - 1);
            consumer.arrays.array_done = on_array;
            consumer.arrays.context = &along;
        }
        consumer.map_arrays.assign(1, {});  // the first record's
        if (consumer.mapped) {
            genome_map_start(consumer.map, table.key_length, table.window - 1, along.window_length,
                             along.window_step);
        }
        consumer.threaded = threads > 1;
        consumer.jobs.resize(consumer.threaded ? window_jobs_in_flight : 1);
        if (consumer.threaded) consumer.waiting.resize(windows_waiting_at_most);
        for (window_job& job : consumer.jobs) consumer.empty.push_back(&job);
        if (consumer.threaded) consumer.thread = std::thread(consume_jobs, std::ref(along));
    }
    if (options.per_record) {
        record_analysis& analysis = along.analysis;
        analysis.expected = !options.expected_model.empty();
        if (analysis.expected) {
            parse_markov_model(options.expected_model, analysis.model);
            parse_expectation_rate(options.expected_rate, analysis.rate);
        }
        analysis.significance = sinks.recurrences != nullptr;
        analysis.periods = options.periods;
        analysis.period_options.threads = threads;
        record_analysis_start(analysis, table.key_length, table.window - 1);
        record_rows_start(along.rows, table.key_length);
        if (sinks.totals != nullptr) write_record_totals_header(*sinks.totals, analysis.expected);
        if (sinks.recurrences != nullptr)
            write_record_recurrences_header(*sinks.recurrences, analysis.expected);
        if (sinks.periods != nullptr) write_record_periods_header(*sinks.periods);
        if (sinks.power != nullptr) write_record_power_header(*sinks.power);
    }
    if (sinks.windows != nullptr) write_windows_header(*sinks.windows);
    if (sinks.bedgraph != nullptr) {
        write_period_bedgraph_header(
            *sinks.bedgraph,
            "keydist periods, " + std::to_string(along.window_length) + " b windows");
    }
    if (sinks.arrays != nullptr) write_arrays_header(*sinks.arrays);

    along.observer = counting_observer{};
    along.observer.context = &along;
    along.observer.record_names = on_record_names;
    along.observer.record_start = on_record_start;
    along.observer.codes = on_codes;
    along.observer.complete_tables = options.per_record;
}

void batch_along_finish(batch_along& along, bool counted) {
    if (counted && along.walk.open) end_record(along);
    window_consumer& consumer = along.consumer;
    if (consumer.thread.joinable()) {
        hand_over_filled(consumer);
        {
            std::lock_guard<std::mutex> guard(consumer.lock);
            consumer.done = true;
        }
        consumer.changed.notify_all();
        consumer.thread.join();
    }
    if (consumer.mapped) genome_map_finish(consumer.map);
    if (counted && along.keep_genome) std::swap(*along.table, along.genome_table);
    if (counted && along.options->per_record && !along.keep_genome) {
        along.table->positions = along.genome_positions;
        along.table->beyond_window = along.genome_beyond_window;
        along.genome_totals.resize(static_cast<std::size_t>(along.table->window), 0);
    }
}

}  // namespace keydist
