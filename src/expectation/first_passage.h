// The exact distribution of the distance from an occurrence of a key-string to its next
// occurrence in a sequence drawn from a Markov chain (Robin & Daudin 1999).
//
// The sequence is read through the key-string's overlap automaton (its KMP failure links),
// whose state is the longest prefix of the key-string that ends the text read so far, paired
// with the chain's context where the prefix does not fix it. Starting just after an occurrence
// (state K), the probability mass that reaches state K again for the first time after d bases
// is P(d): the next occurrence begins d positions after the first. Self-overlapping key-strings
// (AAAAAA, ATATAT) come out right because the automaton falls back along the overlaps.
#pragma once

#include <cstdint>
#include <vector>

#include "expectation/genome_composition.h"
#include "sequence/base_codes.h"

namespace keydist {

// Fills probability[d] for d = 0 .. max_distance (probability[0] = 0): the probability that the
// next occurrence of `key` (of `key_length` bases, at least the chain's order) begins exactly d
// positions after an occurrence, in an unending sequence drawn from `chain`. Memory and time
// per call are O(K * max_distance) at most; once the automaton's state distribution has settled
// into its slowest decay the remaining terms follow geometrically. With `every_pair`,
// probability[d] is instead the chance that the key-string begins d positions after an occurrence
// whether or not it occurs in between (for counts of every pair of occurrences, not only of
// nearest ones): the walk goes on through each occurrence instead of stopping at the first.
void first_passage_probabilities(const markov_chain& chain, key_index key, int key_length,
                                 std::int32_t max_distance, std::vector<double>& probability,
                                 bool every_pair = false);

// The whole first-passage distribution of `key` (nearest occurrences), as far as it takes to
// reach its geometric tail: probability[d] and survival[d], the chance that the key-string has
// not begun again by distance d (survival[0] = 1), for d = 0 .. last (last >= at_least, or
// where no mass is left); beyond `last` both shrink by `tail_factor` per base. Should the walk
// not settle within curve_walk_beyond bases past `at_least`, the tail goes on at the rate of its
// last step.
struct first_passage_curve {
    std::vector<double> probability;
    std::vector<double> survival;
    double tail_factor = 0;
};
constexpr std::int32_t curve_walk_beyond = 65536;
void first_passage_curve_of(const markov_chain& chain, key_index key, int key_length,
                            std::int32_t at_least, first_passage_curve& curve);

}  // namespace keydist
