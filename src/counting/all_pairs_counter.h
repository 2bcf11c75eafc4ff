// All-pairs recurrence counter.
//
// Where the recurrence counter counts, for every key-string position, only its nearest later
// occurrence, this one counts every later occurrence of the same key-string at most
// `max_distance` positions on with no N (or record break) from the source to the occurrence's
// last base: a position p of key-string s adds 1 to (s, q - p) for every such occurrence q.
// Long-range rhythms that nearest recurrences hide (each position counts only once, close by)
// keep their weight this way.
//
// The counter keeps, for every key-string, the start of its last occurrence, and for each of the
// last max_distance + 1 positions the start of the previous occurrence of the key-string that
// starts there: a chain through the window that each new occurrence walks back. Its cost is the
// number of pairs, about N x D / 4^K on a random genome and more on repeats (a run of one base
// is a chain through the whole window). The table, `positions` and `beyond_window` mean the same
// as for the recurrence counter; only the cells hold every pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "counting/genome_counting.h"
#include "counting/last_occurrences.h"
#include "counting/recurrence_counter.h"
#include "sequence/base_codes.h"
#include "sequence/genome_reader.h"

namespace keydist {

struct all_pairs_counter {
    std::int32_t key_length = 0;
    std::int32_t max_distance = 0;
    std::uint32_t key_mask = 0;
    std::uint32_t rolling = 0;  // key_index of the last K bases
    std::int32_t valid = 0;     // N-free bases at the end of what was fed, capped at K
    std::int64_t position = 0;  // bases fed so far
    std::int64_t run_start = 0;
    last_occurrences last_seen;  // per key_index: start of its last occurrence
    // previous[p mod (max_distance + 1)]: start of the previous occurrence of the key-string
    // that starts at p, for the last max_distance + 1 starts
    std::vector<std::int64_t> previous;
    std::uint64_t pairs = 0;  // pairs counted so far
};

// Prepares a counter for `table`.
void all_pairs_start(all_pairs_counter& counter, const recurrence_table& table);

// Feeds the next `size` base codes of the genome. Folds the table's cells before they could wrap.
void count_all_pairs(all_pairs_counter& counter, recurrence_table& table, const base_code* codes,
                     std::size_t size);

// Ends the current sequence as if an N stood here, without consuming a position.
void all_pairs_break(all_pairs_counter& counter);

// Pairs a genome of `bases` N-free bases is expected to give at K and D if it were random with
// equal base shares: bases x D / 4^K (for the progress and the help).
double all_pairs_estimate(std::uint64_t bases, int key_length, std::int32_t max_distance);

// Reads `reader` to its end and counts every pair into `table` (initialised by the caller), in
// the calling thread. `options.threads` is not used; `options.progress` is called after every
// block and `pairs_progress` (when set) with the pairs counted so far. Returns false with `error`
// set when reading fails; the table then holds a partial count.
[[nodiscard]] bool count_genome_all_pairs(genome_reader& reader, recurrence_table& table,
                                          const counting_options& options,
                                          std::uint64_t* pairs_progress, std::string& error);

}  // namespace keydist
