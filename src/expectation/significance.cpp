#include "expectation/significance.h"

#include <algorithm>
#include <boost/math/special_functions/beta.hpp>
#include <cmath>

namespace keydist {

double binomial_upper_tail(std::uint64_t count, double trials, double probability) {
    if (count == 0) return 1;
    if (probability <= 0) return 0;
    if (probability >= 1) return 1;
    const double x = static_cast<double>(count);
    const double n = std::max(trials, x);
    return boost::math::ibeta(x, n - x + 1, probability);
}

namespace {
constexpr int bins_per_octave = 1024;
constexpr int octaves = 1075;  // down to the smallest double, 2^-1074
// Bin 0: p = 0; then ascending p; the last bin holds p = 1 exactly.
constexpr std::size_t bin_count = std::size_t{octaves} * bins_per_octave + 2;

std::size_t bin_of(double p) {
    if (!(p > 0)) return 0;
    if (p >= 1) return bin_count - 1;
    const double place = (std::log2(p) + octaves) * bins_per_octave;
    const std::size_t bin = place < 0 ? 0 : static_cast<std::size_t>(place);
    return std::min<std::size_t>(bin + 1, bin_count - 2);
}

bool before(const significant_cell& a, const significant_cell& b) {
    if (a.p_value != b.p_value) return a.p_value < b.p_value;
    const double ra = a.expected > 0 ? static_cast<double>(a.count) / a.expected : HUGE_VAL;
    const double rb = b.expected > 0 ? static_cast<double>(b.count) / b.expected : HUGE_VAL;
    if (ra != rb) return ra > rb;
    if (a.key != b.key) return a.key < b.key;
    return a.distance < b.distance;
}
}  // namespace

void q_value_index_start(q_value_index& index, std::uint64_t cells) {
    index.cells = cells;
    index.added = 0;
    index.counts.assign(bin_count, 0);
    index.value.assign(bin_count, 0);
}

void q_value_index_add(q_value_index& index, double p_value) {
    const std::size_t bin = bin_of(p_value);
    ++index.counts[bin];
    index.value[bin] = std::max(index.value[bin], p_value);
    ++index.added;
}

void q_value_index_finish(q_value_index& index) {
    if (index.cells > index.added) {
        index.counts[bin_count - 1] += index.cells - index.added;
        index.value[bin_count - 1] = 1;
    }
    const double m = static_cast<double>(index.cells);
    std::uint64_t up_to = 0;
    std::vector<double> ratio(bin_count, 1.0);
    for (std::size_t bin = 0; bin < bin_count; ++bin) {
        up_to += index.counts[bin];
        if (index.counts[bin] > 0) ratio[bin] = m * index.value[bin] / static_cast<double>(up_to);
    }
    double smallest = 1;
    for (std::size_t bin = bin_count; bin-- > 0;) {
        if (index.counts[bin] > 0) smallest = std::min(smallest, ratio[bin]);
        index.value[bin] = smallest;
    }
}

double q_value_of(const q_value_index& index, double p_value) {
    return index.value[bin_of(p_value)];
}

void lowest_cells_offer(lowest_cells& cells, const significant_cell& cell) {
    if (cells.capacity == 0) return;
    if (cells.heap.size() < cells.capacity) {
        cells.heap.push_back(cell);
        std::push_heap(cells.heap.begin(), cells.heap.end(), before);
        return;
    }
    if (!before(cell, cells.heap.front())) return;
    std::pop_heap(cells.heap.begin(), cells.heap.end(), before);
    cells.heap.back() = cell;
    std::push_heap(cells.heap.begin(), cells.heap.end(), before);
}

std::vector<significant_cell> lowest_cells_sorted(const lowest_cells& cells) {
    std::vector<significant_cell> sorted = cells.heap;
    std::sort(sorted.begin(), sorted.end(), before);
    return sorted;
}

}  // namespace keydist
