#include "windows/window_periods.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace keydist {

period_options window_period_options() {
    period_options options;
    options.min_baseline = 1;
    options.spectra = window_spectra_shared;
    return options;
}

bool window_may_have_periods(window_period_state& state, const std::vector<std::uint64_t>& counts) {
    const std::int64_t last = static_cast<std::int64_t>(counts.size()) - 1;
    state.prefix.resize(counts.size() + 1);
    state.prefix[0] = 0;
    for (std::size_t d = 0; d < counts.size(); ++d)
        state.prefix[d + 1] = state.prefix[d] + counts[d];
    const auto sum = [&](std::int64_t from, std::int64_t to) {  // counts[from .. to]
        from = std::max<std::int64_t>(from, 1);
        to = std::min(to, last);
        return from > to ? std::pair<double, std::int64_t>{0, 0}
                         : std::pair<double, std::int64_t>{
                               static_cast<double>(state.prefix[static_cast<std::size_t>(to) + 1] -
                                                   state.prefix[static_cast<std::size_t>(from)]),
                               to - from + 1};
    };
    const auto deviation = [](double observed, double baseline) {
        return 2 * (std::sqrt(observed + 0.375) - std::sqrt(baseline + 0.375));
    };
    for (std::int64_t d = 1; d <= last; ++d) {
        const std::uint64_t count = counts[static_cast<std::size_t>(d)];
        if (count < window_screen_count) continue;
        const auto [low, low_n] = sum(d - window_screen_reach, d - 2);
        const auto [high, high_n] = sum(d + 2, d + window_screen_reach);
        if (low_n + high_n == 0) continue;
        // With the pseudo-counts the call adds: alone, and with both neighbours.
        const double mean = (low + high) / static_cast<double>(low_n + high_n) + 1;
        const double three = sum(d - 1, d + 1).first + 3;
        if (deviation(static_cast<double>(count) + 1, mean) >= window_screen_deviation ||
            deviation(three, 3 * mean) >= window_screen_deviation)
            return true;
    }
    return false;
}

std::vector<called_period> call_window_periods(window_period_state& state,
                                               const window_spectrum& window) {
    if (window.recurrences == 0 || !window_may_have_periods(state, *window.counts)) return {};
    const std::vector<std::uint64_t>& counts = *window.counts;
    state.counts.resize(counts.size());
    for (std::size_t d = 0; d < counts.size(); ++d) state.counts[d] = counts[d] + (d > 0);
    return call_periods(state.counts, nullptr, state.options);
}

}  // namespace keydist
