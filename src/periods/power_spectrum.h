// The power spectrum (periodogram) of a recurrence spectrum: how strongly each period recurs
// along the distances, also where no single distance stands out (a weak ladder of many small
// steps).
#pragma once

#include <cstdint>
#include <vector>

#include "periods/period_calling.h"
#include "periods/spectrum_fit.h"

namespace keydist {

struct power_point {
    double period = 0;  // in bases: D / k for frequency k / D
    double power = 0;
};

// The periodogram of the fit's deviations x[d] (d = 1 .. D; 0 where not tested, the mean of the
// tested ones taken off), over the Fourier frequencies k / D whose periods D / k lie from 2 to
// D / 2, by increasing period. power = |sum_d x[d] e^(-2 pi i k d / D)|^2 / (tested distances):
// deviations are in noise units, so pure noise gives powers of mean 1 (exponentially
// distributed), and a power above ln(frequencies / 0.01) arises by chance in fewer than 1 % of
// spectra. Empty when fewer than 8 distances are tested. Uses FFTW, whose planner is not
// thread-safe: call from one thread at a time.
std::vector<power_point> power_spectrum(const spectrum_fit& fit);

// The same from the counts (and expected counts, or nullptr), fitted as call_periods fits them.
// With `periods_called` (periods were called on these counts), a spectrum with fewer than 8
// tested distances (no background to speak of: a record made of nothing but tandem arrays)
// takes every distance with a baseline instead, each against the baseline it is tested against
// for peaks (test_baseline): its powers then show where its counts recur, but no longer follow
// the chance distribution of noise.
std::vector<power_point> power_spectrum(const std::vector<std::uint64_t>& counts,
                                        const std::vector<double>* expected,
                                        const period_options& options, bool periods_called = false);

}  // namespace keydist
