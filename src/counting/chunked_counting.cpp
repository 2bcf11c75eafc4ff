#include "counting/chunked_counting.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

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
// The replay of a chunk reads back at most this far; beyond (headers of many megabytes) the
// run falls back to the streaming pipeline.
constexpr std::int64_t largest_replay_window = std::int64_t{64} << 20;
// Chunks (threads) a run is cut into at most.
constexpr int largest_chunk_count = 2;
// How often the calling thread reports progress, in bytes of its own chunk.
constexpr std::uint64_t progress_step = std::uint64_t{1} << 20;

struct chunk {
    std::int64_t begin = 0;  // file offset of its first byte, at a line start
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
    std::string error;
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

// pread until `size` bytes or the end of the file. Returns the bytes read, -1 on error.
long read_at(int fd, unsigned char* buffer, std::size_t size, std::int64_t offset) {
    std::size_t have = 0;
    while (have < size) {
        const ssize_t got = ::pread(fd, buffer + have, size - have,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(have)));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    return static_cast<long>(have);
}

// The first line start at or after `from` (after the line feed that ends the line `from` is
// in, unless `from` starts a line), or `end` if there is none before it. -1 on error.
std::int64_t line_start_after(int fd, std::int64_t from, std::int64_t end) {
    if (from == 0) return 0;
    // No larger than what is left to search (a small file costs no quarter megabyte).
    std::vector<unsigned char> buffer(static_cast<std::size_t>(
        std::clamp<std::int64_t>(end - from + 1, 1, static_cast<std::int64_t>(chunk_read_size))));
    for (std::int64_t at = from - 1; at < end;) {
        const long got = read_at(fd, buffer.data(), buffer.size(), at);
        if (got < 0) return -1;
        if (got == 0) break;
        const void* feed = std::memchr(buffer.data(), '\n', static_cast<std::size_t>(got));
        if (feed != nullptr) {
            return at + (static_cast<const unsigned char*>(feed) - buffer.data()) + 1;
        }
        at += got;
    }
    return end;
}

// Fills c.replay with the last `length` bases before c.begin, read back from no further than
// `floor` (the start of the chunk before). Returns 1, 0 when they cannot be found there, -1 on
// a read error.
int find_replay(int fd, const base_code* letters, chunk& c, std::int64_t floor,
                std::size_t length) {
    std::int64_t window = std::max<std::int64_t>(static_cast<std::int64_t>(4 * length), 1 << 16);
    std::vector<unsigned char> text;
    while (true) {
        const std::int64_t from = std::max(floor, c.begin - window);
        text.resize(static_cast<std::size_t>(c.begin - from));
        if (read_at(fd, text.data(), text.size(), from) != static_cast<long>(text.size())) {
            return -1;
        }
        // Scan from a line start: `floor` is one; otherwise skip the part line at the front.
        std::size_t skip = 0;
        if (from != floor) {
            const void* feed = std::memchr(text.data(), '\n', text.size());
            skip = feed == nullptr ? text.size()
                                   : static_cast<std::size_t>(
                                         static_cast<const unsigned char*>(feed) - text.data()) +
                                         1;
        }
        fasta_scan_state state;
        state.table = letters;
        std::vector<base_code> codes;
        std::vector<std::size_t> starts;
        scan_fasta_text(state, text.data() + skip, text.size() - skip, codes, starts);
        if (codes.size() >= length) {
            const std::size_t cut = codes.size() - length;
            c.replay.assign(codes.begin() + static_cast<std::ptrdiff_t>(cut), codes.end());
            for (const std::size_t start : starts) {
                if (start > cut) c.replay_breaks.push_back(start - cut);
            }
            return 1;
        }
        if (from == floor || window >= largest_replay_window) return 0;
        window *= 2;
    }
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

struct run_context {
    int fd = -1;
    std::string name;
    const counting_options* options = nullptr;
    const base_code* letters = nullptr;  // the reader's byte-to-code table
    bool cataloguing = false;            // each chunk notes its records
    bool checking_nucleotides = false;   // each chunk samples its sequence lines
    const recurrence_table* table = nullptr;
    shared_cells* shared = nullptr;
    bool buckets = false;
    std::int64_t first_byte = 0;  // where the first chunk begins
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> bases{0};
    std::atomic<std::uint64_t> n_bases{0};
    std::atomic<std::uint64_t> records{0};
};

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

    // No larger than the chunk.
    const auto read_size = static_cast<std::size_t>(
        std::clamp<std::int64_t>(c.end - c.begin, 1, static_cast<std::int64_t>(chunk_read_size)));
    std::vector<unsigned char> text(read_size);
    std::vector<base_code> codes(read_size);
    std::vector<std::size_t> starts;
    fasta_scan_state state;
    state.table = run.letters;
    if (run.checking_nucleotides) {
        c.sample.whole_text = true;
        state.sample = &c.sample;
    }
    std::uint64_t reported = 0;
    for (std::int64_t at = c.begin; at < c.end;) {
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
        const std::size_t size = scan_fasta_text(state, text.data(), want, codes.data(), 0, starts);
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
        const std::uint64_t n_bases = count_n_codes(codes.data(), size);
        c.stats.bytes += want;
        c.stats.bases += size;
        c.stats.n_bases += n_bases;
        const std::uint64_t records = state.records - c.stats.records;
        c.stats.records = state.records;
        run.bytes += want;
        run.bases += size;
        run.n_bases += n_bases;
        run.records += records;
        if (report_progress && run.options->progress != nullptr &&
            c.stats.bytes - reported >= progress_step) {
            reported = c.stats.bytes;
            genome_stats now;
            now.bytes = run.bytes;
            now.bases = run.bases;
            now.n_bases = run.n_bases;
            now.records = run.records;
            run.options->progress(run.options->progress_context, now);
        }
    }
    if (tracking) note_first_met();
    if (c.counter.deferred) increment_buckets_hand_over_rest(c.counter.buckets);
}

}  // namespace

