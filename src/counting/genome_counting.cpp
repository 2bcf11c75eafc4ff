#include "counting/genome_counting.h"

#include "counting/chunked_counting.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace keydist {

namespace {

// Blocks in flight between the reader thread and the counter: one being counted, one being
// read, one ready; each is a huge page (see large_memory.h), and memory does not grow with the
// genome.
constexpr std::size_t blocks_in_flight = 3;

// Genomes in plain files up to this size are counted into a sparse table when the caller
// allows it: below it, noting each recurrence and ranking the notes costs less than clearing,
// filling and ranking a table of tens of megabytes. A file that yields more (a compressed one)
// makes the table dense on the way.
constexpr std::int64_t sparse_genome_bytes = 6'000'000;
constexpr std::size_t sparse_note_limit = 6'000'000;

bool start_sparse(recurrence_counter& counter, recurrence_table& table, const genome_reader& reader,
                  const counting_options& options) {
    if (!options.sparse_allowed || options.observer != nullptr ||
        !increment_buckets_pay(static_cast<std::uint64_t>(table.key_count),
                               static_cast<std::uint64_t>(table.window))) {
        return false;
    }
    struct stat info {};
    if (::fstat(reader.fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > sparse_genome_bytes) {
        return false;
    }
    return counter_count_sparsely(counter, table, sparse_note_limit);
}

// What the counter does with one block.
void count_block(recurrence_counter& counter, recurrence_table& table, const base_code* codes,
                 std::size_t size, const std::vector<std::size_t>& record_starts,
                 const std::vector<std::string>& record_names, const counting_options& options) {
    const counting_observer* const observer = options.observer;
    if (observer != nullptr) {
        if (!record_names.empty() && observer->record_names != nullptr)
            observer->record_names(observer->context, record_names);
        std::size_t done = 0;
        for (const std::size_t start : record_starts) {
            count_recurrences(counter, table, codes + done, start - done);
            if (observer->codes != nullptr)
                observer->codes(observer->context, codes + done, start - done);
            if (options.split_records) counter_break(counter);
            if (observer->complete_tables) counter_finish(counter, table);
            if (observer->record_start != nullptr) observer->record_start(observer->context);
            done = start;
        }
        count_recurrences(counter, table, codes + done, size - done);
        if (observer->codes != nullptr)
            observer->codes(observer->context, codes + done, size - done);
        return;
    }
    std::size_t done = 0;
    if (options.split_records) {
        for (const std::size_t start : record_starts) {
            count_recurrences(counter, table, codes + done, start - done);
            counter_break(counter);
            done = start;
        }
    }
    count_recurrences(counter, table, codes + done, size - done);
}

// One block read ahead by the reader thread.
struct read_block {
    decltype(genome_reader::codes) codes;
    std::vector<std::size_t> record_starts;
    std::vector<std::string> record_names;
    genome_stats stats;  // the reader's statistics after this block
    int status = 0;      // of genome_reader_next: 1 a block, 0 the end, -1 an error
    std::string error;
};

// The reader thread and the counter hand blocks to each other through two queues.
struct block_pipe {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<read_block*> full;
    std::deque<read_block*> empty;
};

void read_ahead(genome_reader& reader, block_pipe& pipe) {
    while (true) {
        read_block* block;
        {
            std::unique_lock<std::mutex> guard(pipe.lock);
            pipe.changed.wait(guard, [&] { return !pipe.empty.empty(); });
            block = pipe.empty.front();
            pipe.empty.pop_front();
        }
        // The reader fills its own vectors; swapping them with the block's keeps both sets of
        // buffers allocated once.
        block->status = genome_reader_next(reader);
        std::swap(block->codes, reader.codes);
        std::swap(block->record_starts, reader.record_starts);
        std::swap(block->record_names, reader.record_names);
        block->stats = reader.stats;
        if (block->status < 0) block->error = reader.error;
        {
            std::lock_guard<std::mutex> guard(pipe.lock);
            pipe.full.push_back(block);
        }
        pipe.changed.notify_all();
        if (block->status <= 0) return;
    }
}

// Full buffers of counts waiting for the applier thread, and the buffers it has emptied.
struct count_pipe {
    recurrence_table* table = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    struct full_buffer {
        std::uint32_t region;
        increment_note* notes;
        std::uint32_t count;
    };
    std::deque<full_buffer> full;
    std::vector<increment_note*> empty;
    std::vector<std::uint32_t> in_flight;  // per region: buffers handed over, not yet applied
    bool applying = false;
    bool done = false;             // no more buffers will come
    cell_carries applier_carries;  // of the buffers the applier thread applied
    cell_carries counter_carries;  // of those the counter applied itself
};

// The counter's hand-over hook. When the applier has fallen behind and no empty buffer is left,
// the counter applies the buffer itself rather than wait, as long as no other buffer of the
// same region is pending: regions are disjoint, so the two threads never add to the same cell
// at once, and the counter does not stall on a thread that the scheduler has put aside.
increment_note* hand_over_counts(void* context, std::uint32_t region, increment_note* notes,
                                 std::uint32_t count) {
    count_pipe& pipe = *static_cast<count_pipe*>(context);
    std::unique_lock<std::mutex> guard(pipe.lock);
    if (pipe.empty.empty() && pipe.in_flight[region] == 0) {
        guard.unlock();
        apply_increments(pipe.table->cells.data(), pipe.table->cells.size(), region, notes, count,
                         pipe.counter_carries);
        return notes;
    }
    pipe.full.push_back({region, notes, count});
    ++pipe.in_flight[region];
    pipe.changed.notify_all();
    pipe.changed.wait(guard, [&] { return !pipe.empty.empty(); });
    increment_note* const buffer = pipe.empty.back();
    pipe.empty.pop_back();
    return buffer;
}

void apply_handed_counts(count_pipe& pipe) {
    std::unique_lock<std::mutex> guard(pipe.lock);
    while (true) {
        pipe.changed.wait(guard, [&] { return pipe.done || !pipe.full.empty(); });
        if (pipe.full.empty()) return;
        const count_pipe::full_buffer buffer = pipe.full.front();
        pipe.full.pop_front();
        pipe.applying = true;
        guard.unlock();
        apply_increments(pipe.table->cells.data(), pipe.table->cells.size(), buffer.region,
                         buffer.notes, buffer.count, pipe.applier_carries);
        guard.lock();
        pipe.applying = false;
        --pipe.in_flight[buffer.region];
        pipe.empty.push_back(buffer.notes);
        pipe.changed.notify_all();
    }
}

// The counter's drain hook: waits until the applier thread has applied everything handed to it,
// and adds the carries of what was applied to the table.
void wait_for_applier(void* context) {
    count_pipe& pipe = *static_cast<count_pipe*>(context);
    std::unique_lock<std::mutex> guard(pipe.lock);
    pipe.changed.wait(guard, [&] { return pipe.full.empty() && !pipe.applying; });
    // The table is complete now: its carries too.
    carries_merge(pipe.table->carries, pipe.applier_carries);
    carries_merge(pipe.table->carries, pipe.counter_carries);
    pipe.applier_carries.clear();
    pipe.counter_carries.clear();
}

bool count_in_calling_thread(genome_reader& reader, recurrence_table& table,
                             const counting_options& options, std::string& error) {
    recurrence_counter counter;
    counter_start(counter, table);
    if (!start_sparse(counter, table, reader, options)) {
        counter_defer_counts(counter, table, 0, options.buckets);
    }
    int status;
    while ((status = genome_reader_next(reader)) > 0) {
        count_block(counter, table, reader.codes.data(), reader.codes.size(), reader.record_starts,
                    reader.record_names, options);
        if (options.progress != nullptr) options.progress(options.progress_context, reader.stats);
    }
    counter_finish(counter, table);
    if (status < 0) {
        error = reader.error;
        return false;
    }
    return true;
}

}  // namespace

int default_thread_count() {
#ifdef __linux__
    // The cores this process may run on (taskset, container limits), not all the machine has.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int cores = CPU_COUNT(&allowed);
        if (cores > 0) return cores;
    }
#endif
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores);
}

