/*
 * Turns the noise-scaled deviations of a fitted recurrence spectrum into powers by period, with
 * one real-input FFTW transform over distances 1 to D. The overload taking counts fits them first,
 * may mark further distances as tested, and passes the fit to the other overload, which does the
 * transform. Failed allocation or planning gives an empty result, as too few tested distances do.
 */
#include "periods/power_spectrum.h"

#include <fftw3.h>

#include <cstddef>
#include <memory>

namespace keydist {

namespace {
// Memory from fftw_alloc_real and fftw_alloc_complex must go back through fftw_free, not delete.
struct fftw_deleter {
    void operator()(void* data) const { fftw_free(data); }
};

// Fewer tested distances than this give no power spectrum.
constexpr std::int32_t min_tested = 8;

// Tests every distance with a baseline, against test_baseline.
void take_every_distance_with_a_baseline(const std::vector<std::uint64_t>& counts,
                                         spectrum_fit& fit) {
    for (std::int32_t d = fit.first_baseline; d <= fit.max_distance; ++d) {
        const std::size_t i = static_cast<std::size_t>(d);
        // Skipping these keeps tested_count equal to the number of flags set.
        if (fit.tested[i] != 0) continue;
        fit.tested[i] = 1;
        ++fit.tested_count;
        fit.deviation[i] =
            poisson_deviation(static_cast<double>(counts[i]), test_baseline(fit, d), fit.noise);
    }
}

}  // namespace

std::vector<power_point> power_spectrum(const spectrum_fit& fit) {
    const std::int32_t n = fit.max_distance;  // x[j] is the deviation at distance j + 1
    if (fit.tested_count < min_tested || n < 4) return {};
    const std::size_t size = static_cast<std::size_t>(n);
    std::unique_ptr<double, fftw_deleter> series(fftw_alloc_real(size));
    // A real series has a conjugate-symmetric transform, so size / 2 + 1 values hold it: 9
    // distances need k = 0 to 4.
    std::unique_ptr<fftw_complex, fftw_deleter> transform(fftw_alloc_complex(size / 2 + 1));
    if (!series || !transform) return {};
    double mean = 0;
    for (std::size_t d = 1; d <= size; ++d) {
        if (fit.tested[d]) mean += fit.deviation[d];
    }
    mean /= fit.tested_count;
    for (std::size_t d = 1; d <= size; ++d) {
        // Centring only the tested distances makes the series sum to zero, so a constant offset
        // cannot leak through the gaps into other frequencies.
        series.get()[d - 1] = fit.tested[d] ? fit.deviation[d] - mean : 0.0;
    }
    // FFTW_ESTIMATE leaves the arrays untouched while planning; FFTW_MEASURE would overwrite the
    // series already filled in.
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, series.get(), transform.get(), FFTW_ESTIMATE);
    if (plan == nullptr) return {};
    fftw_execute(plan);
    fftw_destroy_plan(plan);

    // With D = 10, k runs 5, 4, 3, 2, giving periods 2, 2.5, 3.33 and 5.
    std::vector<power_point> points;
    // periods D / k from D / 2 (k = 2) down to 2 (k = D / 2); listed by increasing period
    for (std::size_t k = size / 2; k >= 2; --k) {
        const double re = transform.get()[k][0];
        const double im = transform.get()[k][1];
        points.push_back({static_cast<double>(n) / static_cast<double>(k),
                          (re * re + im * im) / fit.tested_count});
    }
    return points;
}

std::vector<power_point> power_spectrum(const std::vector<std::uint64_t>& counts,
                                        const std::vector<double>* expected,
                                        const period_options& options, bool periods_called) {
    // Checked before fitting, which reads an expected value at every index of counts.
    if (expected != nullptr && expected->size() != counts.size()) return {};
    spectrum_fit fit = fit_spectrum(counts, expected, options.fit_half_width, options.min_baseline,
                                    options.first_distance);
    if (periods_called && fit.tested_count < min_tested) {
        take_every_distance_with_a_baseline(counts, fit);
    }
    return power_spectrum(fit);
}

}  // namespace keydist
