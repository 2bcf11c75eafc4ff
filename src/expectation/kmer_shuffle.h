// Shuffling a stretch of bases while keeping the count of every k-let (k = 1 to 3) exactly:
// the Euler-path method of Altschul & Erikson (1985) with the uniform spanning arborescence of
// Kandel et al. (1996). The (k-1)-mers are the nodes of a multigraph whose edges are the k-lets;
// a random arborescence of last exits toward the final node, drawn by Wilson's loop-erased
// random walks, and a random order of the other exits of every node give an Euler path, which
// spells a sequence drawn uniformly from all sequences with the same k-let counts and the same
// first k-1 bases. The last k-1 bases stay too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sequence/base_codes.h"

namespace keydist {

// xoshiro256** seeded by splitmix64: the same seed gives the same numbers on every platform.
struct shuffle_random {
    std::uint64_t state[4] = {0, 0, 0, 0};
};

void shuffle_random_seed(shuffle_random& random, std::uint64_t seed);
std::uint64_t shuffle_random_next(shuffle_random& random);
// A number in 0 .. bound - 1, every one equally likely (bound > 0).
std::uint64_t shuffle_random_below(shuffle_random& random, std::uint64_t bound);

// Buffers reused from one shuffle to the next.
struct klet_shuffle_workspace {
    std::vector<std::uint32_t> edge_start;  // per node: first of its edges in `edges`
    std::vector<std::uint32_t> edge_used;   // per node: edges walked so far
    std::vector<base_code> edges;           // per node, the base each of its edges appends
    std::vector<std::int32_t> last_exit;    // per node: its exit chosen by the random walks
    std::vector<unsigned char> in_tree;
};

// Shuffles codes[0 .. size) (bases 0 to 3 only) keeping the count of every k-let, k = `preserve`
// (1, 2 or 3), and the first and last k - 1 bases.
void shuffle_klets(base_code* codes, std::size_t size, int preserve, shuffle_random& random,
                   klet_shuffle_workspace& workspace);

}  // namespace keydist
