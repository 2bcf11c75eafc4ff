// Ranking the counted table for the report's two ranked tables: the twelve most frequent
// key-strings at every distance, and the twelve most frequent distances of every key-string.
#pragma once

#include <vector>

#include "counting/recurrence_counter.h"
#include "report/top_twelve.h"
#include "sequence/large_memory.h"

namespace keydist {

// Both rankings of one table, computed once per run and read by every writer.
struct report_rankings {
    large_array<top_twelve> by_distance;    // one per distance 0 .. max_distance
    large_array<top_twelve> by_key_string;  // one per key_index 0 .. key_count-1
};

// The twelve most frequent key-strings at every distance of `table`: one top_twelve per
// distance, found in one row-major pass over the table.
void rank_key_strings_by_distance(const recurrence_table& table,
                                  std::vector<top_twelve>& by_distance);

// The twelve most frequent distances of one key-string (row) of `table`.
void rank_distances_of_key_string(const recurrence_table& table, key_index row, top_twelve& top);

// Fills both rankings of `table`, dense or sparse (the two functions above read dense tables
// only).
// With `threads` above 1, a large table is ranked on two threads; the result is the same.
void rank_report_tables(const recurrence_table& table, report_rankings& rankings, int threads = 1);

}  // namespace keydist
