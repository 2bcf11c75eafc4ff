#include "counting/chunked_counting.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "counting/chunk_cuts.h"
#include "counting/key_string_scan.h"
#include "sequence/base_decoding.h"
#include "sequence/decompression.h"
#include "sequence/file_input.h"

namespace keydist {

namespace {

// Smaller files are counted by the streaming pipeline: starting threads and replaying would
// cost more than they save.
constexpr std::int64_t smallest_chunked_file = std::int64_t{8} << 20;
// Bytes of text a thread reads at a time (small enough for ordinary pages, see large_memory.h).
constexpr std::size_t chunk_read_size = std::size_t{256} << 10;
// Chunks (threads) a run is cut into at most.
constexpr int largest_chunk_count = 2;
// Threads a run with an observer needs before it counts in chunks: two for the chunks and two
// for the observer's work.
constexpr int observer_chunk_threads = largest_chunk_count + 2;
// How often the calling thread reports progress, in bytes of its own chunk.
constexpr std::uint64_t progress_step = std::uint64_t{1} << 20;

struct chunk {
    std::int64_t begin = 0;  // file offset of its first byte, at a line (FASTQ: record) start
    std::int64_t end = 0;
    std::vector<base_code> replay;           // the last D + K - 1 bases before it (fewer first)
    std::vector<std::size_t> replay_breaks;  // offsets in `replay` at which a record begins
    recurrence_counter counter;
    std::vector<std::uint32_t> first_in_first_run;
    large_array<table_cell> own_cells;  // a private table where no buckets are used
    counting_tallies tallies;
    genome_stats stats;
    record_catalog catalog;    // the records of this chunk, when the reader keeps a catalogue
    nucleotide_sample sample;  // its sequence lines, when the reading refuses other text
    std::string error;         // a read error
    // FASTQ: how its scan ended, for checking the cut after it and explaining an error.
    std::string fastq_error;       // its text is not FASTQ (line numbers from the chunk's start)
    bool ends_record = false;      // its text ends at the end of a record
    std::uint64_t line_feeds = 0;  // lines it holds
    // FASTQ, before another chunk: its last D + K - 1 bases and the record starts among them
    // (offsets from its first base), to compare with the replay of the chunk after it.
    std::vector<base_code> tail;
    std::vector<std::uint64_t> tail_starts;
};

// The table all chunks count into, with one lock per region for the buckets applied to it, and
// the carries of each region's cells, kept under the same lock.
struct shared_cells {
    table_cell* cells = nullptr;
    std::size_t cell_count = 0;
    std::vector<std::mutex> locks;
    std::vector<cell_carries> carries;
};

increment_note* apply_under_lock(void* context, std::uint32_t region, increment_note* notes,
                                 std::uint32_t count) {
    shared_cells& shared = *static_cast<shared_cells*>(context);
    std::lock_guard<std::mutex> guard(shared.locks[region]);
    apply_increments(shared.cells, shared.cell_count, region, notes, count, shared.carries[region]);
    return notes;
}

// Feeds the codes of one piece, breaking at record starts when records are kept apart.
void count_piece(chunk& c, table_cell* cells, std::size_t cell_count, const base_code* codes,
                 std::size_t size, const std::vector<std::size_t>& starts, bool split_records) {
    std::size_t done = 0;
    if (split_records) {
        for (const std::size_t start : starts) {
            count_recurrences_into(c.counter, cells, cell_count, c.tallies, codes + done,
                                   start - done);
            counter_break(c.counter);
            done = start;
        }
    }
    count_recurrences_into(c.counter, cells, cell_count, c.tallies, codes + done, size - done);
}

// Keeps the last `length` codes of a chunk and the record starts among them, as a piece of
// `size` codes (record starts at `starts`) follows those counted before (c.stats.bases).
void keep_tail(chunk& c, const base_code* codes, std::size_t size,
               const std::vector<std::size_t>& starts, std::size_t length) {
    const std::uint64_t before = c.stats.bases;
    for (const std::size_t start : starts) {
        const std::uint64_t at = before + start;
        if (c.tail_starts.empty() || c.tail_starts.back() != at) c.tail_starts.push_back(at);
    }
    const std::size_t keep = std::min(size, length);
    c.tail.insert(c.tail.end(), codes + (size - keep), codes + size);
    if (c.tail.size() > length) {
        c.tail.erase(c.tail.begin(),
                     c.tail.begin() + static_cast<std::ptrdiff_t>(c.tail.size() - length));
    }
    const std::uint64_t total = before + size;
    const std::uint64_t first = total - c.tail.size();  // the tail's first base
    std::size_t gone = 0;
    while (gone < c.tail_starts.size() && c.tail_starts[gone] <= first) ++gone;
    c.tail_starts.erase(c.tail_starts.begin(),
                        c.tail_starts.begin() + static_cast<std::ptrdiff_t>(gone));
}

struct run_context {
    int fd = -1;
    std::string name;
    const counting_options* options = nullptr;
    const base_code* letters = nullptr;  // the reader's byte-to-code table
    bool fastq = false;                  // the text is read as FASTQ
    bool cataloguing = false;            // each chunk notes its records
    bool checking_nucleotides = false;   // each chunk samples its sequence lines
    const recurrence_table* table = nullptr;
    shared_cells* shared = nullptr;
    bool buckets = false;
    std::size_t replay_length = 0;  // D + K - 1
    std::int64_t first_byte = 0;    // where the first chunk begins
    std::int64_t last_byte = 0;     // where the last one ends
    std::atomic<bool> stop{false};  // the run has failed: chunks stop reading
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> bases{0};
    std::atomic<std::uint64_t> n_bases{0};
    std::atomic<std::uint64_t> records{0};
};

genome_stats run_progress(const run_context& run) {
    genome_stats now;
    now.bytes = run.bytes;
    now.bases = run.bases;
    now.n_bases = run.n_bases;
    now.records = run.records;
    return now;
}

void count_chunk(run_context& run, chunk& c, bool report_progress) {
    const bool split = run.options->split_records;
    // Replay what came before: the counter then stands where a single pass would, as far as
    // any recurrence counted in this chunk can tell.
    std::size_t done = 0;
    if (split) {
        for (const std::size_t start : c.replay_breaks) {
            counter_replay(c.counter, c.replay.data() + done, start - done);
            counter_break(c.counter);
            done = start;
        }
    }
    counter_replay(c.counter, c.replay.data() + done, c.replay.size() - done);

    table_cell* const cells = c.own_cells.empty() ? run.shared->cells : c.own_cells.data();
    // Until the chunk's first N or record break, note the key-strings met for the first time:
    // last occurrences before and after that stretch tell them apart.
    const bool later_chunk = c.begin != run.first_byte;
    bool tracking = later_chunk && c.counter.run_start == 0;
    std::vector<std::int64_t> seen_before;
    if (tracking) seen_before.assign(c.counter.last_seen.begin(), c.counter.last_seen.end());
    const auto note_first_met = [&]() {
        for (std::size_t key = 0; key < seen_before.size(); ++key) {
            if (seen_before[key] == never_seen_position &&
                c.counter.last_seen[key] != never_seen_position)
                c.first_in_first_run.push_back(static_cast<std::uint32_t>(key));
        }
        tracking = false;
    };
    // A FASTQ chunk before another keeps its last bases, to check the next one's replay.
    const bool keeping_tail = run.fastq && c.end != run.last_byte;

    // No larger than the chunk.
    const auto read_size = static_cast<std::size_t>(
        std::clamp<std::int64_t>(c.end - c.begin, 1, static_cast<std::int64_t>(chunk_read_size)));
    std::vector<unsigned char> text(read_size);
    std::vector<base_code> codes(read_size);
    std::vector<std::size_t> starts;
    chunk_scan scan = chunk_scan_start(run.fastq, run.letters);
    if (run.checking_nucleotides) {
        c.sample.whole_text = true;
        scan.fasta.sample = &c.sample;
        scan.fastq_state.sample = &c.sample;
    }
    std::uint64_t reported = 0;
    for (std::int64_t at = c.begin; at < c.end;) {
        if (run.stop) return;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(c.end - at, read_size));
        const long got = read_at(run.fd, text.data(), want, at);
        if (got != static_cast<long>(want)) {
            c.error = read_failure(run.name, got < 0 ? errno : EIO);
            return;
        }
        at += got;
        if (run.cataloguing) record_catalog_scan(c.catalog, text.data(), want, run.letters);
        starts.clear();
        const std::size_t size = chunk_scan_text(scan, text.data(), want, codes.data(), starts);
        std::size_t first = 0;
        if (tracking) {
            const void* n = std::memchr(codes.data(), code_n, size);
            std::size_t stop =
                n == nullptr
                    ? size
                    : static_cast<std::size_t>(static_cast<const base_code*>(n) - codes.data());
            if (split && !starts.empty()) stop = std::min(stop, starts.front());
            if (stop < size) {
                // Starts at `stop` or later belong to the rest of the piece.
                count_piece(c, cells, run.shared->cell_count, codes.data(), stop, {}, false);
                note_first_met();
                first = stop;
            }
        }
        if (first != 0) {
            for (std::size_t& start : starts) start -= first;
        }
        count_piece(c, cells, run.shared->cell_count, codes.data() + first, size - first, starts,
                    split);
        if (first != 0) {
            for (std::size_t& start : starts) start += first;
        }
        if (keeping_tail) keep_tail(c, codes.data(), size, starts, run.replay_length);
        const std::uint64_t n_bases = count_n_codes(codes.data(), size);
        c.stats.bytes += want;
        c.stats.bases += size;
        c.stats.n_bases += n_bases;
        const std::uint64_t records = chunk_scan_records(scan) - c.stats.records;
        c.stats.records = chunk_scan_records(scan);
        run.bytes += want;
        run.bases += size;
        run.n_bases += n_bases;
        run.records += records;
        if (report_progress && run.options->progress != nullptr &&
            c.stats.bytes - reported >= progress_step) {
            reported = c.stats.bytes;
            run.options->progress(run.options->progress_context, run_progress(run));
        }
        if (run.fastq && !scan.fastq_state.error.empty()) break;
    }
    if (run.fastq) {
        fastq_scan_state& state = scan.fastq_state;
        if (c.end == run.last_byte) (void)fastq_scan_finish(state);
        c.fastq_error = state.error;
        c.ends_record = state.error.empty() && state.at_line_start &&
                        state.at == fastq_scan_state::part::before_record;
        c.line_feeds = state.line_number - 1;
    }
    if (tracking) note_first_met();
    if (c.counter.deferred) increment_buckets_hand_over_rest(c.counter.buckets);
}

// Whether the chunk `after` began where a scan of the whole text would have begun a record,
// with the replay that scan gives: the chunk before ended a record there and its last bases
// are the replay. The cut of a FASTQ file is only a guess until this holds.
bool cut_confirmed(const chunk& before, const chunk& after) {
    if (!before.ends_record || before.tail != after.replay) return false;
    const std::uint64_t first = before.stats.bases - before.tail.size();
    if (before.tail_starts.size() != after.replay_breaks.size()) return false;
    for (std::size_t i = 0; i < before.tail_starts.size(); ++i) {
        if (before.tail_starts[i] - first != after.replay_breaks[i]) return false;
    }
    return true;
}

// Why the FASTQ text of chunk `i` is not FASTQ, its lines numbered in the whole text: the
// chunk is scanned again from its start, its first line numbered after the chunks before.
std::string fastq_refusal(const run_context& run, const std::vector<chunk>& chunks, std::size_t i) {
    chunk_scan scan = chunk_scan_start(true, run.letters);
    for (std::size_t j = 0; j < i; ++j) scan.fastq_state.line_number += chunks[j].line_feeds;
    std::vector<unsigned char> text(chunk_read_size);
    std::vector<base_code> codes(chunk_read_size);
    std::vector<std::size_t> starts;
    const chunk& c = chunks[i];
    for (std::int64_t at = c.begin; at < c.end && scan.fastq_state.error.empty();) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(c.end - at, chunk_read_size));
        if (read_at(run.fd, text.data(), want, at) != static_cast<long>(want)) break;
        at += static_cast<std::int64_t>(want);
        starts.clear();
        (void)chunk_scan_text(scan, text.data(), want, codes.data(), starts);
    }
    if (c.end == run.last_byte) (void)fastq_scan_finish(scan.fastq_state);
    const std::string& why =
        scan.fastq_state.error.empty() ? c.fastq_error : scan.fastq_state.error;
    return "genome file '" + run.name + "' is not valid FASTQ: " + why;
}

