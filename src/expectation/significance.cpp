#include "expectation/significance.h"

#include <algorithm>
#include <boost/math/special_functions/beta.hpp>
#include <cmath>
#include <cstring>

namespace keydist {

namespace {

// 1 / k for k = 1 .. 1000: the term-by-term sums multiply instead of dividing.
struct reciprocal_table {
    double value[1001];
    reciprocal_table() {
        value[0] = 0;
        for (int k = 1; k <= 1000; ++k) value[k] = 1.0 / k;
    }
};
const reciprocal_table reciprocals;

}  // namespace

double binomial_upper_tail(std::uint64_t count, double trials, double probability) {
    if (count == 0) return 1;
    if (probability <= 0) return 0;
    if (probability >= 1) return 1;
    const double x = static_cast<double>(count);
    const double n = std::max(std::nearbyint(trials), x);
    const double mean = n * probability;
    const double odds = probability / (1 - probability);
    // Small means, as nearly every cell has: sum the probabilities term by term from
    // P(X = 0) = (1 - p)^n, which cannot underflow here. Up to a few standard deviations above
    // the mean the p-value is 1 minus the lower tail; further up it is small and summed itself,
    // so that it keeps its precision.
    if (mean < 500 && count < 1000) {
        double term = std::exp(n * std::log1p(-probability));
        if (x <= mean + 5 * std::sqrt(mean) + 5) {
            double lower = 0;
            for (std::uint64_t k = 0; k < count; ++k) {
                lower += term;
                term *= (n - static_cast<double>(k)) * reciprocals.value[k + 1] * odds;
            }
            return std::max(0.0, 1 - lower);
        }
        for (std::uint64_t k = 0; k < count; ++k) {
            term *= (n - static_cast<double>(k)) * reciprocals.value[k + 1] * odds;
        }
        double upper = term;
        for (double k = x; k < n && term > 1e-17 * upper; ++k) {
            term *= (n - k) / (k + 1) * odds;
            upper += term;
        }
        return std::min(1.0, upper);
    }
    return boost::math::ibeta(x, n - x + 1, probability);
}

namespace {
// Bins by the top bits of the double: its exponent and the first 10 bits of its fraction, so
// that each binary order of magnitude has 1024 bins of equal width. For p in [0, 1] the order
// of the bits is the order of the values.
constexpr int fraction_bits_dropped = 42;  // as same_q_value_bin (significance.h)
constexpr std::size_t bin_count = (std::size_t{0x3FF0000000000000} >> fraction_bits_dropped) + 1;

std::size_t bin_of(double p) {
    if (!(p > 0)) return 0;
    if (p >= 1) return bin_count - 1;
    std::uint64_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    return static_cast<std::size_t>(bits >> fraction_bits_dropped);
}

// The largest p-value a bin can hold.
double bin_top(std::size_t bin) {
    if (bin + 1 >= bin_count) return 1;
    const std::uint64_t bits = (static_cast<std::uint64_t>(bin + 1) << fraction_bits_dropped) - 1;
    double p;
    std::memcpy(&p, &bits, sizeof p);
    return p;
}

bool before(const significant_cell& a, const significant_cell& b) {
    if (a.p_value != b.p_value) return a.p_value < b.p_value;
    const double excess_a = static_cast<double>(a.count) - a.expected;
    const double excess_b = static_cast<double>(b.count) - b.expected;
    if (excess_a != excess_b) return excess_a > excess_b;
    if (a.key != b.key) return a.key < b.key;
    return a.distance < b.distance;
}
}  // namespace

void q_value_index_start(q_value_index& index, std::uint64_t cells) {
    index.cells = cells;
    index.added = 0;
    index.counts.assign(bin_count, 0);
    index.value.clear();
}

void q_value_index_add(q_value_index& index, double p_value) {
    ++index.counts[bin_of(p_value)];
    ++index.added;
}

void q_value_index_finish(q_value_index& index) {
    if (index.cells > index.added) index.counts[bin_count - 1] += index.cells - index.added;
    const double m = static_cast<double>(index.cells);
    index.value.assign(bin_count, 1.0);
    std::uint64_t up_to = 0;
    for (std::size_t bin = 0; bin < bin_count; ++bin) {
        up_to += index.counts[bin];
        if (index.counts[bin] > 0) index.value[bin] = m * bin_top(bin) / static_cast<double>(up_to);
    }
    double smallest = 1;
    for (std::size_t bin = bin_count; bin-- > 0;) {
        if (index.counts[bin] > 0) smallest = std::min(smallest, index.value[bin]);
        index.value[bin] = smallest;
    }
    index.counts.clear();
    index.counts.shrink_to_fit();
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
