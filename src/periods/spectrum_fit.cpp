#include "periods/spectrum_fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace keydist {

namespace {

double median_of(std::vector<double>& values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Within h distances of either end the median's window had to shrink and follows the values
// there too closely (a peak at the first distance would be its own baseline). There the level
// is a robust parabola through the logarithms of the 2h + 1 values at that end instead,
// extended to the end: least squares, refitted four times with Tukey's biweight (weights
// (1 - (r / 6s)^2)^2 for a residual r, s the residuals' median absolute value), so that peaks
// and the teeth of a rhythm lose their pull. A parabola in the logarithm follows a geometric
// decay and the mild bend of a mixture of them. Values of 0 take no part.
void fit_edge(const std::vector<double>& values, std::vector<double>& medians, std::int32_t from,
              std::int32_t to, std::int32_t replace_from, std::int32_t replace_to,
              fit_workspace& workspace) {
    std::vector<double>& xs = workspace.edge_x;
    std::vector<double>& ys = workspace.edge_y;
    xs.clear();
    ys.clear();
    const double centre = (from + to) / 2.0;
    const double scale = std::max(1.0, (to - from) / 2.0);
    for (std::int32_t d = from; d <= to; ++d) {
        if (values[static_cast<std::size_t>(d)] > 0) {
            xs.push_back((d - centre) / scale);
            ys.push_back(std::log(values[static_cast<std::size_t>(d)]));
        }
    }
    if (xs.size() * 2 < static_cast<std::size_t>(to - from + 1) || xs.size() < 6) return;
    std::vector<double>& weights = workspace.edge_weights;
    weights.assign(xs.size(), 1.0);
    double a = 0;
    double b = 0;
    double c = 0;
    for (int round = 0; round < 5; ++round) {
        // normal equations of y = a + b x + c x^2
        double m[3][4] = {};
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const double p[3] = {1, xs[i], xs[i] * xs[i]};
            for (int r = 0; r < 3; ++r) {
                for (int col = 0; col < 3; ++col) m[r][col] += weights[i] * p[r] * p[col];
                m[r][3] += weights[i] * p[r] * ys[i];
            }
        }
        for (int pivot = 0; pivot < 3; ++pivot) {
            if (std::fabs(m[pivot][pivot]) < 1e-12) return;
            for (int r = 0; r < 3; ++r) {
                if (r == pivot) continue;
                const double factor = m[r][pivot] / m[pivot][pivot];
                for (int col = pivot; col < 4; ++col) m[r][col] -= factor * m[pivot][col];
            }
        }
        a = m[0][3] / m[0][0];
        b = m[1][3] / m[1][1];
        c = m[2][3] / m[2][2];
        std::vector<double>& residuals = workspace.edge_residuals;
        residuals.resize(xs.size());
        for (std::size_t i = 0; i < xs.size(); ++i) {
            residuals[i] = std::fabs(ys[i] - (a + b * xs[i] + c * xs[i] * xs[i]));
        }
        std::vector<double>& sorted = workspace.edge_sorted;
        sorted = residuals;
        const double spread = median_of(sorted);
        if (spread <= 0) break;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const double u = residuals[i] / (6 * spread);
            weights[i] = u < 1 ? (1 - u * u) * (1 - u * u) : 0.0;
        }
    }
    for (std::int32_t d = replace_from; d <= replace_to; ++d) {
        const double x = (d - centre) / scale;
        medians[static_cast<std::size_t>(d)] = std::exp(a + b * x + c * x * x);
    }
}

}  // namespace

