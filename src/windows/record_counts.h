// Counting record by record: a record's table is read when the record ends, added into the
// genome's table when one is kept, and cleared for the next record. A short record holds counts
// in few rows (the key-strings that begin in it): those are listed as the record streams by, so
// that its table is read, added and cleared row by row, and a record costs what it holds rather
// than passes over the whole table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "counting/recurrence_counter.h"
#include "sequence/base_codes.h"

namespace keydist {

struct record_rows {
    int key_length = 0;
    std::uint32_t key_mask = 0;
    std::uint32_t rolling = 0;
    int valid = 0;          // bases of the current N-free stretch in `rolling`, capped at K
    std::size_t limit = 0;  // more rows than this: the whole table is read
    bool whole = false;     // the limit was passed
    bool sorted = false;    // `rows` is in key order
    std::vector<std::uint8_t> listed;  // per key_index
    std::vector<key_index> rows;       // the keys that began in the record so far
};

// Prepares the list for key-strings of `key_length`. Rows are listed up to a quarter of the
// table; past that, reading the whole table costs about as much.
void record_rows_start(record_rows& rows, int key_length);

// The next codes of the current record.
void record_rows_codes(record_rows& rows, const base_code* codes, std::size_t size);

// The rows the current record can hold counts in, in key order, or null when the whole table
// is to be read (too many rows listed, or a sparse table).
const std::vector<key_index>* record_rows_of(record_rows& rows, const recurrence_table& table);

// Starts the next record's list.
void record_rows_next(record_rows& rows);

// sum_distance_totals over `rows` only (every row when null); the other rows must be empty.
void sum_record_totals(const recurrence_table& table, const std::vector<key_index>* rows,
                       std::vector<std::uint64_t>& totals);

// Adds every cell and tally of `from` into `into` (same K and distances).
void recurrence_table_add(recurrence_table& into, const recurrence_table& from);

// Zeroes every cell and tally, keeping the allocation.
void recurrence_table_clear(recurrence_table& table);

// The same over `rows` only (every row when null), the other rows of `from` (or `table`) being
// empty.
void recurrence_table_add_rows(recurrence_table& into, const recurrence_table& from,
                               const std::vector<key_index>* rows);
void recurrence_table_clear_rows(recurrence_table& table, const std::vector<key_index>* rows);

}  // namespace keydist
