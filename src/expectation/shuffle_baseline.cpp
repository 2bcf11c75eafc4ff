/*
 * Builds the empirical baseline by shuffling, counting and adding up copies of the genome. Each
 * thread takes copy numbers from a shared copy_queue, streams the genome through a shuffle_stream
 * into a table of its own, then adds that table into the shared baseline under the queue's lock.
 * Two callbacks link the shuffler to the counter through a copy_counting context. Counting itself
 * runs without the lock, so threads wait for each other only when taking a number or adding a
 * result.
 */
#include "expectation/shuffle_baseline.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "counting/all_pairs_counter.h"
#include "expectation/shuffled_genome.h"

namespace keydist {

namespace {

// A copy is counted the way the genome was: nearest recurrences, or every pair.
struct copy_counting {
    // All three point at objects owned by count_one_copy or its caller and are valid while that
    // copy is being counted.
    recurrence_counter* counter;
    all_pairs_counter* pairs;  // set when every pair is counted
    recurrence_table* table;
};

// Receives shuffled codes in order, in pieces of varying size. The counters carry their state from
// call to call, so where the pieces are cut is not meant to matter.
void count_shuffled_codes(void* context, const base_code* codes, std::size_t size) {
    copy_counting& counting = *static_cast<copy_counting*>(context);
    if (counting.pairs != nullptr) {
        count_all_pairs(*counting.pairs, *counting.table, codes, size);
    } else {
        count_recurrences(*counting.counter, *counting.table, codes, size);
    }
}

// Runs between two records when they are counted apart. It has to reach the same counter that
// receives the codes, hence the same choice on `pairs`.
void break_shuffled_record(void* context) {
    copy_counting& counting = *static_cast<copy_counting*>(context);
    if (counting.pairs != nullptr) {
        all_pairs_break(*counting.pairs);
    } else {
        counter_break(*counting.counter);
    }
}

// Counts one shuffled copy into `table`.
bool count_one_copy(const std::string& genome_path, const shuffle_options& options, int copy,
                    recurrence_table& table, std::string& error) {
    genome_reader reader;
    if (!genome_reader_open(reader, genome_path)) {
        error = reader.error;
        return false;
    }
    reader.options = options.reading;
    recurrence_counter counter;
    all_pairs_counter pairs;
    counter_start(counter, table);
    if (options.all_pairs) {
        all_pairs_start(pairs, table);
    } else {
        counter_defer_counts(counter, table);
    }
    copy_counting counting{&counter, options.all_pairs ? &pairs : nullptr, &table};
    shuffled_output output;
    output.codes = count_shuffled_codes;
    output.record_break = break_shuffled_record;
    output.context = &counting;
    shuffle_stream stream;
    // The seed depends on the run's seed and the copy number, not on the thread, so a copy comes
    // out the same whichever thread takes it.
    shuffle_stream_start(stream, options.preserve, static_cast<std::size_t>(options.window),
                         options.split_records, shuffle_copy_seed(options.seed, copy));
    int status;
    // A positive status brings a block, 0 ends the genome and a negative one is a read error,
    // checked after the loop.
    while ((status = genome_reader_next(reader)) > 0) {
        shuffle_stream_block(stream, reader.codes.data(), reader.codes.size(), reader.record_starts,
                             output);
    }
    // The order matters: this hands on the last window and any codes still held, which the counter
    // must receive before counter_finish.
    shuffle_stream_finish(stream, output);
    counter_finish(counter, table);
    if (status < 0 || !genome_reader_close(reader)) {
        error = reader.error;
        return false;
    }
    return true;
}

}  // namespace

std::uint64_t shuffle_baseline_bytes(int key_length, std::int32_t max_distance, int threads) {
    const std::uint64_t cells = static_cast<std::uint64_t>(key_count_for(key_length)) *
                                (static_cast<std::uint64_t>(max_distance) + 1);
    // One table per thread, at least one, plus 8 + 2 = 10 bytes per cell for the sum and the
    // tally. The + 1 above is the column for distance 0.
    return recurrence_table_bytes(key_length, max_distance) *
               static_cast<std::uint64_t>(threads < 1 ? 1 : threads) +
           cells * (sizeof(std::uint64_t) + sizeof(std::uint16_t));
}

std::uint64_t shuffle_copy_seed(std::uint64_t seed, int copy) {
    // Unsigned arithmetic wraps modulo 2^64, so any seed is accepted. The copy's multiplier is
    // odd, which gives the copies of one run different seeds. Changing a constant changes every
    // shuffled result.
    return seed * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(copy) * 0xD1B54A32D192ED03ULL +
           0x632BE59BD9B4E019ULL;
}

namespace {

// What the threads counting copies share: the next copy to take, the baseline they add into.
struct copy_queue {
    const std::string* genome_path = nullptr;
    const recurrence_table* observed = nullptr;
    const shuffle_options* options = nullptr;
    shuffle_baseline* baseline = nullptr;
    // Guards the counters, the error state and the contents of the baseline. The path, the
    // observed table and the options are only read and need no lock.
    std::mutex lock;
    int next = 0;
    int done = 0;
    bool failed = false;
    std::string error;
};

// Adds one counted copy into the baseline (under the queue's lock).
void add_copy(const recurrence_table& table, int copy, copy_queue& queue) {
    shuffle_baseline& baseline = *queue.baseline;
    const recurrence_table& observed = *queue.observed;
    // Runs on across rows, giving the same row-after-row cell order that baseline_expected_row and
    // baseline_row_of index by key * window.
    std::size_t i = 0;
    const std::size_t window = static_cast<std::size_t>(observed.window);
    std::vector<std::uint64_t> counts(window);
    std::vector<std::uint64_t> observed_counts(window);
    for (key_index row = 0; row < observed.key_count; ++row) {
        recurrence_row(table, row, counts.data());
        recurrence_row(observed, row, observed_counts.data());
        for (std::size_t d = 0; d < window; ++d, ++i) {
            baseline.sums[i] += counts[d];
            // The comparison adds 1 or 0; ties count, as an upper tail requires. The tally has 16
            // bits, so the number of copies must stay below 65536, which max_shuffle_copies does.
            baseline.at_least[i] = static_cast<std::uint16_t>(baseline.at_least[i] +
                                                              (counts[d] >= observed_counts[d]));
        }
    }
    // Stored by copy number, so the order in which threads finish leaves no trace.
    sum_distance_totals(table, baseline.copy_totals[static_cast<std::size_t>(copy)]);
}

void count_copies(copy_queue& queue) {
    recurrence_table table;
    const shuffle_options& options = *queue.options;
    while (true) {
        int copy;
        {
            std::lock_guard<std::mutex> guard(queue.lock);
            // A failure on one thread stops the others from taking more copies; those already
            // under way are still counted to their end.
            if (queue.failed || queue.next >= options.copies) return;
            copy = queue.next++;
        }
        // The table's window includes distance 0, so the greatest distance is one less. The same
        // table object is set up anew for each copy.
        recurrence_table_init(table, queue.observed->key_length, queue.observed->window - 1);
        std::string error;
        const bool counted = count_one_copy(*queue.genome_path, options, copy, table, error);
        // Held through the adding and the progress call, so callbacks come one at a time with a
        // number that rises by 1.
        std::lock_guard<std::mutex> guard(queue.lock);
        if (!counted) {
            // Keeps the first error; later ones do not replace it.
            if (!queue.failed) queue.error = error;
            queue.failed = true;
            return;
        }
        add_copy(table, copy, queue);
        ++queue.done;
        if (options.progress != nullptr) options.progress(options.progress_context, queue.done);
    }
}

}  // namespace

bool count_shuffled_copies(const std::string& genome_path, const recurrence_table& observed,
                           const shuffle_options& options, shuffle_baseline& baseline,
                           std::string& error) {
    baseline.copies = options.copies;
    baseline.window = observed.window;
    const std::size_t cells =
        static_cast<std::size_t>(observed.key_count) * static_cast<std::size_t>(observed.window);
    // Zeroed here, so a baseline used before starts afresh. After a failure the sums cover only
    // some copies while baseline.copies already holds the full number, so they must not be used.
    baseline.sums.assign(cells, 0);
    baseline.at_least.assign(cells, 0);
    baseline.copy_totals.assign(static_cast<std::size_t>(options.copies), {});
    copy_queue queue;
    queue.genome_path = &genome_path;
    queue.observed = &observed;
    queue.options = &options;
    queue.baseline = &baseline;
    // Sums and tallies add up the same in any order, so the threads change nothing but time.
    const int helpers = std::min(options.threads, options.copies) - 1;
    std::vector<std::thread> threads;
    for (int t = 0; t < helpers; ++t) threads.emplace_back(count_copies, std::ref(queue));
    count_copies(queue);
    for (std::thread& thread : threads) thread.join();
    // All helpers have joined, so the queue can be read without its lock.
    error = queue.error;
    return !queue.failed;
}

}  // namespace keydist