// With more than one thread the work is split in a pipeline: a reader thread turns the file into
// blocks of codes, the calling thread runs the counter, and for a large table an applier thread
// adds the counts that the counter holds back. Each stage sees the genome in order and every
// count is added exactly once, so the table is the same for any number of threads.
bool count_genome(genome_reader& reader, recurrence_table& table, const counting_options& options,
                  std::string& error) {
    if (options.threads <= 1) return count_in_calling_thread(reader, table, options, error);
    // A seekable file is counted in chunks, one per thread; anything else streams.
    const int chunked = count_genome_in_chunks(reader, table, options, error);
    if (chunked != 0) return chunked > 0;

    recurrence_counter counter;
    counter_start(counter, table);
    count_pipe counts;
    std::thread applier;
    if (!start_sparse(counter, table, reader, options) &&
        counter_defer_counts(counter, table, counting_spare_buffers, options.buckets)) {
        counts.table = &table;
        counts.empty = counter.buckets.spare;
        counts.in_flight.assign(counter.buckets.cursor.size(), 0);
        counter.buckets.hand_over = hand_over_counts;
        counter.buckets.drain = wait_for_applier;
        counter.buckets.hand_over_context = &counts;
        applier = std::thread(apply_handed_counts, std::ref(counts));
    }

    std::vector<read_block> blocks(blocks_in_flight);
    block_pipe pipe;
    for (read_block& block : blocks) pipe.empty.push_back(&block);
    std::thread read_thread(read_ahead, std::ref(reader), std::ref(pipe));

    int status = 1;
    while (status > 0) {
        read_block* block;
        {
            std::unique_lock<std::mutex> guard(pipe.lock);
            pipe.changed.wait(guard, [&] { return !pipe.full.empty(); });
            block = pipe.full.front();
            pipe.full.pop_front();
        }
        status = block->status;
        if (status > 0) {
            count_block(counter, table, block->codes.data(), block->codes.size(),
                        block->record_starts, block->record_names, options);
            if (options.progress != nullptr)
                options.progress(options.progress_context, block->stats);
        } else if (status < 0) {
            error = block->error;
        }
        {
            std::lock_guard<std::mutex> guard(pipe.lock);
            pipe.empty.push_back(block);
        }
        pipe.changed.notify_all();
    }
    read_thread.join();

    counter_finish(counter, table);
    if (applier.joinable()) {
        {
            std::lock_guard<std::mutex> guard(counts.lock);
            counts.done = true;
        }
        counts.changed.notify_all();
        applier.join();
    }
    return status == 0;
}

}  // namespace keydist
