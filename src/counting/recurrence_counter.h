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

#include "counting/cell_carries.h"
#include "counting/increment_buckets.h"
#include "counting/last_occurrences.h"
#include "sequence/base_codes.h"
#include "sequence/large_memory.h"

namespace keydist {

// The window of the console program: distances 0 to 3999.
constexpr std::int32_t default_max_distance = 3999;

// Counts by key_index (rows 0 .. key_count-1) and distance (columns 0 .. max_distance).
// Each cell holds the low 16 bits of its count, `carries` what passed them (see
// cell_carries.h), so counts are exact for genomes of any size. Read a cell with
// recurrence_cell(), a row with recurrence_row().
struct recurrence_table {
    std::int32_t key_length = 0;
    std::int32_t key_count = 0;
    std::int32_t window = 0;        // max_distance + 1 columns
    large_array<table_cell> cells;  // row-major, kernel-zeroed (see large_array.h)
    cell_carries carries;           // cells that wrapped, by cell offset
    // Every key-string position counted is exactly one of: a recurrence within the window (in
    // the cells), a position whose next occurrence in its N-free stretch lies beyond the window
    // (`beyond_window`), or one that never recurs in its stretch (the rest of `positions`).
    std::uint64_t positions = 0;      // N-free key-string positions
    std::uint64_t beyond_window = 0;  // next occurrence in the stretch, but beyond max_distance
    // When every pair is counted (all_pairs_counter.h) the cells hold more than one count per
    // position: `every_pair` is set and `within_window` is the number of positions whose next
    // occurrence lies within the window, the recurrences the cells would hold otherwise.
    bool every_pair = false;
    std::uint64_t within_window = 0;
    // A sparse table (see counter_count_sparsely) leaves `cells` untouched and notes every
    // counted recurrence instead, as (row << note_shift) | distance, in no particular order.
    // Only sum_distance_totals, the report's ranking and recurrence_table_make_dense read it.
    bool sparse = false;
    std::uint32_t note_shift = 0;
    std::size_t note_count = 0;
    large_array<std::uint32_t> notes;  // note_limit + 1 entries while sparse
};

// Bytes the counting of one run needs (cells, totals and the buffers of held-back counts), for
// refusing combinations that cannot fit before reading anything.
std::uint64_t recurrence_table_bytes(int key_length, std::int32_t max_distance);

// Allocates and clears the key_count rows of K and the distances 0 .. max_distance.
void recurrence_table_init(recurrence_table& table, int key_length,
                           std::int32_t max_distance = default_max_distance);

inline std::uint64_t recurrence_cell(const recurrence_table& table, key_index row,
                                     std::int32_t distance) {
    const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(table.window) +
                           static_cast<std::size_t>(distance);
    return table.cells[at] + (table.carries.empty() ? 0 : carried_count(table.carries, at));
}

// Whether any cell of `row` has passed 16 bits.
bool recurrence_row_carries(const recurrence_table& table, key_index row);

// counts[d] = the count of `row` at distance d, for d = 0 .. max_distance.
void recurrence_row(const recurrence_table& table, key_index row, std::uint64_t* counts);
// The first `end` counts of the row (distances 0 to end - 1), the cells beyond not read.
void recurrence_row_start(const recurrence_table& table, key_index row, std::size_t end,
                          std::uint64_t* counts);

// Adds the notes of a sparse table into its cells and makes it an ordinary table.
void recurrence_table_make_dense(recurrence_table& table);

// Scanning state carried from one block to the next.
struct recurrence_counter {
    std::int32_t key_length = 0;
    std::int32_t max_distance = default_max_distance;
    std::uint32_t key_mask = 0;
    std::uint32_t rolling = 0;   // key_index of the last K bases
    std::int32_t valid = 0;      // N-free bases at the end of what was fed, capped at K
    std::int64_t position = 0;   // bases fed so far
    std::int64_t run_start = 0;  // first position after the last N or record break
    last_occurrences last_seen;  // per key_index: start of its last occurrence
    bool deferred = false;       // counts go through `buckets`
    std::size_t note_limit = 0;  // while the table is sparse: notes it may take
    increment_buckets buckets;
};

// Prepares a counter for `table`.
void counter_start(recurrence_counter& counter, const recurrence_table& table);

// Lets the counter hold counts back and add them a table region at a time, when that pays for
// `table` (large K). The table is then complete only after counter_finish. Returns whether the
// counter defers. When its buckets hand counts to another thread (increment_buckets.hand_over),
// their `drain` hook must wait for them: counter_finish calls it first.
bool counter_defer_counts(recurrence_counter& counter, const recurrence_table& table,
                          std::size_t spare_buffers = 0, const bucket_layout& layout = {});

// Lets the counter note its counts in `table` (made sparse) instead of adding them to the
// cells, which are then never touched: for a small genome and a large table, noting and ranking
// a few million recurrences costs less than clearing and reading a table of 33 MB. Once more
// than `note_limit` positions have been fed, the counter makes the table dense and goes on
// as usual (deferring when counter_defer_counts says so). Returns false, changing nothing,
// when a note cannot hold a cell of `table`.
bool counter_count_sparsely(recurrence_counter& counter, recurrence_table& table,
                            std::size_t note_limit);

// Feeds the next `size` base codes of the genome.
void count_recurrences(recurrence_counter& counter, recurrence_table& table, const base_code* codes,
                       std::size_t size);

// The tallies of recurrence_table, kept apart for a counter that shares its table.
struct counting_tallies {
    std::uint64_t positions = 0;
    std::uint64_t beyond_window = 0;
    cell_carries carries;  // of the cells counted directly (without buckets)
};

// Feeds codes as count_recurrences does, but adds to `cells` (`cell_count` cells of the
// counter's table shape) and `tallies` only: no sparse table. Several counters may count into
// one table this way when each hands its buckets to a hook that applies them under a lock.
void count_recurrences_into(recurrence_counter& counter, table_cell* cells, std::size_t cell_count,
                            counting_tallies& tallies, const base_code* codes, std::size_t size);

// Feeds codes that another counter counts: the last occurrences, the rolling key and the
// current stretch move on, nothing is counted.
void counter_replay(recurrence_counter& counter, const base_code* codes, std::size_t size);

// Adds the counts a deferring counter still holds; nothing to do for any other counter.
void counter_finish(recurrence_counter& counter, recurrence_table& table);

// Ends the current sequence as if an N stood here, without consuming a position: no recurrence
// is counted across it.
void counter_break(recurrence_counter& counter);

// totals[d] = sum over all rows of the cell at distance d, for d = 0 .. max_distance.
void sum_distance_totals(const recurrence_table& table, std::vector<std::uint64_t>& totals);

}  // namespace keydist
