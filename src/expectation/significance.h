// p-values of single cells and Benjamini-Hochberg q-values over a whole table.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "sequence/base_codes.h"

namespace keydist {

// P(X >= count) for X binomial with round(trials) trials (taken as at least `count`) of
// `probability` each; 1 for count 0. Summed term by term for means below 500, else the
// regularised incomplete beta I_p(count, trials - count + 1) of boost::math.
double binomial_upper_tail(std::uint64_t count, double trials, double probability);

// Benjamini-Hochberg over m p-values without holding them: the p-values are tallied in bins of
// 1/1024 of a binary order of magnitude, and a p-value's q-value is the least, over the bins at
// or above its own, of m * (the bin's upper end) / (p-values up to the bin's end), capped at 1.
// This is never below BH's q-value and at most 2^-10 (0.1 %) above it. p-values of exactly 1
// (cells never counted) need not be added one by one: they make up the rest of `cells`.
struct q_value_index {
    std::uint64_t cells = 0;  // m: every p-value, those of 1 included
    std::uint64_t added = 0;
    std::vector<std::uint64_t> counts;  // per bin, until finished
    std::vector<double> value;          // per bin, once finished: the q-value
};

void q_value_index_start(q_value_index& index, std::uint64_t cells);
void q_value_index_add(q_value_index& index, double p_value);
// Turns the tallies into q-values; call once, after the last add.
void q_value_index_finish(q_value_index& index);
double q_value_of(const q_value_index& index, double p_value);
// Whether every p-value from `low` to `high` (low <= high <= 1) falls in one bin (then has one
// q-value): the bins are the top bits of a double (below), 0 for anything not above 0.
inline bool same_q_value_bin(double low, double high) {
    if (!(low > 0)) return !(high > 0);
    std::uint64_t low_bits;
    std::uint64_t high_bits;
    std::memcpy(&low_bits, &low, sizeof low_bits);
    std::memcpy(&high_bits, &high, sizeof high_bits);
    return (low_bits >> 42) == (high_bits >> 42) && high < 1;
}

// One cell of the table with its statistics.
struct significant_cell {
    key_index key = 0;
    std::int32_t distance = 0;
    std::uint64_t count = 0;
    double expected = 0;
    double p_value = 1;
    double q_value = 1;
};

// The `capacity` cells with the lowest p-values seen (ties: larger count - expected first,
// then key-string and distance), kept as a heap while cells stream past.
struct lowest_cells {
    std::size_t capacity = 100;
    std::vector<significant_cell> heap;
};

void lowest_cells_offer(lowest_cells& cells, const significant_cell& cell);
// Whether a cell of p-value `p_value` could be kept: false when the list is full of cells below
// it (most cells of a table, turned away without a call).
inline bool lowest_cells_could_take(const lowest_cells& cells, double p_value) {
    return cells.heap.size() < cells.capacity ||
           (!cells.heap.empty() && p_value <= cells.heap.front().p_value);
}
// The kept cells, most significant first.
std::vector<significant_cell> lowest_cells_sorted(const lowest_cells& cells);

}  // namespace keydist
