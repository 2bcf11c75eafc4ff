// Streams a whole genome from a reader through the recurrence counter.
// Front ends call this rather than driving blocks themselves, so that every front end counts
// the same way (threads, record handling, progress).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "sequence/genome_reader.h"

namespace keydist {

// Follows the genome beside the counter, record by record (windows along each record, tables
// of each record). Every hook is called from the calling thread, in genome order. Without
// `complete_tables` the table may be counted apart, in chunks on other threads, while the hooks
// see the genome read again in order (see counting/chunked_counting.h).
struct counting_observer {
    void* context = nullptr;
    // Names of records (first word of the header) as the reader finishes them, in header
    // order; a record's name comes before its first base.
    void (*record_names)(void* context, const std::vector<std::string>& names) = nullptr;
    // A header line: the codes before it form a record (or, for the first, the text before any
    // header). With `complete_tables`, the counts so far are complete in the table by then.
    void (*record_start)(void* context) = nullptr;
    bool complete_tables = false;
    // The next `size` codes of the current record (with `complete_tables`, after the counter
    // has taken them).
    void (*codes)(void* context, const base_code* codes, std::size_t size) = nullptr;
};

struct counting_options {
    int threads = 1;             // worker threads; results are identical for any number
    bool split_records = false;  // no recurrence across a FASTA header, as if an N stood there
    bucket_layout buckets;       // how a large table's counts are held back (tests: tiny ones)
    // The caller reads the counted table only through sum_distance_totals and
    // rank_report_tables (or makes it dense first): a small genome may then be counted into a
    // sparse table (see counter_count_sparsely).
    bool sparse_allowed = false;
    // Called now and then from the calling thread with the reader's running statistics.
    void (*progress)(void* context, const genome_stats& stats) = nullptr;
    void* progress_context = nullptr;
    const counting_observer* observer = nullptr;  // may be null
};

// The number of threads a run uses when none is asked for: the cores available.
int default_thread_count();

// Reads `reader` to its end and counts into `table` (initialised by the caller).
// Returns false with `error` set when reading fails; the table then holds a partial count.
[[nodiscard]] bool count_genome(genome_reader& reader, recurrence_table& table,
                                const counting_options& options, std::string& error);

}  // namespace keydist
