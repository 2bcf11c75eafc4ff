#include "windows/record_counts.h"

#include <algorithm>
#include <limits>

namespace keydist {

void recurrence_table_add(recurrence_table& into, const recurrence_table& from) {
    // A record adds at most one count per key-string position to the cells: fold first when
    // that could wrap a 32-bit cell.
    const std::uint64_t added = from.positions;
    if (into.counted_since_fold + added > std::numeric_limits<std::uint32_t>::max()) {
        recurrence_table_fold(into);
    }
    into.counted_since_fold += added;
    std::uint32_t* const sums = into.cells.data();
    const std::uint32_t* const cells = from.cells.data();
    for (std::size_t i = 0; i < from.cells.size(); ++i) sums[i] += cells[i];
    if (!from.folded.empty()) {
        if (into.folded.empty()) into.folded.assign(into.cells.size(), 0);
        for (std::size_t i = 0; i < from.folded.size(); ++i) into.folded[i] += from.folded[i];
    }
    into.positions += from.positions;
    into.beyond_window += from.beyond_window;
}

void recurrence_table_clear(recurrence_table& table) {
    std::fill(table.cells.begin(), table.cells.end(), 0);
    table.folded.clear();
    table.folded.shrink_to_fit();
    table.counted_since_fold = 0;
    table.positions = 0;
    table.beyond_window = 0;
}

}  // namespace keydist
