// Counting record by record: a record's table is read when the record ends, added into the
// genome's table when one is kept, and cleared for the next record.
#pragma once

#include "counting/recurrence_counter.h"

namespace keydist {

// Adds every cell and tally of `from` into `into` (same K and distances).
void recurrence_table_add(recurrence_table& into, const recurrence_table& from);

// Zeroes every cell and tally, keeping the allocation.
void recurrence_table_clear(recurrence_table& table);

}  // namespace keydist
