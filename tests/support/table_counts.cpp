/*
 * Overwrites one cell of a table and its entries in the carry list together, so that a test can
 * plant counts wider than the cell.
 */
#include "support/table_counts.h"

#include <algorithm>

namespace keydist {

void set_count(recurrence_table& table, std::size_t cell, std::uint64_t count) {
    table.cells[cell] = static_cast<table_cell>(count);
    cell_carries& carries = table.carries;
    // Old carries of this cell go first, or they would still count towards it.
    carries.erase(std::remove_if(carries.begin(), carries.end(),
                                 [&](const cell_carry& carry) { return carry.cell == cell; }),
                  carries.end());
    if ((count >> table_cell_bits) != 0) carry_add(carries, cell, count >> table_cell_bits);
}

}  // namespace keydist