namespace {

// The bits of a double as an unsigned number of the same order (for values that are not NaN;
// -0 comes just before +0).
std::uint64_t order_key(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

double value_of_key(std::uint64_t key) {
    const std::uint64_t bits = (key >> 63) != 0 ? key & ~(std::uint64_t{1} << 63) : ~key;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Keys of whole numbers (the numbers plus one) below this are tallied in a histogram by the
// running median.
constexpr std::uint64_t median_histogram_size = 1024;
// Bins the histogram is searched over for the median's next value before the window is.
constexpr std::uint64_t median_bin_search = 64;

// Whether values[first ..] are all whole numbers from +0 to 2^53, read into `whole` if so, as
// the numbers plus one (0 stands for none).
bool read_whole_numbers(const std::vector<double>& values, std::int32_t first,
                        std::vector<std::uint64_t>& whole) {
    whole.resize(values.size());
    for (std::size_t i = static_cast<std::size_t>(std::max(first, 0)); i < values.size(); ++i) {
        const double value = values[i];
        if (!(value >= 0 && value <= 0x1.0p53 && !std::signbit(value) &&
              value == std::floor(value)))
            return false;
        whole[i] = static_cast<std::uint64_t>(value) + 1;
    }
    return true;
}

// The window's nearest key below (`down`) or above `median`, and how many times it occurs
// there: with a histogram of the window's small keys (`tally`, else null), from its bins beside
// the median where they must hold it, else by one look over the window k[low .. high] with no
// branch on its keys (which would go either way). There is one. No key is 0 or all ones: they
// stand for none.
template <bool down>
void next_key(const std::uint64_t* k, std::int32_t low, std::int32_t high,
              const std::uint32_t* tally, std::uint64_t median, std::uint64_t& next,
              std::int32_t& count) {
    constexpr std::uint64_t none = down ? 0 : ~std::uint64_t{0};
    next = none;
    count = 0;
    if (tally != nullptr) {
        // Every key below a median within the histogram is in it; above, the bins up to the
        // histogram's end hold every key up to there.
        std::uint64_t from = median;  // bins from .. to, searched away from the median
        std::uint64_t to = median;
        if (down) {
            if (median <= median_histogram_size) {
                from = median - 1;
                to = median > median_bin_search ? median - median_bin_search : 1;
            }
        } else {
            from = median + 1;
            to = std::min(median + median_bin_search, median_histogram_size - 1);
        }
        for (std::uint64_t bin = from; down ? bin >= to && bin < median : bin <= to;
             down ? --bin : ++bin) {
            if (tally[bin] != 0) {
                next = bin;
                count = static_cast<std::int32_t>(tally[bin]);
                return;
            }
        }
    }
    for (std::int32_t j = low; j <= high; ++j) {
        const bool beyond = down ? k[j] < median : k[j] > median;
        const std::uint64_t candidate = beyond ? k[j] : none;
        const bool nearer = down ? candidate > next : candidate < next;
        count = nearer ? 1 : count + (candidate == next);
        next = nearer ? candidate : next;
    }
}

// Running median with a centred window of 2h + 1 values, h shrinking near the ends so that the
// window stays symmetric (h <= d - first and h <= n - 1 - d over the values first .. n-1). The
// window is k[low .. high] itself, the keys of the values (same order); beside the median m it
// keeps how many of its keys lie below m and how many equal it. A step changes the median's
// rank among them by at most one distinct value, so the median only moves to the next smaller
// or larger key of the window (next_key); a spectrum of counts, full of ties, rarely moves it
// at all. With `tallied` (keys of whole numbers) the window's small keys are also counted in
// `histogram`. medians[d] = value_of(the median's key).
template <bool tallied, typename ValueOf>
void running_median_of_keys(std::int32_t n, std::int32_t half_width, std::int32_t first,
                            const std::uint64_t* k, std::vector<std::uint32_t>& histogram,
                            std::vector<double>& medians, ValueOf value_of) {
    std::uint32_t* tally = nullptr;
    if (tallied) {
        histogram.assign(median_histogram_size, 0);
        tally = histogram.data();
    }
    std::int32_t low = first;  // the window holds k[low .. high]
    std::int32_t high = first;
    std::uint64_t median = k[first];
    std::int32_t below = 0;  // keys of the window below `median`
    std::int32_t equal = 1;  // and equal to it
    if (tallied && median < median_histogram_size) ++tally[median];
    const auto take_in = [&](std::uint64_t key) {
        below += key < median;
        equal += key == median;
        if (tallied && key < median_histogram_size) ++tally[key];
    };
    const auto take_out = [&](std::uint64_t key) {
        below -= key < median;
        equal -= key == median;
        if (tallied && key < median_histogram_size) --tally[key];
    };
    for (std::int32_t d = first; d < n; ++d) {
        const std::int32_t h = std::min({half_width, d - first, n - 1 - d});
        const std::int32_t new_low = d - h;
        const std::int32_t new_high = d + h;
        while (high < new_high) take_in(k[++high]);
        while (low < new_low) take_out(k[low++]);
        while (high > new_high) take_out(k[high--]);
        const std::int32_t rank = h;  // of the median among the 2h + 1 keys
        std::uint64_t next;
        std::int32_t count;
        while (below > rank) {
            next_key<true>(k, low, high, tally, median, next, count);
            median = next;
            equal = count;
            below -= equal;
        }
        while (below + equal <= rank) {
            next_key<false>(k, low, high, tally, median, next, count);
            below += equal;
            median = next;
            equal = count;
        }
        medians[static_cast<std::size_t>(d)] = value_of(median);
    }
}

// The running median above of `values`: whole numbers (spectra of counts) through their keys
// and histogram, anything else through the order keys of its doubles (-0 just below +0, and no
// value NaN, whose keys stand for none).
void running_median_of(const std::vector<double>& values, std::int32_t half_width,
                       std::int32_t first, std::vector<std::uint64_t>& keys,
                       std::vector<std::uint32_t>& histogram, std::vector<double>& medians) {
    const std::int32_t n = static_cast<std::int32_t>(values.size());
    medians.assign(values.size(), 0.0);
    if (first >= n) return;
    if (read_whole_numbers(values, first, keys)) {
        running_median_of_keys<true>(
            n, half_width, first, keys.data(), histogram, medians,
            [](std::uint64_t key) { return static_cast<double>(key - 1); });
        return;
    }
    keys.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) keys[i] = order_key(values[i]);
    running_median_of_keys<false>(n, half_width, first, keys.data(), histogram, medians,
                                  value_of_key);
}

}  // namespace

void running_median(const std::vector<double>& values, std::int32_t half_width, std::int32_t first,
                    std::vector<double>& medians) {
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> histogram;
    running_median_of(values, half_width, first, keys, histogram, medians);
}

double kth_smallest(const std::vector<double>& values, std::size_t k,
                    std::vector<std::uint64_t>& keys) {
    keys.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) keys[i] = order_key(values[i]);
    std::size_t remaining = keys.size();
    std::uint64_t* const key = keys.data();
    constexpr int radix_bits = 11;
    constexpr std::size_t buckets = std::size_t{1} << radix_bits;
    std::uint32_t histogram[buckets];
    // The candidates share their bits above `shift`; the one sought is the k-th among them.
    for (int shift = 64 - radix_bits; remaining > 32; shift = std::max(0, shift - radix_bits)) {
        std::fill(histogram, histogram + buckets, 0);
        for (std::size_t i = 0; i < remaining; ++i) ++histogram[(key[i] >> shift) & (buckets - 1)];
        std::size_t bucket = 0;
        while (k >= histogram[bucket]) k -= histogram[bucket++];
        std::size_t kept = 0;
        for (std::size_t i = 0; i < remaining; ++i) {
            const std::uint64_t candidate = key[i];
            key[kept] = candidate;
            kept += ((candidate >> shift) & (buckets - 1)) == bucket;
        }
        remaining = kept;
        if (shift == 0) return value_of_key(key[0]);  // all bits alike: equal values
    }
    std::nth_element(key, key + k, key + remaining);
    return value_of_key(key[k]);
}

