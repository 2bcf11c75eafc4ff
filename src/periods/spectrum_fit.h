// The baseline of a recurrence spectrum and its residuals, shared by period calling and the
// power spectrum.
//
// The spectrum is turned into a ratio q[d] = counts[d] / expected[d] (with no expected counts,
// q is the counts themselves). Its local level is a smooth fit of q: a running median over
// 2h + 1 distances (h = fit_half_width), then a running geometric mean of those medians over
// h + 1 distances; both windows are centred and shrink near the ends so that they stay
// symmetric. Within h distances of either end, where the median's window would be too narrow,
// the medians are replaced by a robust parabola (biweight least squares) through the logarithms
// of the 2h + 1 values at that end. A running median with a symmetric window follows any monotone
// trend exactly (the geometric decay of nearest recurrences, a slow drift of observed/expected)
// while a narrow peak or a rhythm shorter than the window leaves it unmoved. The baseline is
// expected x level.
#pragma once

#include <cstdint>
#include <vector>

namespace keydist {

struct spectrum_fit {
    std::int32_t max_distance = 0;  // D: counts[0 .. D]
    std::vector<double> baseline;   // per distance; 0 at distance 0
    std::vector<char> tested;       // distances 1 .. D whose baseline reaches the minimum
    std::int32_t tested_count = 0;
    // Distances from here on have a baseline (fitted, or below the fit's first distance from
    // the short-distance expectation); those whose baseline is below the minimum are not tested
    // as a whole, but a count far above the minimum still stands out against it (a spectrum with
    // no background, such as that of a record made only of tandem arrays).
    std::int32_t first_baseline = 1;
    double min_baseline = 0;
    // Per tested distance: 2 (sqrt(count + 3/8) - sqrt(baseline + 3/8)), the Poisson excess on a
    // scale where chance gives a standard deviation of about 1; 0 where not tested.
    std::vector<double> deviation;
    // Robust standard deviation of the tested deviations (1.4826 x their median absolute
    // deviation), at least 1: counts more scattered than Poisson (neighbouring distances that
    // move together, repeats) widen it, so that chance peaks stay below the threshold.
    double noise = 1;
};

// Buffers a fit reuses from one spectrum to the next: fitting many spectra (windows, key-strings)
// with one workspace allocates nothing once they have grown. A fit is the same with a fresh
// workspace or a used one.
struct fit_workspace {
    std::vector<double> ratio;
    std::vector<double> medians;
    std::vector<double> logs;
    std::vector<double> level;
    std::vector<double> deviations;
    std::vector<double> edge_x;  // the robust parabola at the ends
    std::vector<double> edge_y;
    std::vector<double> edge_weights;
    std::vector<double> edge_residuals;
    std::vector<double> edge_sorted;
    // log(v) of whole numbers v (counts), filled as they are met; NaN while not yet computed.
    std::vector<double> whole_logs;
    std::vector<std::uint64_t> keys;  // for kth_smallest and the running median
    std::vector<std::uint32_t> histogram;
};

// The k-th smallest (from 0) of `values` (none NaN), the value std::nth_element puts at k: by
// the bits of the values, 11 at a time, which needs no comparison of the many equal values a
// spectrum of counts gives. `values` is left as it was; `keys` is a buffer.
double kth_smallest(const std::vector<double>& values, std::size_t k,
                    std::vector<std::uint64_t>& keys);

// The running median of the smooth fit: medians[d] is the median of values[d - h .. d + h] with
// h = min(half_width, d - first, size - 1 - d), for d = first .. size-1; 0 below `first`.
void running_median(const std::vector<double>& values, std::int32_t half_width, std::int32_t first,
                    std::vector<double>& medians);

// The smooth fit described above, of values[first .. size-1], half-width `half_width`; 0 below
// `first`.
std::vector<double> smooth_level(const std::vector<double>& values, std::int32_t half_width,
                                 std::int32_t first = 1);

// The same into `level`, with the buffers of `workspace` (`level` must not be one of them).
void smooth_level_into(const std::vector<double>& values, std::int32_t half_width,
                       std::int32_t first, fit_workspace& workspace, std::vector<double>& level);

// Fits the baseline of `counts` (counts[d], d = 0 .. D) with `expected` (same length) or
// without (nullptr), over the distances from `first` on. Distances whose baseline is below
// `min_baseline` are not tested.
//
// `short_expected` (without `expected` only; may be null): the exact expected counts at
// distances 0 .. n - 1 (n > first) under a chain fitted on the genome, for the distances below
// `first`, where the counts follow from how key-strings overlap themselves and no smooth fit
// can follow them. Their baseline is short_expected[d] times the median of fitted baseline /
// short_expected over the distances first .. n - 1, so that it is as far above the chain as the
// fit is just beyond; they are then tested as every other distance.
spectrum_fit fit_spectrum(const std::vector<std::uint64_t>& counts,
                          const std::vector<double>* expected, std::int32_t half_width,
                          double min_baseline, std::int32_t first = 1,
                          const std::vector<double>* short_expected = nullptr);

// The same into `fit` (its vectors reused), with the buffers of `workspace`.
void fit_spectrum_into(const std::vector<std::uint64_t>& counts,
                       const std::vector<double>* expected, std::int32_t half_width,
                       double min_baseline, std::int32_t first, fit_workspace& workspace,
                       spectrum_fit& fit, const std::vector<double>* short_expected = nullptr);

// The baseline a distance is tested against: its own where it reaches `fit.min_baseline`, else
// the minimum itself (a count must stand far above that to count as a peak), and 0 below the
// first distance with a baseline.
double test_baseline(const spectrum_fit& fit, std::int64_t d);

// 2 (sqrt(observed + 3/8) - sqrt(baseline + 3/8)) / noise: the excess of a count (or a sum of
// counts) over its baseline in noise units.
double poisson_deviation(double observed, double baseline, double noise);

}  // namespace keydist
