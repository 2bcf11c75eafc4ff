#include "windows/record_counts.h"

#include <algorithm>

namespace keydist {

void recurrence_table_add(recurrence_table& into, const recurrence_table& from) {
    add_cells(into.cells.data(), from.cells.data(), from.cells.size(), into.carries);
    carries_merge(into.carries, from.carries);
    into.positions += from.positions;
    into.beyond_window += from.beyond_window;
}

void recurrence_table_clear(recurrence_table& table) {
    std::fill(table.cells.begin(), table.cells.end(), 0);
    table.carries.clear();
    table.positions = 0;
    table.beyond_window = 0;
}

}  // namespace keydist
