// What the expected counts need to know of a genome: how often each key-string occurs, how
// often each short context is followed by each base (to fit a Markov chain), and how long the
// N-free stretches are (for the room a recurrence has before a stretch ends). Gathered in one
// streaming pass with memory independent of the genome's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sequence/base_codes.h"
#include "sequence/genome_reader.h"

namespace keydist {

// Markov chain orders the expectation supports.
constexpr int max_markov_order = 2;

struct genome_composition {
    int key_length = 0;
    int order = 0;  // of the chain to be fitted: (order + 1)-mers are tallied
    std::int32_t max_distance = 0;
    std::vector<std::uint64_t> key_counts;      // per key_index: occurrences in N-free stretches
    std::vector<std::uint64_t> context_counts;  // [context * 4 + base]: (order + 1)-mer tallies
    // Stretches by their number of key-string positions p (bases - K + 1): short_stretches[p]
    // for p = 1 .. max_distance; longer ones in long_stretches and long_positions (sum of p).
    std::vector<std::uint64_t> short_stretches;
    std::uint64_t long_stretches = 0;
    std::uint64_t long_positions = 0;
    // Streaming state: the last bases of the current stretch.
    std::uint32_t rolling = 0;
    std::int32_t valid = 0;          // bases of the current stretch in `rolling`, capped at 8
    std::int64_t stretch_bases = 0;  // bases of the current stretch
};

// Clears `composition` for key-strings of `key_length`, a chain of `order` (0 to 2) and
// distances up to `max_distance`.
void composition_init(genome_composition& composition, int key_length, int order,
                      std::int32_t max_distance);

// Adds the next `size` base codes; an N ends the current stretch.
void composition_add(genome_composition& composition, const base_code* codes, std::size_t size);

// Ends the current stretch (a record break, or the end of the genome).
void composition_break(genome_composition& composition);

// Reads `reader` to its end into `composition` (initialised by the caller), breaking stretches
// at record starts when `split_records`. Returns false with `error` set when reading fails.
[[nodiscard]] bool gather_composition(genome_reader& reader, bool split_records,
                                      genome_composition& composition, std::string& error);

// Key-string positions with room for a recurrence at distance d before the end of their
// stretch, for d = 0 .. max_distance: room[d] = sum over stretches of max(0, p - d).
// room[0] is the number of all key-string positions.
std::vector<double> positions_with_room(const genome_composition& composition);

// A Markov chain of order 0 to 2 over A, C, G, T: transition[context * 4 + base] is the
// probability of `base` after the `order` bases numbered `context` (base-4, first most
// significant). Order 0 has the single context 0.
struct markov_chain {
    int order = 0;
    std::vector<double> transition;
};

// The maximum-likelihood chain of the composition's order: transition counts over the N-free
// stretches, each context's row normalised. A context never seen falls back to the base
// composition (or to equal shares for a genome without bases).
markov_chain fit_markov_chain(const genome_composition& composition);

// The chain's stationary distribution of contexts (order bases), by power iteration; for order
// 0 the single context has probability 1.
std::vector<double> stationary_contexts(const markov_chain& chain);

}  // namespace keydist
