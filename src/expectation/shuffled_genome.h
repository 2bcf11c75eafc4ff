// A shuffled copy of a genome, produced block by block as the genome streams past: every N-free
// stretch is cut into windows of a fixed length (the last one shorter), and every window is
// shuffled on its own keeping its k-let counts (kmer_shuffle.h). Nothing moves across an N or a
// record start; N bases stay where they are. Memory: one window and one output block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "expectation/kmer_shuffle.h"
#include "sequence/base_codes.h"

namespace keydist {

// Where the shuffled copy goes: `codes` receives the bases (N included) in order, `record_break`
// a record start (only when records are kept apart).
struct shuffled_output {
    void (*codes)(void* context, const base_code* codes, std::size_t size) = nullptr;
    void (*record_break)(void* context) = nullptr;
    void* context = nullptr;
};

struct shuffle_stream {
    int preserve = 2;            // k of the k-lets kept
    std::size_t window = 10000;  // bases per window
    bool split_records = false;  // pass record starts on as breaks
    shuffle_random random;
    klet_shuffle_workspace workspace;
    std::vector<base_code> pending;  // the window being filled
    std::vector<base_code> out;      // shuffled codes not yet handed on
};

// Prepares a stream keeping `preserve`-let counts in windows of `window` bases, its random
// numbers from `seed`.
void shuffle_stream_start(shuffle_stream& stream, int preserve, std::size_t window,
                          bool split_records, std::uint64_t seed);

// Feeds one block of the genome, with the offsets in it at which records begin.
void shuffle_stream_block(shuffle_stream& stream, const base_code* codes, std::size_t size,
                          const std::vector<std::size_t>& record_starts,
                          const shuffled_output& output);

// Shuffles and hands on what is left at the end of the genome.
void shuffle_stream_finish(shuffle_stream& stream, const shuffled_output& output);

}  // namespace keydist
