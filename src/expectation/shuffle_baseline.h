// The empirical baseline: R shuffled copies of the genome (shuffled_genome.h), each counted by
// the same recurrence counter as the genome itself. Per cell it keeps the sum of the copies'
// counts (their mean is the expected count) and how many copies counted at least the genome's
// count (the empirical p-value (b + 1) / (R + 1)); per copy it keeps the distance totals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "sequence/genome_reader.h"

namespace keydist {

constexpr int max_shuffle_copies = 10000;

struct shuffle_options {
    int copies = 0;               // R
    int preserve = 2;             // k-lets kept: 1, 2 or 3
    std::int32_t window = 10000;  // bases per shuffled window
    std::uint64_t seed = 1;
    bool split_records = false;     // records apart, as in the genome's own count
    bool all_pairs = false;         // every pair counted (--pairs all), as in the genome's own
    int threads = 1;                // copies counted at once, each with a table of its own
    genome_reader_options reading;  // how the genome is read, as for its own count
    // Called after each copy is counted, with the number counted so far (from the thread that
    // counted it, one call at a time).
    void (*progress)(void* context, int copies_done) = nullptr;
    void* progress_context = nullptr;
};

struct shuffle_baseline {
    int copies = 0;
    std::int32_t window = 0;              // columns per row, as in the counted table
    std::vector<std::uint64_t> sums;      // per cell: the copies' counts added up
    std::vector<std::uint16_t> at_least;  // per cell: copies counting at least the genome
    std::vector<std::vector<std::uint64_t>> copy_totals;  // per copy: count per distance
};

// Bytes the shuffled baseline needs beside the genome's own table: a table for each copy being
// counted at once (`threads`), the per-cell sums and tallies.
std::uint64_t shuffle_baseline_bytes(int key_length, std::int32_t max_distance, int threads = 1);

// The seed of copy `copy` (0-based) of a run seeded with `seed`: every copy has its own stream.
std::uint64_t shuffle_copy_seed(std::uint64_t seed, int copy);

// Counts options.copies shuffled copies of the genome at `genome_path` (read once per copy;
// it must be a file that can be read more than once) against `observed`, the genome's own
// table, options.threads copies at a time. The result does not depend on the number of
// threads. Returns false with `error` set when the genome cannot be read.
[[nodiscard]] bool count_shuffled_copies(const std::string& genome_path,
                                         const recurrence_table& observed,
                                         const shuffle_options& options, shuffle_baseline& baseline,
                                         std::string& error);

}  // namespace keydist