namespace {

// Whole numbers below this have their logarithm kept in fit_workspace.whole_logs.
constexpr double whole_log_limit = 65536;

// std::log(value), looked up for whole numbers already met.
double log_of(double value, fit_workspace& workspace) {
    if (!(value >= 0 && value < whole_log_limit) ||
        value != static_cast<double>(static_cast<std::int32_t>(value)))
        return std::log(value);
    const std::size_t at = static_cast<std::size_t>(value);
    std::vector<double>& logs = workspace.whole_logs;
    if (at >= logs.size()) {
        logs.resize(std::max(at + 1, 2 * logs.size()), std::numeric_limits<double>::quiet_NaN());
    }
    if (std::isnan(logs[at])) logs[at] = std::log(value);
    return logs[at];
}

}  // namespace

std::vector<double> smooth_level(const std::vector<double>& values, std::int32_t half_width,
                                 std::int32_t first) {
    fit_workspace workspace;
    std::vector<double> level;
    smooth_level_into(values, half_width, first, workspace, level);
    return level;
}

void smooth_level_into(const std::vector<double>& values, std::int32_t half_width,
                       std::int32_t first, fit_workspace& workspace, std::vector<double>& level) {
    first = std::max(first, 1);
    std::vector<double>& medians = workspace.medians;
    running_median_of(values, half_width, first, workspace.keys, workspace.histogram, medians);
    const std::int32_t n = static_cast<std::int32_t>(values.size());
    const std::int32_t span = 2 * half_width + 1;
    if (half_width > 0 && n - first >= span) {
        fit_edge(values, medians, first, first + span - 1, first, first + half_width - 1,
                 workspace);
        fit_edge(values, medians, n - span, n - 1, n - half_width, n - 1, workspace);
    }
    double largest = 0;
    for (const double m : medians) largest = std::max(largest, m);
    const double floor = largest > 0 ? largest * 1e-9 : 1e-300;
    // prefix sums of log(median) for the running geometric mean
    std::vector<double>& logs = workspace.logs;
    logs.assign(values.size() + 1, 0.0);
    for (std::int32_t d = first; d < n; ++d) {
        logs[static_cast<std::size_t>(d) + 1] =
            logs[static_cast<std::size_t>(d)] +
            log_of(std::max(medians[static_cast<std::size_t>(d)], floor), workspace);
    }
    level.assign(values.size(), 0.0);
    const std::int32_t mean_half = half_width / 2;
    // Where the medians are flat the mean's argument repeats: the last one is kept.
    double last_argument = std::numeric_limits<double>::quiet_NaN();
    double last_value = 0;
    for (std::int32_t d = first; d < n; ++d) {
        const std::int32_t h = std::min({mean_half, d - first, n - 1 - d});
        const double sum =
            logs[static_cast<std::size_t>(d + h) + 1] - logs[static_cast<std::size_t>(d - h)];
        const double argument = sum / (2 * h + 1);
        if (argument != last_argument) {
            last_argument = argument;
            last_value = std::exp(argument);
        }
        const double value = last_value;
        level[static_cast<std::size_t>(d)] = value <= floor * 1.0000001 ? 0.0 : value;
    }
}

