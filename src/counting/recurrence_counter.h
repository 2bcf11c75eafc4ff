// Nearest-recurrence distance counter.
//
// For every position whose key-string of K bases holds no N, the counter finds the nearest later
// position at which the same key-string begins, at most `max_distance` positions on and with no
// N (or record break) anywhere from the source to the recurrence's last base, and counts that
// distance once under the source's key_index.
//
// It works in one pass: a rolling key_index of the last K bases, the start of the current
// N-free stretch, and for every key-string the start of its last occurrence. The next
// occurrence of a key-string is its nearest recurrence, so at each occurrence p of s that
// follows an occurrence b in the same stretch with p - b <= max_distance, distance p - b is
// counted in row s. The genome is fed in blocks of any size; the result does not depend on
// where blocks end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "counting/increment_buckets.h"
#include "sequence/base_codes.h"

namespace keydist {

// The window of the console program: distances 0 to 3999.
constexpr std::int32_t default_max_distance = 3999;

// Counts by key_index (rows 0 .. key_count-1) and distance (columns 0 .. max_distance).
// Cells are 32-bit while counts cannot wrap; once a run has counted close to 2^32 recurrences
// the cells are folded into 64-bit `folded` cells and start again from 0, so counts are exact for
// genomes of any size. Read a cell with recurrence_cell().
struct recurrence_table {
    std::int32_t key_length = 0;
    std::int32_t key_count = 0;
    std::int32_t window = 0;  // max_distance + 1 columns
    std::vector<std::uint32_t> cells;
    std::vector<std::uint64_t> folded;     // empty until the first fold
    std::uint64_t counted_since_fold = 0;  // upper bound on any cell of `cells`
    // Every key-string position counted is exactly one of: a recurrence within the window (in
    // the cells), a position whose next occurrence in its N-free stretch lies beyond the window
    // (`beyond_window`), or one that never recurs in its stretch (the rest of `positions`).
    std::uint64_t positions = 0;      // N-free key-string positions
    std::uint64_t beyond_window = 0;  // next occurrence in the stretch, but beyond max_distance
};

// Bytes the counting of one run needs (cells, totals and the buffers of held-back counts,
// before any fold), for refusing combinations that cannot fit before reading anything.
std::uint64_t recurrence_table_bytes(int key_length, std::int32_t max_distance);

// Allocates and clears the key_count rows of K and the distances 0 .. max_distance.
void recurrence_table_init(recurrence_table& table, int key_length,
                           std::int32_t max_distance = default_max_distance);

inline std::uint64_t recurrence_cell(const recurrence_table& table, key_index row,
                                     std::int32_t distance) {
    const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(table.window) +
                           static_cast<std::size_t>(distance);
    return table.cells[at] + (table.folded.empty() ? 0 : table.folded[at]);
}

// Adds the 32-bit cells into the 64-bit ones and clears them.
void recurrence_table_fold(recurrence_table& table);

// Scanning state carried from one block to the next.
struct recurrence_counter {
    std::int32_t key_length = 0;
    std::int32_t max_distance = default_max_distance;
    std::uint32_t key_mask = 0;
    std::uint32_t rolling = 0;            // key_index of the last K bases
    std::int32_t valid = 0;               // N-free bases at the end of what was fed, capped at K
    std::int64_t position = 0;            // bases fed so far
    std::int64_t run_start = 0;           // first position after the last N or record break
    std::vector<std::int64_t> last_seen;  // per key_index: start of its last occurrence
    bool deferred = false;                // counts go through `buckets`
    increment_buckets buckets;
};

// Prepares a counter for `table`.
void counter_start(recurrence_counter& counter, const recurrence_table& table);

// Lets the counter hold counts back and add them a table region at a time, when that pays for
// `table` (large K). The table is then complete only after counter_finish. Returns whether the
// counter defers. When its buckets hand counts to another thread (increment_buckets.hand_over),
// their `drain` hook must wait for them: a fold and counter_finish call it first.
bool counter_defer_counts(recurrence_counter& counter, const recurrence_table& table,
                          std::size_t spare_buffers = 0, const bucket_layout& layout = {});

// Feeds the next `size` base codes of the genome.
void count_recurrences(recurrence_counter& counter, recurrence_table& table, const base_code* codes,
                       std::size_t size);

// Adds the counts a deferring counter still holds; nothing to do for any other counter.
void counter_finish(recurrence_counter& counter, recurrence_table& table);

// Ends the current sequence as if an N stood here, without consuming a position: no recurrence
// is counted across it.
void counter_break(recurrence_counter& counter);

// totals[d] = sum over all rows of the cell at distance d, for d = 0 .. max_distance.
void sum_distance_totals(const recurrence_table& table, std::vector<std::uint64_t>& totals);

}  // namespace keydist
