/*
 * Decides by plain search which records a cell budget leaves. Records enter in index order, and
 * after each one the shortest held is dropped until the total fits, which may be the one just
 * added.
 */
#include "support/map_budget_reference.h"

#include <algorithm>

namespace keydist {

map_budget_result literal_map_budget(const std::vector<map_budget_record>& records,
                                     std::uint64_t budget) {
    map_budget_result result;
    for (std::size_t r = 0; r < records.size(); ++r) {
        result.kept.push_back(r);
        result.cells += records[r].cells;
        while (result.cells > budget && !result.kept.empty()) {
            // min_element returns the first of equal minima and kept stays in index order, so the
            // earlier of two equally long records goes.
            auto shortest = std::min_element(result.kept.begin(), result.kept.end(),
                                             [&](std::size_t a, std::size_t b) {
                                                 return records[a].length < records[b].length;
                                             });
            result.cells -= records[*shortest].cells;
            result.kept.erase(shortest);
            ++result.dropped;
        }
    }
    return result;
}

}  // namespace keydist
