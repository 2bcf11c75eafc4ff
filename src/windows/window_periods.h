// Periods of one window's spectrum, called over the whole spectrum as for a genome, with the
// settings windows need.
//
// A window inside a satellite array has nearly all its recurrences at the array's period and
// its multiples and none elsewhere, so the smooth baseline of its spectrum is zero and nothing
// could be tested. Every distance of the spectrum gets a pseudo-count of one before the call:
// the baseline is then at least one and the peaks stand out against it, while in a window of
// random sequence (a few counts per distance) the shift is absorbed by the fitted baseline.
// Windows are many spectra in one run: the false-call rate is shared among `spectra` of them,
// so a call needs a peak far above its baseline (about 7 noise units for 4000 distances). The
// full call (a smooth fit of the whole spectrum) costs far more than counting a window's bases,
// so a window is first screened in one pass: only a spectrum with a distance (alone, or with
// both its neighbours) at least `window_screen_deviation` noise units above the mean of the
// distances around it is called. The screen asks less than the call of a peak, so it never
// spares a window with a called peak; a window whose only call would be a rhythm (a comb of
// many teeth none of which stands out alone, as a much mutated short unit can give) may be
// spared.
#pragma once

#include <cstdint>
#include <vector>

#include "periods/period_calling.h"
#include "windows/window_spectra.h"

namespace keydist {

// Spectra the false-call rate of window calls is shared among: a genome of 10 Gb in 10 kb
// windows.
constexpr double window_spectra_shared = 1e6;
constexpr double window_screen_deviation = 5;
constexpr std::uint64_t window_screen_count = 4;  // fewer recurrences never reach it
// The distances either side that the screen compares a distance with: from 2 to this far.
constexpr std::int32_t window_screen_reach = 16;

// Settings for windows: a baseline of at least the pseudo-count is tested.
period_options window_period_options();

struct window_period_state {
    period_options options = window_period_options();
    std::vector<std::uint64_t> counts;  // the spectrum with its pseudo-counts
    std::vector<std::uint64_t> prefix;  // running sums of the counts, for the screen
    std::vector<std::int32_t> narrow_prefix;
    std::vector<char> marks;  // distances the screen tests in full
    period_workspace workspace;
};

// Whether a window's spectrum has a peak worth calling (see above).
bool window_may_have_periods(window_period_state& state, const std::vector<std::uint64_t>& counts);

// The periods of `window`, strongest first; none for a window with no recurrence.
std::vector<called_period> call_window_periods(window_period_state& state,
                                               const window_spectrum& window);

// call_window_periods in two steps, for callers that do the full calls elsewhere (another
// thread, with a state of its own): whether the window has recurrences and passes the screen,
// and the full call of a spectrum that does (none for any other).
bool window_needs_call(window_period_state& state, const window_spectrum& window);
std::vector<called_period> call_screened_window_periods(window_period_state& state,
                                                        const std::vector<std::uint64_t>& counts);

}  // namespace keydist