// Hands the reader's blocks to the observer, as the stream would while counting them, until
// the reader's end. Returns the reader's status: 0 at its end, -1 on error.
int feed_observer(genome_reader& reader, const counting_options& options, run_context& run) {
    const counting_observer& observer = *options.observer;
    int status;
    std::uint64_t reported = 0;
    while ((status = genome_reader_next(reader)) > 0) {
        if (!reader.record_names.empty() && observer.record_names != nullptr)
            observer.record_names(observer.context, reader.record_names);
        const base_code* const codes = reader.codes.data();
        std::size_t done = 0;
        for (const std::size_t start : reader.record_starts) {
            if (observer.codes != nullptr)
                observer.codes(observer.context, codes + done, start - done);
            if (observer.record_start != nullptr) observer.record_start(observer.context);
            done = start;
        }
        if (observer.codes != nullptr)
            observer.codes(observer.context, codes + done, reader.codes.size() - done);
        // Progress is the count's, which the reading runs ahead of.
        if (options.progress != nullptr && run.bytes - reported >= progress_step) {
            reported = run.bytes;
            options.progress(options.progress_context, run_progress(run));
        }
    }
    return status;
}

// Whether the first byte of the text other than a line end begins a FASTQ record: 1 yes, 0 no,
// -1 undecided (only line ends in the first bytes).
int starts_like_fastq(int fd, std::int64_t origin) {
    unsigned char text[4096];
    const long got = read_at(fd, text, sizeof text, origin);
    long first = 0;
    // The stream skips a byte-order mark before it looks.
    if (got >= static_cast<long>(sizeof utf8_byte_order_mark) &&
        std::memcmp(text, utf8_byte_order_mark, sizeof utf8_byte_order_mark) == 0) {
        first = sizeof utf8_byte_order_mark;
    }
    for (long i = first; i < got; ++i) {
        if (text[i] != '\n' && text[i] != '\r') return text[i] == '@' ? 1 : 0;
    }
    return got == static_cast<long>(sizeof text) ? -1 : 0;
}