double poisson_deviation(double observed, double baseline, double noise) {
    return 2 * (std::sqrt(observed + 0.375) - std::sqrt(baseline + 0.375)) / noise;
}

spectrum_fit fit_spectrum(const std::vector<std::uint64_t>& counts,
                          const std::vector<double>* expected, std::int32_t half_width,
                          double min_baseline, std::int32_t first,
                          const std::vector<double>* short_expected) {
    fit_workspace workspace;
    spectrum_fit fit;
    fit_spectrum_into(counts, expected, half_width, min_baseline, first, workspace, fit,
                      short_expected);
    return fit;
}

double test_baseline(const spectrum_fit& fit, std::int64_t d) {
    if (d < fit.first_baseline || d > fit.max_distance) return 0;
    return std::max(fit.baseline[static_cast<std::size_t>(d)], fit.min_baseline);
}

namespace {

// The baseline below the fit's first distance from the short-distance expectation (see
// fit_spectrum): the chain's counts scaled to the fit just beyond. Returns the first distance
// with a baseline.
std::int32_t fill_short_baseline(const std::vector<double>& short_expected, std::int32_t first,
                                 std::vector<double>& ratios, std::vector<double>& baseline) {
    const std::size_t n = std::min(short_expected.size(), baseline.size());
    if (static_cast<std::size_t>(first) >= n) return first;
    ratios.clear();
    for (std::size_t d = static_cast<std::size_t>(first); d < n; ++d) {
        if (short_expected[d] > 0 && baseline[d] > 0)
            ratios.push_back(baseline[d] / short_expected[d]);
    }
    const double scale = ratios.empty() ? 0.0 : median_of(ratios);
    for (std::size_t d = 1; d < static_cast<std::size_t>(first); ++d) {
        baseline[d] = scale * short_expected[d];
    }
    return 1;
}

}  // namespace

