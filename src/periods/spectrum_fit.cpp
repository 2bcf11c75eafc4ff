#include "periods/spectrum_fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace keydist {

namespace {

// Running median with a centred window of 2h + 1 values, h shrinking near the ends so that the
// window stays symmetric (h <= d - 1 and h <= n - 1 - d over the values 1 .. n-1). The window's
// values are kept sorted; each step removes and inserts a value or two.
std::vector<double> running_median(const std::vector<double>& values, std::int32_t half_width) {
    const std::int32_t n = static_cast<std::int32_t>(values.size());
    std::vector<double> medians(values.size(), 0.0);
    std::vector<double> window;
    std::int32_t low = 1;  // the window holds values[low .. high]
    std::int32_t high = 0;
    const auto insert = [&](double value) {
        window.insert(std::upper_bound(window.begin(), window.end(), value), value);
    };
    const auto erase = [&](double value) {
        window.erase(std::lower_bound(window.begin(), window.end(), value));
    };
    for (std::int32_t d = 1; d < n; ++d) {
        const std::int32_t h = std::min({half_width, d - 1, n - 1 - d});
        const std::int32_t new_low = d - h;
        const std::int32_t new_high = d + h;
        while (high < new_high) insert(values[static_cast<std::size_t>(++high)]);
        while (low < new_low) erase(values[static_cast<std::size_t>(low++)]);
        while (high > new_high) erase(values[static_cast<std::size_t>(high--)]);
        medians[static_cast<std::size_t>(d)] = window[window.size() / 2];
    }
    return medians;
}

}  // namespace

std::vector<double> smooth_level(const std::vector<double>& values, std::int32_t half_width) {
    const std::vector<double> medians = running_median(values, half_width);
    const std::int32_t n = static_cast<std::int32_t>(values.size());
    double largest = 0;
    for (const double m : medians) largest = std::max(largest, m);
    const double floor = largest > 0 ? largest * 1e-9 : 1e-300;
    // prefix sums of log(median) for the running geometric mean
    std::vector<double> logs(values.size() + 1, 0.0);
    for (std::int32_t d = 1; d < n; ++d) {
        logs[static_cast<std::size_t>(d) + 1] =
            logs[static_cast<std::size_t>(d)] +
            std::log(std::max(medians[static_cast<std::size_t>(d)], floor));
    }
    std::vector<double> level(values.size(), 0.0);
    const std::int32_t mean_half = half_width / 2;
    for (std::int32_t d = 1; d < n; ++d) {
        const std::int32_t h = std::min({mean_half, d - 1, n - 1 - d});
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
                          double min_baseline) {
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
    const std::vector<double> level = smooth_level(ratio, half_width);
    std::vector<double> tested_deviations;
    for (std::size_t d = 1; d < n; ++d) {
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
