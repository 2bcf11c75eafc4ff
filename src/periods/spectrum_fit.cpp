#include "periods/spectrum_fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace keydist {

namespace {

// Running median with a centred window of 2h + 1 values, h shrinking near the ends so that the
// window stays symmetric (h <= d - first and h <= n - 1 - d over the values first .. n-1). The
// window's values are kept sorted; where the window keeps its width, one step takes one value
// out and puts the next in by moving only the values between the two places.
std::vector<double> running_median(const std::vector<double>& values, std::int32_t half_width,
                                   std::int32_t first) {
    const std::int32_t n = static_cast<std::int32_t>(values.size());
    std::vector<double> medians(values.size(), 0.0);
    std::vector<double> window;
    window.reserve(static_cast<std::size_t>(2 * half_width + 1));
    std::int32_t low = first;  // the window holds values[low .. high]
    std::int32_t high = first - 1;
    const auto insert = [&](double value) {
        window.insert(std::upper_bound(window.begin(), window.end(), value), value);
    };
    const auto erase = [&](double value) {
        window.erase(std::lower_bound(window.begin(), window.end(), value));
    };
    const auto replace = [&](double out, double in) {
        std::size_t at = static_cast<std::size_t>(
            std::lower_bound(window.begin(), window.end(), out) - window.begin());
        double* const w = window.data();
        const std::size_t size = window.size();
        while (at + 1 < size && w[at + 1] < in) {
            w[at] = w[at + 1];
            ++at;
        }
        while (at > 0 && w[at - 1] > in) {
            w[at] = w[at - 1];
            --at;
        }
        w[at] = in;
    };
    for (std::int32_t d = first; d < n; ++d) {
        const std::int32_t h = std::min({half_width, d - first, n - 1 - d});
        const std::int32_t new_low = d - h;
        const std::int32_t new_high = d + h;
        if (new_low == low + 1 && new_high == high + 1) {
            replace(values[static_cast<std::size_t>(low)],
                    values[static_cast<std::size_t>(new_high)]);
            low = new_low;
            high = new_high;
        } else {
            while (high < new_high) insert(values[static_cast<std::size_t>(++high)]);
            while (low < new_low) erase(values[static_cast<std::size_t>(low++)]);
            while (high > new_high) erase(values[static_cast<std::size_t>(high--)]);
        }
        medians[static_cast<std::size_t>(d)] = window[window.size() / 2];
    }
    return medians;
}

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
              std::int32_t to, std::int32_t replace_from, std::int32_t replace_to) {
    std::vector<double> xs;
    std::vector<double> ys;
    const double centre = (from + to) / 2.0;
    const double scale = std::max(1.0, (to - from) / 2.0);
    for (std::int32_t d = from; d <= to; ++d) {
        if (values[static_cast<std::size_t>(d)] > 0) {
            xs.push_back((d - centre) / scale);
            ys.push_back(std::log(values[static_cast<std::size_t>(d)]));
        }
    }
    if (xs.size() * 2 < static_cast<std::size_t>(to - from + 1) || xs.size() < 6) return;
    std::vector<double> weights(xs.size(), 1.0);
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
        std::vector<double> residuals(xs.size());
        for (std::size_t i = 0; i < xs.size(); ++i) {
            residuals[i] = std::fabs(ys[i] - (a + b * xs[i] + c * xs[i] * xs[i]));
        }
        std::vector<double> sorted = residuals;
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

std::vector<double> smooth_level(const std::vector<double>& values, std::int32_t half_width,
                                 std::int32_t first) {
    first = std::max(first, 1);
    std::vector<double> medians = running_median(values, half_width, first);
    const std::int32_t n = static_cast<std::int32_t>(values.size());
    const std::int32_t span = 2 * half_width + 1;
    if (half_width > 0 && n - first >= span) {
        fit_edge(values, medians, first, first + span - 1, first, first + half_width - 1);
        fit_edge(values, medians, n - span, n - 1, n - half_width, n - 1);
    }
    double largest = 0;
    for (const double m : medians) largest = std::max(largest, m);
    const double floor = largest > 0 ? largest * 1e-9 : 1e-300;
    // prefix sums of log(median) for the running geometric mean
    std::vector<double> logs(values.size() + 1, 0.0);
    for (std::int32_t d = first; d < n; ++d) {
        logs[static_cast<std::size_t>(d) + 1] =
            logs[static_cast<std::size_t>(d)] +
            std::log(std::max(medians[static_cast<std::size_t>(d)], floor));
    }
    std::vector<double> level(values.size(), 0.0);
    const std::int32_t mean_half = half_width / 2;
    for (std::int32_t d = first; d < n; ++d) {
        const std::int32_t h = std::min({mean_half, d - first, n - 1 - d});
        const double sum =
            logs[static_cast<std::size_t>(d + h) + 1] - logs[static_cast<std::size_t>(d - h)];
        const double value = std::exp(sum / (2 * h + 1));
        level[static_cast<std::size_t>(d)] = value <= floor * 1.0000001 ? 0.0 : value;
    }
    return level;
}

double poisson_deviation(double observed, double baseline, double noise) {
    return 2 * (std::sqrt(observed + 0.375) - std::sqrt(baseline + 0.375)) / noise;
}

spectrum_fit fit_spectrum(const std::vector<std::uint64_t>& counts,
                          const std::vector<double>* expected, std::int32_t half_width,
                          double min_baseline, std::int32_t first) {
    first = std::max(first, 1);
    spectrum_fit fit;
    const std::size_t n = counts.size();
    fit.max_distance = n == 0 ? 0 : static_cast<std::int32_t>(n - 1);
    fit.baseline.assign(n, 0.0);
    fit.tested.assign(n, 0);
    fit.deviation.assign(n, 0.0);
    if (n < 2) return fit;

    std::vector<double> ratio(n, 0.0);
    for (std::size_t d = 1; d < n; ++d) {
        const double scale = expected != nullptr ? (*expected)[d] : 1.0;
        ratio[d] = scale > 0 ? static_cast<double>(counts[d]) / scale : 0.0;
    }
    const std::vector<double> level = smooth_level(ratio, half_width, first);
    std::vector<double> tested_deviations;
    for (std::size_t d = static_cast<std::size_t>(first); d < n; ++d) {
        const double scale = expected != nullptr ? (*expected)[d] : 1.0;
        const double baseline = scale > 0 ? scale * level[d] : 0.0;
        fit.baseline[d] = baseline;
        if (baseline < min_baseline || baseline <= 0) continue;
        fit.tested[d] = 1;
        ++fit.tested_count;
        fit.deviation[d] = poisson_deviation(static_cast<double>(counts[d]), baseline, 1.0);
        tested_deviations.push_back(fit.deviation[d]);
    }
    if (tested_deviations.size() >= 3) {
        const auto middle =
            tested_deviations.begin() + static_cast<std::ptrdiff_t>(tested_deviations.size() / 2);
        std::nth_element(tested_deviations.begin(), middle, tested_deviations.end());
        const double median = *middle;
        for (double& value : tested_deviations) value = std::fabs(value - median);
        std::nth_element(tested_deviations.begin(), middle, tested_deviations.end());
        fit.noise = std::max(1.0, 1.4826 * *middle);
    }
    for (std::size_t d = 1; d < n; ++d) fit.deviation[d] /= fit.noise;
    return fit;
}

}  // namespace keydist