void fit_spectrum_into(const std::vector<std::uint64_t>& counts,
                       const std::vector<double>* expected, std::int32_t half_width,
                       double min_baseline, std::int32_t first, fit_workspace& workspace,
                       spectrum_fit& fit, const std::vector<double>* short_expected) {
    first = std::max(first, 1);
    const std::size_t n = counts.size();
    fit.max_distance = n == 0 ? 0 : static_cast<std::int32_t>(n - 1);
    fit.baseline.assign(n, 0.0);
    fit.tested.assign(n, 0);
    fit.tested_count = 0;
    fit.deviation.assign(n, 0.0);
    fit.noise = 1;
    fit.first_baseline = first;
    fit.min_baseline = min_baseline;
    if (n < 2) return;

    std::vector<double>& ratio = workspace.ratio;
    ratio.assign(n, 0.0);
    for (std::size_t d = 1; d < n; ++d) {
        const double scale = expected != nullptr ? (*expected)[d] : 1.0;
        ratio[d] = scale > 0 ? static_cast<double>(counts[d]) / scale : 0.0;
    }
    std::vector<double>& level = workspace.level;
    smooth_level_into(ratio, half_width, first, workspace, level);
    for (std::size_t d = static_cast<std::size_t>(first); d < n; ++d) {
        const double scale = expected != nullptr ? (*expected)[d] : 1.0;
        fit.baseline[d] = scale > 0 ? scale * level[d] : 0.0;
    }
    if (short_expected != nullptr && expected == nullptr && first > 1) {
        fit.first_baseline =
            fill_short_baseline(*short_expected, first, workspace.edge_sorted, fit.baseline);
    }
    std::vector<double>& tested_deviations = workspace.deviations;
    tested_deviations.clear();
    // poisson_deviation(count, baseline, 1), the root of a baseline kept while it repeats.
    double last_baseline = std::numeric_limits<double>::quiet_NaN();
    double baseline_root = 0;
    for (std::size_t d = static_cast<std::size_t>(fit.first_baseline); d < n; ++d) {
        const double baseline = fit.baseline[d];
        if (baseline < min_baseline || baseline <= 0) continue;
        fit.tested[d] = 1;
        ++fit.tested_count;
        if (baseline != last_baseline) {
            last_baseline = baseline;
            baseline_root = std::sqrt(baseline + 0.375);
        }
        fit.deviation[d] = 2 * (std::sqrt(static_cast<double>(counts[d]) + 0.375) - baseline_root);
        tested_deviations.push_back(fit.deviation[d]);
    }
    if (tested_deviations.size() >= 3) {
        const double median =
            kth_smallest(tested_deviations, tested_deviations.size() / 2, workspace.keys);
        // The noise is at least 1: when the median absolute deviation is small enough for that,
        // counting the deviations small enough tells it without finding the median's value.
        const std::size_t rank = tested_deviations.size() / 2;
        std::size_t small = 0;
        for (double& value : tested_deviations) {
            value = std::fabs(value - median);
            small += 1.4826 * value <= 1.0;
        }
        if (small > rank) {
            fit.noise = 1;
        } else {
            fit.noise =
                std::max(1.0, 1.4826 * kth_smallest(tested_deviations, rank, workspace.keys));
        }
    }
    for (std::size_t d = 1; d < n; ++d) fit.deviation[d] /= fit.noise;
}

}  // namespace keydist
