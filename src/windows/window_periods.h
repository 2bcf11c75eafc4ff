// Periods of one window's spectrum, called over the whole spectrum as for a genome, with the
// settings windows need.
//
// A window inside a satellite array has nearly all its recurrences at the array's period and
// its multiples and none elsewhere, so the smooth baseline of its spectrum is zero and nothing
// could be tested. Every distance of the spectrum gets a pseudo-count of one before the call:
// the baseline is then at least one and the peaks stand out against it, while in a window of
// random sequence (a few counts per distance) the shift is absorbed by the fitted baseline.
// Windows are many spectra in one run: the false-call rate is shared among `spectra` of them.
#pragma once

#include <cstdint>
#include <vector>

#include "periods/period_calling.h"
#include "windows/window_spectra.h"

namespace keydist {

// Spectra the false-call rate of window calls is shared among: a genome of 10 Gb in 10 kb
// windows.
constexpr double window_spectra_shared = 1e6;

struct window_period_state {
    period_options options;
    std::vector<std::uint64_t> counts;  // the spectrum with its pseudo-counts
};

// Settings for windows: a baseline of at least the pseudo-count is tested.
period_options window_period_options();

// The periods of `window`, strongest first; none for a window with no recurrence.
std::vector<called_period> call_window_periods(window_period_state& state,
                                               const window_spectrum& window);

}  // namespace keydist
