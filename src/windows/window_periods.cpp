#include "windows/window_periods.h"

namespace keydist {

period_options window_period_options() {
    period_options options;
    options.min_baseline = 1;
    options.spectra = window_spectra_shared;
    return options;
}

std::vector<called_period> call_window_periods(window_period_state& state,
                                               const window_spectrum& window) {
    if (window.recurrences == 0) return {};
    if (state.options.spectra != window_spectra_shared) state.options = window_period_options();
    const std::vector<std::uint64_t>& counts = *window.counts;
    state.counts.resize(counts.size());
    for (std::size_t d = 0; d < counts.size(); ++d) state.counts[d] = counts[d] + (d > 0);
    return call_periods(state.counts, nullptr, state.options);
}

}  // namespace keydist
