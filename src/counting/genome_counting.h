// Streams a whole genome from a reader through the recurrence counter.
// Front ends call this rather than driving blocks themselves, so that every front end counts
// the same way (threads, record handling, progress).
#pragma once

#include <cstdint>
#include <string>

#include "counting/recurrence_counter.h"
#include "sequence/genome_reader.h"

namespace keydist {

struct counting_options {
    int threads = 1;             // worker threads; results are identical for any number
    bool split_records = false;  // no recurrence across a FASTA header, as if an N stood there
    bucket_layout buckets;       // how a large table's counts are held back (tests: tiny ones)
    // Called now and then from the calling thread with the reader's running statistics.
    void (*progress)(void* context, const genome_stats& stats) = nullptr;
    void* progress_context = nullptr;
};

// The number of threads a run uses when none is asked for: the cores available.
int default_thread_count();

// Reads `reader` to its end and counts into `table` (initialised by the caller).
// Returns false with `error` set when reading fails; the table then holds a partial count.
[[nodiscard]] bool count_genome(genome_reader& reader, recurrence_table& table,
                                const counting_options& options, std::string& error);

}  // namespace keydist
