/*
 * Keeps lists of 16-bit cell overflows and adds whole tables with their carries. Lookups are
 * binary searches and the merge walks two lists in step, so both need strictly ascending cells, an
 * order that carry_add and carries_merge preserve. add_cells records its wraps through carry_add;
 * wraps `from` had noted earlier must be merged separately, as count_chunks does.
 */
#include "counting/cell_carries.h"

#include <algorithm>

namespace keydist {

namespace {
bool before(const cell_carry& carry, std::uint64_t cell) { return carry.cell < cell; }
}  // namespace

void carry_add(cell_carries& carries, std::uint64_t cell, std::uint64_t wraps) {
    // Finds the cell's entry or the place where a new one keeps the list sorted.
    const auto at = std::lower_bound(carries.begin(), carries.end(), cell, before);
    if (at != carries.end() && at->cell == cell) {
        at->wraps += wraps;
    } else {
        carries.insert(at, cell_carry{cell, wraps});
    }
}

void carries_merge(cell_carries& into, const cell_carries& from) {
    if (from.empty()) return;
    if (into.empty()) {
        into = from;
        return;
    }
    cell_carries merged;
    merged.reserve(into.size() + from.size());
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < into.size() || j < from.size()) {
        // The end checks come first, so neither list is indexed past its end once it runs out.
        if (j == from.size() || (i < into.size() && into[i].cell < from[j].cell)) {
            merged.push_back(into[i++]);
        } else if (i == into.size() || from[j].cell < into[i].cell) {
            merged.push_back(from[j++]);
        } else {
            merged.push_back(cell_carry{into[i].cell, into[i].wraps + from[j].wraps});
            ++i;
            ++j;
        }
    }
    into.swap(merged);
}

std::uint64_t carried_count(const cell_carries& carries, std::uint64_t cell) {
    const auto at = std::lower_bound(carries.begin(), carries.end(), cell, before);
    if (at == carries.end() || at->cell != cell) return 0;
    // Three wraps give 3 << 16 = 196608, to be added to what the cell itself holds.
    return at->wraps << table_cell_bits;
}

void carries_between(const cell_carries& carries, std::uint64_t first, std::uint64_t end,
                     std::size_t* begin, std::size_t* stop) {
    const auto from = std::lower_bound(carries.begin(), carries.end(), first, before);
    // Searching on from `from` makes the range empty, not reversed, when `end` is below `first`.
    const auto to = std::lower_bound(from, carries.end(), end, before);
    *begin = static_cast<std::size_t>(from - carries.begin());
    *stop = static_cast<std::size_t>(to - carries.begin());
}

void add_cells(table_cell* cells, const table_cell* from, std::size_t size, cell_carries& carries) {
    // Runs of cells whose sums all fit go through a loop the compiler vectorises; a run with a
    // carry is added again one cell at a time.
    constexpr std::size_t run = 256;
    for (std::size_t start = 0; start < size; start += run) {
        const std::size_t end = std::min(size, start + run);
        unsigned over = 0;
        for (std::size_t i = start; i < end; ++i) {
            // Only reads, so the cells are still unchanged if the run must be added one by one.
            over |= (static_cast<unsigned>(cells[i]) + from[i]) >> table_cell_bits;
        }
        if (over == 0) {
            for (std::size_t i = start; i < end; ++i) {
                cells[i] = static_cast<table_cell>(cells[i] + from[i]);
            }
            continue;
        }
        for (std::size_t i = start; i < end; ++i) {
            const unsigned sum = static_cast<unsigned>(cells[i]) + from[i];
            cells[i] = static_cast<table_cell>(sum);
            // Two cells sum to at most 131070, hence one wrap at most: 65535 + 2 stores 1 and
            // notes one.
            if ((sum >> table_cell_bits) != 0) carry_add(carries, i);
        }
    }
}

}  // namespace keydist
