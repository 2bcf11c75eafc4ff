#include "periods/period_calling.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace keydist {

namespace {

// The mean count around d, leaving out d and its nearest neighbours.
double neighbourhood(const std::vector<std::uint64_t>& counts, std::int32_t d) {
    const std::int32_t last = static_cast<std::int32_t>(counts.size()) - 1;
    const std::int32_t reach = std::max(8, d / 8);
    double sum = 0;
    int used = 0;
    for (std::int32_t e = std::max(1, d - reach); e <= std::min(last, d + reach); ++e) {
        if (std::abs(e - d) <= 2) continue;
        sum += static_cast<double>(counts[static_cast<std::size_t>(e)]);
        ++used;
    }
    return used == 0 ? 0 : sum / used;
}

}  // namespace

std::vector<called_period> call_periods(const std::vector<std::uint64_t>& counts,
                                        const std::vector<double>* expected,
                                        const period_options& options) {
    std::vector<called_period> peaks;
    const std::int32_t last = static_cast<std::int32_t>(counts.size()) - 1;
    for (std::int32_t d = 1; d <= last; ++d) {
        const std::uint64_t count = counts[static_cast<std::size_t>(d)];
        if (count < options.min_recurrences) continue;
        if (d > 1 && counts[static_cast<std::size_t>(d - 1)] > count) continue;
        if (d < last && counts[static_cast<std::size_t>(d + 1)] >= count) continue;
        const double base = expected != nullptr ? (*expected)[static_cast<std::size_t>(d)]
                                                : neighbourhood(counts, d);
        const double strength = static_cast<double>(count) / std::max(base, 1.0);
        if (strength < options.min_strength) continue;
        called_period peak;
        peak.period = d;
        peak.family = d;
        peak.strength = strength;
        peak.recurrences = count;
        peaks.push_back(peak);
    }
    // Families, from the shortest period up: a multiple of a called period is its harmonic, or a
    // higher-order repeat when it holds more recurrences than the fundamental.
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const called_period& base = peaks[j];
            if (base.kind != period_kind::fundamental) continue;
            const std::int32_t multiple = (peaks[i].period + base.period / 2) / base.period;
            if (multiple < 2 || std::abs(peaks[i].period - multiple * base.period) > 1) continue;
            peaks[i].family = base.period;
            peaks[i].kind = peaks[i].recurrences > base.recurrences ? period_kind::higher_order
                                                                    : period_kind::harmonic;
            break;
        }
    }
    std::stable_sort(peaks.begin(), peaks.end(), [](const called_period& a, const called_period& b) {
        return a.strength > b.strength;
    });
    return peaks;
}

}  // namespace keydist
