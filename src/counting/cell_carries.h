// Counts past 16 bits.
//
// A recurrence table keeps the low 16 bits of each count in its cell: half the memory of wider
// cells to clear, bring into the caches and read, and at K = 6 the table is most of a run's
// memory traffic. A cell that wraps from 65535 to 0 notes the wrap here: the list holds, for
// every cell that ever wrapped, how many times. One wrap takes 65536 counts of one cell, so the
// list stays short (at most one entry per 65536 counts) and is kept sorted by cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace keydist {

using table_cell = std::uint16_t;
constexpr unsigned table_cell_bits = 16;

struct cell_carry {
    std::uint64_t cell = 0;   // the cell's offset in its table
    std::uint64_t wraps = 0;  // each worth 2^16 counts
};

using cell_carries = std::vector<cell_carry>;  // sorted by cell, one entry per cell

// Notes `wraps` more wraps of `cell`.
void carry_add(cell_carries& carries, std::uint64_t cell, std::uint64_t wraps = 1);

// Adds every carry of `from` to `into`.
void carries_merge(cell_carries& into, const cell_carries& from);

// The counts `cell` holds beyond its 16 bits.
std::uint64_t carried_count(const cell_carries& carries, std::uint64_t cell);

// The carries of cells first .. end-1: carries[*begin .. *stop-1].
void carries_between(const cell_carries& carries, std::uint64_t first, std::uint64_t end,
                     std::size_t* begin, std::size_t* stop);

// cells[i] += from[i] for i < size (the whole table), carrying what passes 16 bits into
// `carries`.
void add_cells(table_cell* cells, const table_cell* from, std::size_t size, cell_carries& carries);

}  // namespace keydist
