#include "report/ranking.h"

#include <algorithm>
#include <limits>

namespace keydist {

namespace {

// Whether any of `values` exceeds its floor; written so that the compiler vectorises it.
template <std::size_t run>
bool any_above(const std::uint32_t* __restrict values, const std::uint32_t* __restrict floors) {
    unsigned any = 0;
    for (std::size_t j = 0; j < run; ++j) any |= values[j] > floors[j];
    return any != 0;
}

}  // namespace

void rank_key_strings_by_distance(const recurrence_table& table,
                                  std::vector<top_twelve>& by_distance) {
    const std::size_t window = static_cast<std::size_t>(table.window);
    by_distance.assign(window, top_twelve{});
    // floor[d]: the twelfth value so far at distance d; only a larger count can enter.
    std::vector<std::uint64_t> floor(window, 0);
    // The same, capped to 32 bits, for comparing with the 32-bit cells.
    std::vector<std::uint32_t> narrow_floor(window, 0);
    const bool folded = !table.folded.empty();
    const auto offer = [&](std::size_t base, std::size_t d, key_index row) {
        const std::uint64_t value = table.cells[base + d] + (folded ? table.folded[base + d] : 0);
        top_twelve& top = by_distance[d];
        top_twelve_offer(top, value, row);
        floor[d] = top.entries[ranked_entries - 1].value;
        narrow_floor[d] = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(floor[d], std::numeric_limits<std::uint32_t>::max()));
    };
    const key_index filling_rows = std::min<key_index>(ranked_entries, table.key_count);
    for (key_index row = 0; row < filling_rows; ++row) {
        const std::size_t base = static_cast<std::size_t>(row) * window;
        for (std::size_t d = 0; d < window; ++d) offer(base, d, row);
    }
    if (folded) {
        for (key_index row = filling_rows; row < table.key_count; ++row) {
            const std::size_t base = static_cast<std::size_t>(row) * window;
            for (std::size_t d = 0; d < window; ++d) {
                if (table.cells[base + d] + table.folded[base + d] > floor[d]) offer(base, d, row);
            }
        }
        return;
    }
    // Nearly every cell is below its floor: test a run of cells at once (the compiler
    // vectorises it) and look closer only at a run that holds a candidate.
    constexpr std::size_t run = 16;
    for (key_index row = filling_rows; row < table.key_count; ++row) {
        const std::size_t base = static_cast<std::size_t>(row) * window;
        const std::uint32_t* const cells = table.cells.data() + base;
        std::size_t d = 0;
        for (; d + run <= window; d += run) {
            if (!any_above<run>(cells + d, narrow_floor.data() + d)) continue;
            for (std::size_t j = d; j < d + run; ++j) {
                if (cells[j] > floor[j]) offer(base, j, row);
            }
        }
        for (; d < window; ++d) {
            if (cells[d] > floor[d]) offer(base, d, row);
        }
    }
}

void rank_distances_of_key_string(const recurrence_table& table, key_index row, top_twelve& top) {
    const std::size_t base = static_cast<std::size_t>(row) * static_cast<std::size_t>(table.window);
    if (table.folded.empty()) {
        select_top_twelve(table.cells.data() + base, table.window, top);
        return;
    }
    top = top_twelve{};
    for (std::int32_t d = 0; d < table.window; ++d) {
        top_twelve_offer(top,
                         table.cells[base + static_cast<std::size_t>(d)] +
                             table.folded[base + static_cast<std::size_t>(d)],
                         d);
    }
}

void rank_report_tables(const recurrence_table& table, report_rankings& rankings) {
    rank_key_strings_by_distance(table, rankings.by_distance);
    rankings.by_key_string.assign(static_cast<std::size_t>(table.key_count), top_twelve{});
    for (key_index s = 0; s < table.key_count; ++s) {
        rank_distances_of_key_string(table, s, rankings.by_key_string[static_cast<std::size_t>(s)]);
    }
}

}  // namespace keydist