// Where the genome's text begins in its file when it can be counted in chunks from there, or
// -1: a regular, plain file read no further than the first block the reader reads ahead (the
// chunks read it again). `fastq` tells how the text reads. A reading that refuses text that is
// not nucleotides has judged the first stretch in that block; each chunk judges its own
// stretches (FASTQ only once the reader has judged its first block: before, its refusal would
// have to be weighed against the text's faults in the order a stream meets them).
std::int64_t chunkable_origin(const genome_reader& reader, bool& fastq) {
    if (reader.fd < 0 || reader.origin < 0 || reader.compressed) return -1;
    if (reader.block_waiting) {
        if (reader.waiting_status < 0) return -1;
        fastq = reader.fastq;
    } else if (reader.started || reader.at_end || reader.stats.bytes != 0) {
        return -1;
    } else if (reader.options.recognise_fastq) {
        const int like = starts_like_fastq(reader.fd, reader.origin);
        if (like < 0) return -1;
        fastq = like > 0;
        if (fastq && reader.options.refuse_non_nucleotides) return -1;
    } else {
        fastq = false;
    }
    struct stat info {};
    if (::fstat(reader.fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return reader.origin;
}

// Sets the catalogue from the chunks' own, each chunk's records after the bases before it.
void merge_catalogs(record_catalog& catalog, const std::vector<chunk>& chunks) {
    const std::size_t limit = catalog.limit;
    catalog = record_catalog();
    catalog.limit = limit;
    std::uint64_t bases_before = 0;
    for (const chunk& c : chunks) {
        for (const catalogued_record& record : c.catalog.records) {
            if (catalog.records.size() < limit) {
                catalog.records.push_back({record.name, record.start + bases_before, 0});
            } else if (!catalog.truncated) {
                catalog.truncated = true;
                catalog.listed_end = record.start + bases_before;
            }
        }
        if (c.catalog.truncated && !catalog.truncated) {
            catalog.truncated = true;
            catalog.listed_end = c.catalog.listed_end + bases_before;
        }
        bases_before += c.stats.bases;
    }
    catalog.bases = bases_before;
}

// What the chunks of a run are cut from.
struct chunked_text {
    std::int64_t origin = 0;  // the text's first byte in the file
    std::int64_t start = 0;   // the first chunk's first byte (after a byte-order mark)
    std::int64_t end = 0;
    bool fastq = false;
};

// Counts `chunks` (cut, their replays found) into `table`, feeding the observer of `options`
// from the reader unless `observer_fed`. Returns as count_genome_in_chunks_at.
int count_chunks(genome_reader& reader, recurrence_table& table, const counting_options& options,
                 const chunked_text& text, std::vector<chunk>& chunks, bool observer_fed,
                 std::string& error);

// When a FASTQ cut turns out not to be a record start: the table as it was given (the caller's
// fresh one), then the file counted again in one chunk when the reader has been read to its end
// for the observer, or left to the stream (0) when it has not.
int count_again_whole(genome_reader& reader, recurrence_table& table,
                      const counting_options& options, const chunked_text& text, bool observer,
                      std::string& error) {
    recurrence_table_init(table, table.key_length, table.window - 1);
    if (!observer) return 0;
    std::vector<chunk> whole(1);
    whole[0].begin = text.start;
    whole[0].end = text.end;
    return count_chunks(reader, table, options, text, whole, true, error);
}

int count_chunks(genome_reader& reader, recurrence_table& table, const counting_options& options,
                 const chunked_text& text, std::vector<chunk>& chunks, bool observer_fed,
                 std::string& error) {
    const std::size_t count = chunks.size();
    // With an observer the reader reads the genome again beside the chunks, in order, and
    // hands its blocks to the observer: it keeps the statistics, the catalogue and the checks
    // of the text as a stream does, and the chunks only count.
    const bool observer = options.observer != nullptr;
    const bool feeding = observer && !observer_fed;

    // Every chunk counts through buckets applied under region locks when the table is large;
    // a small table is counted directly, each later chunk into a private copy added at the end.
    shared_cells shared;
    shared.cells = table.cells.data();
    shared.cell_count = table.cells.size();
    run_context run;
    run.fd = reader.fd;
    run.name = reader.name;
    run.options = &options;
    run.letters = reader.options.letters;
    run.fastq = text.fastq;
    run.cataloguing = !observer && reader.catalog != nullptr && !text.fastq;
    run.checking_nucleotides = !observer && reader.options.refuse_non_nucleotides;
    run.table = &table;
    run.shared = &shared;
    run.replay_length =
        static_cast<std::size_t>(table.window - 1) + static_cast<std::size_t>(table.key_length) - 1;
    run.first_byte = text.start;
    run.last_byte = text.end;
    run.buckets = increment_buckets_pay(static_cast<std::uint64_t>(table.key_count),
                                        static_cast<std::uint64_t>(table.window));
    for (std::size_t i = 0; i < count; ++i) {
        chunk& c = chunks[i];
        counter_start(c.counter, table);
        if (reader.catalog != nullptr) c.catalog.limit = reader.catalog->limit;
        // Allocated here, not in the threads: a refusal then reaches the caller.
        if (run.buckets) {
            counter_defer_counts(c.counter, table);
            c.counter.buckets.hand_over = apply_under_lock;
            c.counter.buckets.hand_over_context = &shared;
        } else if (i > 0) {
            c.own_cells = large_array<table_cell>(shared.cell_count);
        }
    }
    if (run.buckets) {
        std::vector<std::mutex> locks(chunks[0].counter.buckets.cursor.size());
        shared.locks.swap(locks);
        shared.carries.resize(shared.locks.size());
    }
    std::vector<std::thread> threads;
    for (std::size_t i = feeding ? 0 : 1; i < count; ++i) {
        threads.emplace_back(count_chunk, std::ref(run), std::ref(chunks[i]), false);
    }
    int fed = 0;
    if (feeding) {
        fed = feed_observer(reader, options, run);
        if (fed < 0) run.stop = true;
    } else {
        count_chunk(run, chunks[0], !observer);
    }
    for (std::thread& thread : threads) thread.join();
    if (fed < 0) {
        error = reader.error;
        return -1;
    }

    // A file cut short, grown or overwritten while the chunks were read is no genome to count
    // (a chunk that found it shorter failed to read: the change is the better reason).
    if (!genome_reader_unchanged(reader)) {
        error = reader.error;
        return -1;
    }
    for (const chunk& c : chunks) {
        if (!c.error.empty()) {
            error = c.error;
            return -1;
        }
    }
    // The faults of a FASTQ text in the order the stream meets them, each cut confirmed before
    // the chunk after it is believed.
    for (std::size_t i = 0; i < count && text.fastq; ++i) {
        if (i > 0 && !cut_confirmed(chunks[i - 1], chunks[i])) {
            return count_again_whole(reader, table, options, text, observer, error);
        }
        if (!chunks[i].fastq_error.empty()) {
            // With an observer the reader has read the text to its end: it would have said so.
            error = fastq_refusal(run, chunks, i);
            return -1;
        }
    }
    // Every stretch of every chunk must pass as nucleotides, as each does in a single pass.
    std::uint64_t sampled_before = 0;
    for (chunk& c : chunks) {
        if (!run.checking_nucleotides) break;
        const std::string refusal = nucleotide_piece_finish(c.sample, sampled_before);
        if (!refusal.empty()) {
            error = "genome file '" + reader.name + "' " + refusal;
            return -1;
        }
        sampled_before += c.sample.sampled;
    }
    for (const chunk& c : chunks) {
        if (!c.own_cells.empty()) {
            add_cells(table.cells.data(), c.own_cells.data(), table.cells.size(), table.carries);
        }
        carries_merge(table.carries, c.tallies.carries);
    }
    for (const cell_carries& carries : shared.carries) carries_merge(table.carries, carries);

    // Settle the tallies: a key-string a later chunk met first, while its stretch was still
    // the one open when its replay began, occurred earlier in that stretch exactly when the
    // state after the chunks before says so; that earlier occurrence lies beyond the window.
    std::vector<std::int64_t> last_seen(chunks[0].counter.last_seen.begin(),
                                        chunks[0].counter.last_seen.end());
    std::int64_t run_start = chunks[0].counter.run_start;
    std::uint64_t bases_before = chunks[0].stats.bases;
    table.positions += chunks[0].tallies.positions;
    table.beyond_window += chunks[0].tallies.beyond_window;
    genome_stats total = chunks[0].stats;
    for (std::size_t i = 1; i < count; ++i) {
        const chunk& c = chunks[i];
        const std::int64_t replay_start =
            static_cast<std::int64_t>(bases_before) - static_cast<std::int64_t>(c.replay.size());
        for (const std::uint32_t key : c.first_in_first_run) {
            table.beyond_window += last_seen[key] >= run_start;
        }
        for (std::size_t key = 0; key < last_seen.size(); ++key) {
            const std::int64_t seen = c.counter.last_seen[key];
            if (seen != never_seen_position) last_seen[key] = seen + replay_start;
        }
        if (c.counter.run_start != 0) run_start = c.counter.run_start + replay_start;
        bases_before += c.stats.bases;
        table.positions += c.tallies.positions;
        table.beyond_window += c.tallies.beyond_window;
        total.bytes += c.stats.bytes;
        total.bases += c.stats.bases;
        total.n_bases += c.stats.n_bases;
        total.records += c.stats.records;
    }
    // The reader has read the genome for the observer and holds what it found.
    if (observer) return 1;
    total.bytes += static_cast<std::uint64_t>(text.start - text.origin);  // a byte-order mark
    // The reads of a FASTQ file are not catalogued.
    if (reader.catalog != nullptr && !text.fastq) merge_catalogs(*reader.catalog, chunks);
    // The block read ahead, if any, has been counted with the first chunk.
    reader.stats = total;
    reader.at_end = true;
    reader.block_waiting = false;
    reader.codes.clear();
    reader.record_starts.clear();
    reader.record_names.clear();
    if (options.progress != nullptr) options.progress(options.progress_context, total);
    return 1;
}

}  // namespace

int count_genome_in_chunks(genome_reader& reader, recurrence_table& table,
                           const counting_options& options, std::string& error) {
    if (options.threads < 2) return 0;
    // The work along the genome (windows, arrays, the map) costs ten times the count or more
    // and keeps two threads busy, the calling thread and the windows' own: chunks gain only
    // with cores beyond those two. On two cores their threads and the second reading take CPU
    // from that work, and the stream, whose counter shares the calling thread with it, is the
    // faster (100 Mb, --windows 10000, -t 2: 4.0 s of CPU against 4.2 s).
    if (options.observer != nullptr && options.threads < observer_chunk_threads) return 0;
    bool fastq = false;
    const std::int64_t origin = chunkable_origin(reader, fastq);
    if (origin < 0) return 0;
    struct stat info {};
    if (::fstat(reader.fd, &info) != 0) return 0;
    const std::int64_t size = static_cast<std::int64_t>(info.st_size) - origin;
    if (size < smallest_chunked_file) return 0;
    // Each chunk keeps its own buckets (16 MB at K = 6) or a private table: two chunks keep a
    // K = 6 run under 100 MB, so more threads than two still count in two chunks.
    const int count = std::min(options.threads, largest_chunk_count);
    std::vector<std::int64_t> cuts;
    for (int i = 1; i < count; ++i) cuts.push_back(size * i / count);
    return count_genome_in_chunks_at(reader, table, options, cuts, error);
}

int count_genome_in_chunks_at(genome_reader& reader, recurrence_table& table,
                              const counting_options& options,
                              const std::vector<std::int64_t>& cuts, std::string& error) {
    if (table.sparse) return 0;
    // With --per-record tables the observer reads the table at every record end: it must be
    // complete there, and a chunk counting later records cannot wait for that without holding
    // a table per record.
    if (options.observer != nullptr && options.observer->complete_tables) return 0;
    chunked_text text;
    text.origin = chunkable_origin(reader, text.fastq);
    if (text.origin < 0) return 0;
    struct stat info {};
    if (::fstat(reader.fd, &info) != 0) return 0;
    text.start = text.origin;
    if (static_cast<std::int64_t>(info.st_size) - text.start < 2) return 0;
    // Only plain text is read in chunks: any compressed format (or the cut-short start of one)
    // is left to the stream, which recognises it. A byte-order mark is skipped as the stream
    // skips it.
    unsigned char head[compression_magic_size] = {};
    const long have = read_at(reader.fd, head, sizeof head, text.start);
    if (have < 0) return 0;
    const std::size_t head_size = static_cast<std::size_t>(have);
    if (compression_of(head, head_size) != compression::none ||
        (head_size < sizeof head && is_cut_short_magic(head, head_size))) {
        return 0;
    }
    if (head_size >= sizeof utf8_byte_order_mark &&
        std::memcmp(head, utf8_byte_order_mark, sizeof utf8_byte_order_mark) == 0) {
        text.start += static_cast<std::int64_t>(sizeof utf8_byte_order_mark);
    }
    const std::int64_t size = static_cast<std::int64_t>(info.st_size) - text.start;
    if (size < 2) return 0;

    // Cut the file into chunks at line starts (FASTQ: record starts).
    text.end = text.start + size;
    const std::size_t count = cuts.size() + 1;
    std::vector<chunk> chunks(count);
    chunks[0].begin = text.start;
    for (std::size_t i = 1; i < count; ++i) {
        const std::int64_t cut = chunk_start_after(
            reader.fd, text.fastq,
            text.start + std::min(std::max<std::int64_t>(cuts[i - 1], 0), size), text.end);
        if (cut < 0) return 0;
        chunks[i].begin = std::max(cut, chunks[i - 1].begin);
        chunks[i - 1].end = chunks[i].begin;
    }
    chunks[count - 1].end = text.end;
    const std::size_t replay_length =
        static_cast<std::size_t>(table.window - 1) + static_cast<std::size_t>(table.key_length) - 1;
    for (std::size_t i = 1; i < count; ++i) {
        chunk& c = chunks[i];
        if (c.begin == chunks[i - 1].begin || c.begin == text.end) return 0;
        const int found =
            find_chunk_replay(reader.fd, text.fastq, reader.options.letters, c.begin,
                              chunks[i - 1].begin, replay_length, c.replay, c.replay_breaks);
        if (found <= 0) return 0;  // a read error shows again when the stream reads it
    }
    return count_chunks(reader, table, options, text, chunks, false, error);
}

}  // namespace keydist