namespace {

// Whether the first byte of the text other than a line end begins a FASTQ record.
bool starts_like_fastq(int fd, std::int64_t origin) {
    unsigned char text[4096];
    const long got = read_at(fd, text, sizeof text, origin);
    for (long i = 0; i < got; ++i) {
        if (text[i] != '\n' && text[i] != '\r') return text[i] == '@';
    }
    return got == static_cast<long>(sizeof text);  // undecided: let the stream read it
}

// Where the genome's text begins in its file when it can be counted in chunks from there, or
// -1: a regular, plain, FASTA file read no further than the first block the reader reads
// ahead (the chunks read it again). A reading that refuses text that is not nucleotides has
// judged the first stretch in that block; each chunk judges its own stretches.
std::int64_t chunkable_origin(const genome_reader& reader) {
    if (reader.fd < 0 || reader.origin < 0 || reader.compressed || reader.fastq) {
        return -1;
    }
    if (reader.block_waiting) {
        if (reader.waiting_status < 0) return -1;
    } else if (reader.started || reader.at_end || reader.stats.bytes != 0) {
        return -1;
    } else if (reader.options.recognise_fastq && starts_like_fastq(reader.fd, reader.origin)) {
        return -1;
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

}  // namespace

int count_genome_in_chunks(genome_reader& reader, recurrence_table& table,
                           const counting_options& options, std::string& error) {
    if (options.threads < 2) return 0;
    const std::int64_t origin = chunkable_origin(reader);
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
    const std::int64_t origin = chunkable_origin(reader);
    if (origin < 0) return 0;
    struct stat info {};
    if (::fstat(reader.fd, &info) != 0) return 0;
    std::int64_t start = origin;
    if (static_cast<std::int64_t>(info.st_size) - start < 2) return 0;
    // Only plain text is read in chunks: any compressed format (or the cut-short start of one)
    // is left to the stream, which recognises it. A byte-order mark is skipped as the stream
    // skips it.
    unsigned char head[compression_magic_size] = {};
    const long have = read_at(reader.fd, head, sizeof head, start);
    if (have < 0) return 0;
    const std::size_t head_size = static_cast<std::size_t>(have);
    if (compression_of(head, head_size) != compression::none ||
        (head_size < sizeof head && is_cut_short_magic(head, head_size))) {
        return 0;
    }
    if (head_size >= sizeof utf8_byte_order_mark &&
        std::memcmp(head, utf8_byte_order_mark, sizeof utf8_byte_order_mark) == 0) {
        start += static_cast<std::int64_t>(sizeof utf8_byte_order_mark);
    }
    const std::int64_t size = static_cast<std::int64_t>(info.st_size) - start;
    if (size < 2) return 0;

    // Cut the file into chunks at line starts.
    const std::int64_t end = start + size;
    const std::size_t count = cuts.size() + 1;
    std::vector<chunk> chunks(count);
    chunks[0].begin = start;
    for (std::size_t i = 1; i < count; ++i) {
        const std::int64_t cut = line_start_after(
            reader.fd, start + std::min(std::max<std::int64_t>(cuts[i - 1], 0), size), end);
        if (cut < 0) return 0;
        chunks[i].begin = std::max(cut, chunks[i - 1].begin);
        chunks[i - 1].end = chunks[i].begin;
    }
    chunks[count - 1].end = end;
    const std::size_t replay_length =
        static_cast<std::size_t>(table.window - 1) + static_cast<std::size_t>(table.key_length) - 1;
    for (std::size_t i = 1; i < count; ++i) {
        if (chunks[i].begin == chunks[i - 1].begin || chunks[i].begin == end) return 0;
        const int found = find_replay(reader.fd, reader.options.letters, chunks[i],
                                      chunks[i - 1].begin, replay_length);
        if (found <= 0) return 0;  // a read error shows again when the stream reads it
    }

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
    run.cataloguing = reader.catalog != nullptr;
    run.checking_nucleotides = reader.options.refuse_non_nucleotides;
    run.table = &table;
    run.shared = &shared;
    run.first_byte = start;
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
    for (std::size_t i = 1; i < count; ++i) {
        threads.emplace_back(count_chunk, std::ref(run), std::ref(chunks[i]), false);
    }
    count_chunk(run, chunks[0], true);
    for (std::thread& thread : threads) thread.join();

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
    total.bytes += static_cast<std::uint64_t>(start - origin);  // a byte-order mark is text too
    if (reader.catalog != nullptr) merge_catalogs(*reader.catalog, chunks);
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

}  // namespace keydist
