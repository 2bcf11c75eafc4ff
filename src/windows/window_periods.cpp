#include "windows/window_periods.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace keydist {

period_options window_period_options() {
    period_options options;
    options.min_baseline = 1;
    options.spectra = window_spectra_shared;
    return options;
}

namespace {

// Whether distance d of the spectrum passes the screen, with the prefix sums of the counts.
template <typename Sum>
bool distance_stands_out(const std::vector<std::uint64_t>& counts, const Sum* prefix,
                         std::int64_t d) {
    const std::int64_t last = static_cast<std::int64_t>(counts.size()) - 1;
    const std::uint64_t count = counts[static_cast<std::size_t>(d)];
    if (count < window_screen_count) return false;
    struct span_sum {
        std::uint64_t sum = 0;
        std::uint64_t distances = 0;
    };
    const auto sum = [&](std::int64_t low, std::int64_t high) {  // counts[low .. high]
        low = std::max<std::int64_t>(low, 1);
        high = std::min(high, last);
        if (low > high) return span_sum{};
        return span_sum{static_cast<std::uint64_t>(prefix[static_cast<std::size_t>(high) + 1] -
                                                   prefix[static_cast<std::size_t>(low)]),
                        static_cast<std::uint64_t>(high - low + 1)};
    };
    const auto deviation = [](double observed, double baseline) {
        return 2 * (std::sqrt(observed + 0.375) - std::sqrt(baseline + 0.375));
    };
    const span_sum low = sum(d - window_screen_reach, d - 2);
    const span_sum high = sum(d + 2, d + window_screen_reach);
    const std::uint64_t around = low.sum + high.sum;
    const std::uint64_t distances = low.distances + high.distances;
    if (distances == 0) return false;
    const std::uint64_t three = sum(d - 1, d + 1).sum;
    // The whole-number condition of window_may_have_periods first (see there).
    if ((count < 6 || (count - 6) * distances <= around) &&
        (three < 6 || (three - 6) * distances <= 3 * around))
        return false;
    // With the pseudo-counts the call adds, alone and with both neighbours.
    const double mean = static_cast<double>(around) / static_cast<double>(distances) + 1;
    return deviation(static_cast<double>(count) + 1, mean) >= window_screen_deviation ||
           deviation(static_cast<double>(three) + 3, 3 * mean) >= window_screen_deviation;
}

template <typename Sum>
bool distances_stand_out(const std::vector<std::uint64_t>& counts, const Sum* prefix,
                         std::int64_t from, std::int64_t to) {
    for (std::int64_t d = from; d <= to; ++d) {
        if (distance_stands_out(counts, prefix, d)) return true;
    }
    return false;
}

// Spectra whose counts add up to less than this are first looked over in 32-bit sums.
constexpr std::uint64_t narrow_total = std::uint64_t{1} << 26;

}  // namespace

bool window_may_have_periods(window_period_state& state, const std::vector<std::uint64_t>& counts) {
    const std::int64_t last = static_cast<std::int64_t>(counts.size()) - 1;
    std::uint64_t total = 0;
    for (const std::uint64_t count : counts) total += count;
    const std::int64_t reach = window_screen_reach;
    const std::int64_t inner_from = reach + 1;  // the distances with `reach` on either side
    const std::int64_t inner_to = last - reach;
    if (total >= narrow_total || inner_from > inner_to) {
        state.prefix.resize(counts.size() + 1);
        std::uint64_t* const prefix = state.prefix.data();
        prefix[0] = 0;
        for (std::size_t d = 0; d < counts.size(); ++d) prefix[d + 1] = prefix[d] + counts[d];
        return distances_stand_out(counts, prefix, 1, last);
    }
    // The distances with all their neighbours are first looked over together, in 32-bit lanes
    // and with no branch, for a condition every distance that stands out meets: with the mean m
    // of the distances around (at least 1 with the pseudo-counts), a count of at most m + 6
    // deviates by at most 2 (sqrt(m + 6 + 3/8) - sqrt(m + 3/8)) < 3.1, and three distances of
    // at most 3 m + 6 by less than 2.5. Only the few that meet it are tested.
    state.narrow_prefix.resize(counts.size() + 1);
    std::int32_t* const prefix = state.narrow_prefix.data();
    prefix[0] = 0;
    for (std::size_t d = 0; d < counts.size(); ++d)
        prefix[d + 1] = prefix[d] + static_cast<std::int32_t>(counts[d]);
    state.marks.resize(counts.size());
    char* const marks = state.marks.data();
    constexpr std::int32_t distances = 2 * (window_screen_reach - 1);
    constexpr std::int32_t least = window_screen_count;
    for (std::int64_t d = inner_from; d <= inner_to; ++d) {
        const std::int32_t count = prefix[d + 1] - prefix[d];
        const std::int32_t three = prefix[d + 2] - prefix[d - 1];
        const std::int32_t around =
            prefix[d - 1] - prefix[d - reach] + prefix[d + reach + 1] - prefix[d + 2];
        const bool alone = distances * count > around + 6 * distances;
        const bool together = distances * three > 3 * around + 6 * distances;
        marks[d] = static_cast<char>((count >= least) & (alone | together));
    }
    const char* const end = marks + inner_to + 1;
    for (const char* at = marks + inner_from;
         (at = static_cast<const char*>(std::memchr(at, 1, static_cast<std::size_t>(end - at)))) !=
         nullptr;
         ++at) {
        if (distance_stands_out(counts, prefix, at - marks)) return true;
    }
    return distances_stand_out(counts, prefix, 1, inner_from - 1) ||
           distances_stand_out(counts, prefix, inner_to + 1, last);
}

bool window_needs_call(window_period_state& state, const window_spectrum& window) {
    return window.recurrences != 0 && window_may_have_periods(state, *window.counts);
}

std::vector<called_period> call_screened_window_periods(window_period_state& state,
                                                        const std::vector<std::uint64_t>& counts) {
    state.counts.resize(counts.size());
    for (std::size_t d = 0; d < counts.size(); ++d) state.counts[d] = counts[d] + (d > 0);
    return call_periods(state.counts, nullptr, state.options, state.workspace);
}

std::vector<called_period> call_window_periods(window_period_state& state,
                                               const window_spectrum& window) {
    if (!window_needs_call(state, window)) return {};
    return call_screened_window_periods(state, *window.counts);
}

}  // namespace keydist
