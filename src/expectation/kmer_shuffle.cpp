/*
 * Permutes a stretch of base codes in place while keeping its k-let counts, drawing every random
 * choice from a generator the caller owns. Each draw advances that generator, so a result depends
 * on the seed and on the shuffles made before it. Single bases need only swaps; for longer k-lets
 * the stretch is read as a walk over a graph, each node's exits are reordered, and the walk is
 * replayed over the input.
 */
#include "expectation/kmer_shuffle.h"

#include <utility>

namespace keydist {

namespace {
std::uint64_t splitmix64(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}
std::uint64_t rotate_left(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

template <typename T>
void fisher_yates(T* items, std::size_t size, shuffle_random& random) {
    for (std::size_t i = size; i > 1; --i) {
        const std::size_t j = static_cast<std::size_t>(shuffle_random_below(random, i));
        std::swap(items[i - 1], items[j]);
    }
}
}  // namespace

void shuffle_random_seed(shuffle_random& random, std::uint64_t seed) {
    // Each call advances the local `seed`, and distinct inputs give distinct words, so at most one
    // word is 0; an all-zero state would stay zero forever.
    for (std::uint64_t& word : random.state) word = splitmix64(seed);
}

std::uint64_t shuffle_random_next(shuffle_random& random) {
    std::uint64_t* s = random.state;
    const std::uint64_t result = rotate_left(s[1] * 5, 7) * 9;
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotate_left(s[3], 45);
    return result;
}

std::uint64_t shuffle_random_below(shuffle_random& random, std::uint64_t bound) {
    // Lemire's multiply-and-reject: no bias, rarely more than one draw.
    __uint128_t product = static_cast<__uint128_t>(shuffle_random_next(random)) * bound;
    std::uint64_t low = static_cast<std::uint64_t>(product);
    if (low < bound) {
        // This is 2^64 mod bound, by unsigned wraparound. It is below bound, so a larger low needs
        // no division. For bound 3 it is 1: only low = 0 is redrawn.
        const std::uint64_t threshold = (0 - bound) % bound;
        while (low < threshold) {
            product = static_cast<__uint128_t>(shuffle_random_next(random)) * bound;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

void shuffle_klets(base_code* codes, std::size_t size, int preserve, shuffle_random& random,
                   klet_shuffle_workspace& workspace) {
    if (preserve <= 1) {
        fisher_yates(codes, size, random);
        return;
    }
    const std::size_t overlap = static_cast<std::size_t>(preserve - 1);
    if (size <= overlap + 1) return;  // at most one k-let: nothing to move
    const std::uint32_t nodes = static_cast<std::uint32_t>(key_count_for(preserve - 1));
    // Drops the oldest base as a new one is shifted in: with 16 nodes, node 1 (bases 0, 1)
    // followed by base 2 becomes 6 (bases 1, 2).
    const std::uint32_t node_mask = nodes - 1;
    const std::size_t edge_count = size - overlap;

    // Node of the k - 1 bases before each edge; edges grouped by node, in order of appearance.
    std::vector<std::uint32_t>& start = workspace.edge_start;
    std::vector<std::uint32_t>& used = workspace.edge_used;
    start.assign(nodes + 1, 0);
    used.assign(nodes, 0);
    std::uint32_t first = 0;
    for (std::size_t i = 0; i < overlap; ++i) first = ((first << 2) | codes[i]) & node_mask;
    std::uint32_t node = first;
    for (std::size_t i = overlap; i < size; ++i) {
        ++start[node + 1];
        node = ((node << 2) | codes[i]) & node_mask;
    }
    const std::uint32_t final_node = node;
    // Turns counts into offsets: 2, 0 and 3 edges give starts 0, 2, 2, 5, the last being the end.
    for (std::uint32_t v = 0; v < nodes; ++v) start[v + 1] += start[v];
    workspace.edges.resize(edge_count);
    node = first;
    for (std::size_t i = overlap; i < size; ++i) {
        workspace.edges[start[node] + used[node]++] = codes[i];
        node = ((node << 2) | codes[i]) & node_mask;
    }

    // Last exits: an arborescence toward the final node, uniform by Wilson's algorithm (walk
    // along random exits until the tree is reached; the exits last taken form a loop-erased
    // path, which joins the tree).
    std::vector<std::int32_t>& last_exit = workspace.last_exit;
    std::vector<unsigned char>& in_tree = workspace.in_tree;
    last_exit.assign(nodes, -1);
    in_tree.assign(nodes, 0);
    in_tree[final_node] = 1;
    for (std::uint32_t u = 0; u < nodes; ++u) {
        // A draw needs a degree above 0. From any node with exits the final node can be reached,
        // as the input itself did.
        if (in_tree[u] || start[u + 1] == start[u]) continue;
        for (std::uint32_t v = u; !in_tree[v];) {
            const std::uint32_t degree = start[v + 1] - start[v];
            const std::int32_t exit =
                static_cast<std::int32_t>(shuffle_random_below(random, degree));
            // Coming back to a node overwrites its exit, which is what erases loops.
            last_exit[v] = exit;
            v = ((v << 2) | workspace.edges[start[v] + static_cast<std::uint32_t>(exit)]) &
                node_mask;
        }
        for (std::uint32_t v = u; !in_tree[v];) {
            in_tree[v] = 1;
            v = ((v << 2) | workspace.edges[start[v] + static_cast<std::uint32_t>(last_exit[v])]) &
                node_mask;
        }
    }
    // Every other exit in random order, the last exit kept for last.
    for (std::uint32_t v = 0; v < nodes; ++v) {
        const std::uint32_t degree = start[v + 1] - start[v];
        if (degree == 0) continue;
        base_code* const exits = workspace.edges.data() + start[v];
        if (v == final_node) {
            fisher_yates(exits, degree, random);
        } else {
            // Parks the last exit outside the range shuffled next; leaving by it earlier could
            // strand edges not yet walked.
            std::swap(exits[last_exit[v]], exits[degree - 1]);
            fisher_yates(exits, degree - 1, random);
        }
        // Grouping left this at the node's degree; the walk below starts again from 0.
        used[v] = 0;
    }
    // The Euler path from the first node spells the shuffled sequence.
    node = first;
    // Overwriting the input is possible because `edges` holds a copy of every base replaced here.
    for (std::size_t i = overlap; i < size; ++i) {
        const base_code base = workspace.edges[start[node] + used[node]++];
        codes[i] = base;
        node = ((node << 2) | base) & node_mask;
    }
}

}  // namespace keydist
