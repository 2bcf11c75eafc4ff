// Period calling and the power spectrum on generated spectra: pure noise around smooth trends
// (no call), planted peaks, ties, families, higher-order periods and ladders, with and without
// expected counts.
#include "periods/period_calling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "periods/power_spectrum.h"
#include "periods/spectrum_fit.h"

namespace keydist {
namespace {

// Poisson counts around `mean[d]` (d = 1 .. D).
std::vector<std::uint64_t> poisson_counts(const std::vector<double>& mean, std::uint64_t seed) {
    // The seed fixes the engine's output, but the standard leaves the algorithm of
    // std::poisson_distribution to the library, so the counts of one seed can differ between
    // standard libraries.
    std::mt19937_64 rng(seed);
    // The index is the distance: entry 0 stays 0 and mean[0] is not read.
    std::vector<std::uint64_t> counts(mean.size(), 0);
    for (std::size_t d = 1; d < mean.size(); ++d) {
        std::poisson_distribution<std::uint64_t> draw(mean[d]);
        counts[d] = draw(rng);
    }
    return counts;
}

// A geometric decay from `start` with `rate` per distance (nearest recurrences), plus `floor`.
std::vector<double> decay(std::int32_t max_distance, double start, double rate, double floor = 0) {
    std::vector<double> mean(static_cast<std::size_t>(max_distance) + 1, 0.0);
    for (std::size_t d = 1; d < mean.size(); ++d) {
        // The exponent d - 1 puts the full start at distance 1, and a rate of 0 gives a flat line.
        // With start 400 and rate 1/4096, distance 171 gets 400 * (1 - 1/4096)^170, about 384.
        mean[d] = floor + start * std::pow(1 - rate, static_cast<double>(d - 1));
    }
    return mean;
}

// The result points into the vector passed in, so that vector must outlive it; the callers keep
// theirs in a local. With the default tolerance of 0 only the exact period matches, and the first
// match in the list wins.
const called_period* find_period(const std::vector<called_period>& periods, std::int32_t period,
                                 std::int32_t tolerance = 0) {
    for (const called_period& p : periods) {
        if (std::abs(p.period - period) <= tolerance) return &p;
    }
    return nullptr;
}

std::string describe(const std::vector<called_period>& periods) {
    std::string text;
    for (const called_period& p : periods) {
        text += std::to_string(p.period) + " " + period_kind_name(p.kind) + " (family " +
                std::to_string(p.family) + ", strength " + std::to_string(p.strength) + "); ";
    }
    // An empty list gives "none", so that a failure message still shows that nothing was called.
    return text.empty() ? "none" : text;
}

TEST(PeriodCalling, PureNoiseAroundSmoothTrendsCallsNothing) {
    struct trend {
        std::int32_t max_distance;
        double start;
        double rate;
        double floor;
    };
    // nearest recurrences at K = 2 to 8, all pairs (flat), few and many counts
    const trend trends[] = {{300, 2e5, 1.0 / 16, 0},     {3999, 5e4, 1.0 / 256, 0},
                            {3999, 800, 1.0 / 4096, 0},  {3999, 30, 1.0 / 65536, 0},
                            {300, 0, 0, 1.2e5},          {1000, 0, 0, 40},
                            {3999, 3e3, 1.0 / 600, 500}, {100000, 200, 1e-5, 0}};
    period_options options;
    // 8 is the number of rows in trends and 10 the repeats of each; a change to either must be
    // made here too, or the shared rate no longer fits the number of spectra.
    options.spectra = 8 * 10;  // the false-call rate is shared by every spectrum below
    int calls = 0;
    std::uint64_t seed = 0;
    for (const trend& t : trends) {
        const std::vector<double> mean = decay(t.max_distance, t.start, t.rate, t.floor);
        for (int repeat = 0; repeat < 10; ++repeat) {
            // The seed runs on across trends, from 1 to 80, so that no two spectra are drawn from
            // the same random sequence.
            const std::vector<std::uint64_t> counts = poisson_counts(mean, ++seed);
            const std::vector<called_period> periods = call_periods(counts, nullptr, options);
            calls += static_cast<int>(periods.size());
            EXPECT_TRUE(periods.empty())
                << "trend " << t.start << "/" << t.rate << ": " << describe(periods);
            // with the true mean as expected counts, likewise
            EXPECT_TRUE(call_periods(counts, &mean, options).empty());
        }
    }
    // Sums the calls made without expected counts over all 80 spectra; the expectations in the
    // loop do not stop the test, so this shows the overall number when several fail.
    EXPECT_EQ(calls, 0);
}

TEST(PeriodCalling, PowerOfPureNoiseStaysBelowItsChanceLevel) {
    std::uint64_t seed = 100;
    for (const std::int32_t max_distance : {300, 3999}) {
        const std::vector<double> mean = decay(max_distance, 2e4, 1.0 / 1000, 100);
        for (int repeat = 0; repeat < 20; ++repeat) {
            const std::vector<power_point> power =
                power_spectrum(poisson_counts(mean, ++seed), nullptr, period_options{});
            ASSERT_FALSE(power.empty());
            // The points run from the highest frequency to the lowest, which is from the shortest
            // period to the longest. For 3999 distances the first is 3999 / 1999, just over 2, and
            // the last 3999 / 2 = 1999.5.
            EXPECT_NEAR(power.front().period, 2.0, 0.01);
            EXPECT_NEAR(power.back().period, max_distance / 2.0, max_distance / 2.0 * 0.01);
            double largest = 0;
            double sum = 0;
            for (const power_point& point : power) {
                largest = std::max(largest, point.power);
                sum += point.power;
            }
            // mean about 1; the largest below ln(frequencies / 0.001)
            EXPECT_NEAR(sum / static_cast<double>(power.size()), 1.0, 0.25);
            // Noise power is roughly exponential with mean 1, so some one of N frequencies passes
            // ln(N / 0.001) with a chance of about 0.001. That level is ln(149000) = 11.9 for 300
            // distances and about 14.5 for 3999.
            EXPECT_LT(largest, std::log(static_cast<double>(power.size()) / 0.001));
        }
    }
}

// A trend with extra counts at given distances.
struct planted_spectrum {
    // The trend without the extra counts, so that it can be passed as the expected counts and the
    // planted peaks stand above it.
    std::vector<double> mean;
    std::vector<std::uint64_t> counts;
};

// Each pair in extra is a distance and the factor its mean is multiplied by. Distances must lie in
// 1 .. max_distance, as the index is not checked, and a distance listed twice would get both
// factors.
planted_spectrum plant(std::int32_t max_distance, double level,
                       const std::vector<std::pair<std::int32_t, double>>& extra,
                       std::uint64_t seed) {
    planted_spectrum spectrum;
    spectrum.mean = decay(max_distance, level, 1.0 / 4096, 0);
    // The factors go into a copy, because spectrum.mean must keep the plain trend. At level 400 a
    // factor of 20 at distance 171 raises the mean from about 384 to about 7670.
    std::vector<double> with_extra = spectrum.mean;
    for (const auto& [distance, factor] : extra) {
        with_extra[static_cast<std::size_t>(distance)] *= factor;
    }
    spectrum.counts = poisson_counts(with_extra, seed);
    return spectrum;
}

TEST(PeriodCalling, FamiliesOfPlantedPeaks) {
    struct family_case {
        const char* what;
        std::vector<std::pair<std::int32_t, double>> extra;
        // expected (period, kind, family); every other call fails the case
        std::vector<std::tuple<std::int32_t, period_kind, std::int32_t>> calls;
    };
    // A family needs its chain of multiples. 2052 is 12 * 171 with 2 to 11 times 171 all planted,
    // so it joins family 171. 35 is 5 * 7, but 14, 21 and 28 are absent, so it stands alone. 600
    // is 6 * 100 with 500 absent; it is also 3 * 200 with 400 present, but 200 is itself a
    // harmonic and founds no family.
    const family_case cases[] = {
        {"a single unit", {{171, 20}}, {{171, period_kind::fundamental, 171}}},
        {"units of varying length join one peak",
         {{170, 8}, {171, 10}, {172, 7}},
         {{171, period_kind::fundamental, 171}}},
        {"a unit and its harmonics",
         {{125, 20}, {250, 4}, {375, 2}},
         {{125, period_kind::fundamental, 125},
          {250, period_kind::harmonic, 125},
          {375, period_kind::harmonic, 125}}},
        {"a higher-order repeat of 12 monomers",
         {{171, 10},
          {342, 8},
          {513, 6},
          {684, 5},
          {855, 4},
          {1026, 3.5},
          {1197, 3},
          {1368, 2.6},
          {1539, 2.3},
          {1710, 2.1},
          {1881, 2},
          {2052, 15}},
         {{171, period_kind::fundamental, 171},
          {342, period_kind::harmonic, 171},
          {513, period_kind::harmonic, 171},
          {684, period_kind::harmonic, 171},
          {855, period_kind::harmonic, 171},
          {1026, period_kind::harmonic, 171},
          {1197, period_kind::harmonic, 171},
          {1368, period_kind::harmonic, 171},
          {1539, period_kind::harmonic, 171},
          {1710, period_kind::harmonic, 171},
          {1881, period_kind::harmonic, 171},
          {2052, period_kind::higher_order, 171}}},
        // Units of varying length: the unit's peak spans two distances and its multiples fall
        // a base off m times its top distance.
        {"harmonics a base below the multiples of a unit of 95 to 96 bases",
         {{95, 8}, {96, 10}, {191, 4}, {287, 2.5}},
         {{96, period_kind::fundamental, 96},
          {191, period_kind::harmonic, 96},
          {287, period_kind::harmonic, 96}}},
        {"harmonics a base above the multiples of a unit of 96 to 97 bases",
         {{96, 10}, {97, 8}, {193, 4}, {290, 2.5}},
         {{96, period_kind::fundamental, 96},
          {193, period_kind::harmonic, 96},
          {290, period_kind::harmonic, 96}}},
        {"a higher-order repeat of 4 monomers of 95 to 96 bases",
         {{95, 8}, {96, 10}, {191, 4}, {287, 3}, {383, 12}},
         {{96, period_kind::fundamental, 96},
          {191, period_kind::harmonic, 96},
          {287, period_kind::harmonic, 96},
          {383, period_kind::higher_order, 96}}},
        {"a multiple beside a much stronger one is a harmonic, the stronger higher-order",
         {{100, 20}, {200, 2}, {300, 4}, {400, 12}},
         {{100, period_kind::fundamental, 100},
          {200, period_kind::harmonic, 100},
          {300, period_kind::harmonic, 100},
          {400, period_kind::higher_order, 100}}},
        {"a harmonic is no base of a family: a multiple of it without the unit's chain",
         {{100, 20}, {200, 4}, {300, 3}, {400, 2.5}, {600, 3}},
         {{100, period_kind::fundamental, 100},
          {200, period_kind::harmonic, 100},
          {300, period_kind::harmonic, 100},
          {400, period_kind::harmonic, 100},
          {600, period_kind::fundamental, 600}}},
        {"a multiple without the multiples between is a fundamental of its own",
         {{7, 20}, {35, 20}, {125, 20}, {12, 20}},
         {{7, period_kind::fundamental, 7},
          {12, period_kind::fundamental, 12},
          {35, period_kind::fundamental, 35},
          {125, period_kind::fundamental, 125}}},
    };
    std::uint64_t seed = 500;
    for (const family_case& c : cases) {
        // One spectrum serves both passes below, so a difference between them comes from the
        // baseline and not from another draw.
        const planted_spectrum spectrum = plant(3999, 400, c.extra, ++seed);
        for (const bool with_expected : {false, true}) {
            const std::vector<called_period> periods = call_periods(
                spectrum.counts, with_expected ? &spectrum.mean : nullptr, period_options{});
            const std::string context = std::string(c.what) +
                                        (with_expected ? ", expected counts" : ", detrended") +
                                        ": " + describe(periods);
            // The expected periods of a case are distinct, so an equal count together with each of
            // them being found below leaves no room for an extra call.
            EXPECT_EQ(periods.size(), c.calls.size()) << context;
            for (const auto& [period, kind, family] : c.calls) {
                const called_period* found = find_period(periods, period);
                // An assertion, because the lines below dereference the pointer. It ends the whole
                // test, so the cases after a missing period are not run.
                ASSERT_NE(found, nullptr) << period << " missing; " << context;
                EXPECT_EQ(found->kind, kind) << period << "; " << context;
                EXPECT_EQ(found->family, family) << period << "; " << context;
                // The smallest planted factor is 2, so 1.5 leaves room for the noise in the counts
                // and for the fitted baseline.
                EXPECT_GT(found->strength, 1.5) << context;
                // The score is positive exactly when expected counts were given; without them the
                // order below rests on the strength.
                EXPECT_EQ(found->score > 0, with_expected) << context;
            }
            // strongest first: by score with expected counts, else by strength
            for (std::size_t i = 1; i < periods.size(); ++i) {
                if (with_expected) {
                    EXPECT_GE(periods[i - 1].score, periods[i].score) << context;
                } else {
                    EXPECT_GE(periods[i - 1].strength, periods[i].strength) << context;
                }
            }
        }
    }
}

TEST(PeriodCalling, TiedPeakCountsEveryDistanceItJoins) {
    const planted_spectrum spectrum = plant(3999, 400, {{170, 8}, {171, 10}, {172, 7}}, 77);
    const std::vector<called_period> periods =
        call_periods(spectrum.counts, nullptr, period_options{});
    ASSERT_EQ(periods.size(), 1u) << describe(periods);
    EXPECT_EQ(periods[0].first, 170);
    EXPECT_EQ(periods[0].last, 172);
    EXPECT_EQ(periods[0].recurrences,
              spectrum.counts[170] + spectrum.counts[171] + spectrum.counts[172]);

    // With expected counts: strength is observed over expected over the peak's distances, the
    // centre the mean of its distances weighted by their excess over the baseline, the score
    // its deviation.
    const std::vector<called_period> against =
        call_periods(spectrum.counts, &spectrum.mean, period_options{});
    ASSERT_EQ(against.size(), 1u) << describe(against);
    const called_period& peak = against[0];
    // Assertions, because the sums below run over exactly 170 to 172 and would mean nothing for a
    // peak of another extent.
    ASSERT_EQ(peak.first, 170);
    ASSERT_EQ(peak.last, 172);
    // The period is a whole distance, while the centre is a weighted mean. From the planted
    // factors alone the excesses are as 7, 9 and 6, which puts the centre near 171 - 1/22 =
    // 170.95.
    EXPECT_EQ(peak.period, 171);
    const period_options options;
    // Fits again with the default options, the same that call_periods was given, so that its
    // baseline and noise can be compared with the peak's figures.
    const spectrum_fit fit = fit_spectrum(spectrum.counts, &spectrum.mean, options.fit_half_width,
                                          options.min_baseline, options.first_distance);
    double observed = 0;
    double expected = 0;
    double baseline = 0;
    double weighted = 0;
    double weights = 0;
    for (std::size_t d = 170; d <= 172; ++d) {
        observed += static_cast<double>(spectrum.counts[d]);
        // Two references are summed: the expected counts as passed in, which the strength divides
        // by, and the fitted baseline, which the centre and z are measured from.
        expected += spectrum.mean[d];
        baseline += fit.baseline[d];
        const double excess = static_cast<double>(spectrum.counts[d]) - fit.baseline[d];
        weighted += excess * static_cast<double>(d);
        weights += excess;
    }
    EXPECT_NEAR(peak.strength, observed / expected, 1e-12);
    EXPECT_NEAR(peak.centre, weighted / weights, 1e-9);
    // Twice the square root of a Poisson count plus 3/8 has a spread of about 1 whatever its mean,
    // so counts of different size compare on one scale. With about 9590 observed over a baseline
    // of about 1150, this is 2 * (97.9 - 33.9) = 128 before the division by the noise.
    EXPECT_NEAR(peak.z, 2 * (std::sqrt(observed + 0.375) - std::sqrt(baseline + 0.375)) / fit.noise,
                1e-9);
    EXPECT_EQ(peak.score, peak.z);
    EXPECT_EQ(peak.recurrences, static_cast<std::uint64_t>(observed));
}

// The comb of period 10 worked literally: deviations at the teeth 10 m against those at
// 10 m + 5, each capped at 3 noise units, over the standard deviation of the sum (2 per tooth);
// strength and recurrences over the teeth.
void check_comb(const std::vector<std::uint64_t>& counts, const called_period& ten) {
    const period_options options;
    const spectrum_fit fit = fit_spectrum(counts, nullptr, options.fit_half_width,
                                          options.min_baseline, options.first_distance);
    // The cap keeps one tall distance from making a comb by itself: a tooth and its midpoint
    // together add at most 6 to the sum.
    const auto capped = [&](std::size_t d) { return std::clamp(fit.deviation[d], -3.0, 3.0); };
    double sum = 0;
    double teeth = 0;
    std::uint64_t at_teeth = 0;
    double baseline_at_teeth = 0;
    for (std::size_t tooth = 10; tooth < counts.size(); tooth += 10) {
        if (!fit.tested[tooth]) continue;
        // Counted before the midpoint is checked, so a tested tooth without a usable midpoint
        // still enters the recurrences and the strength, though not z.
        at_teeth += counts[tooth];
        baseline_at_teeth += fit.baseline[tooth];
        // The midpoint must lie below the last distance. With 300 distances tooth 290 has its
        // midpoint at 295, but tooth 300 would need 305, so z rests on at most 29 teeth and the
        // strength on at most 30.
        if (tooth + 6 >= counts.size() || !fit.tested[tooth + 5]) continue;
        sum += capped(tooth) - capped(tooth + 5);
        teeth += 1;
    }
    // With 29 teeth the divisor is sqrt(58) = 7.6, so an average difference of only 1 noise unit
    // between teeth and midpoints already gives a z of 3.8.
    EXPECT_NEAR(ten.z, sum / std::sqrt(2 * teeth), 1e-9);
    EXPECT_EQ(ten.recurrences, at_teeth);
    EXPECT_NEAR(ten.strength, static_cast<double>(at_teeth) / baseline_at_teeth, 1e-12);
}

TEST(PeriodCalling, WeakLadderIsARhythmAndItsPowerPeaksAtItsPeriod) {
    // +3 % at every 10th distance, spreading to +1.5 % either side; no single distance stands
    // out on its own (about 1.3 noise units), the comb of them does.
    std::vector<double> mean = decay(300, 0, 0, 1e4);
    std::vector<double> with_ladder = mean;
    for (std::size_t d = 10; d < mean.size(); d += 10) {
        with_ladder[d] *= 1.03;
        with_ladder[d - 1] *= 1.015;
        // The last tooth is distance 300, the end of the spectrum, so it has no upper neighbour to
        // raise. Teeth are 10 apart, so no distance is raised twice.
        if (d + 1 < mean.size()) with_ladder[d + 1] *= 1.015;
    }
    std::uint64_t seed = 900;
    int combs = 0;  // repeats where the comb alone calls the period
    for (int repeat = 0; repeat < 5; ++repeat) {
        const std::vector<std::uint64_t> counts = poisson_counts(with_ladder, ++seed);
        const std::vector<called_period> periods = call_periods(counts, nullptr, period_options{});
        const called_period* ten = find_period(periods, 10);
        ASSERT_NE(ten, nullptr) << describe(periods);
        EXPECT_EQ(ten->kind, period_kind::fundamental);
        EXPECT_TRUE(ten->rhythm);
        // (A peak that is also a rhythm carries the peak's figures.)
        if (!ten->peak) {
            check_comb(counts, *ten);
            ++combs;
        }
        // Multiples of 10 may be called as well, but they must belong to its family.
        for (const called_period& p : periods) EXPECT_EQ(p.family, 10) << describe(periods);

        const std::vector<power_point> power = power_spectrum(counts, nullptr, period_options{});
        const power_point* top = &power.front();
        for (const power_point& point : power) {
            if (point.power > top->power) top = &point;
        }
        // With 300 distances the frequencies next to period 10 lie at 300 / 31 = 9.68 and 300 / 29
        // = 10.34, so the tolerance admits one step to either side and not two.
        EXPECT_NEAR(top->period, 10.0, 0.5);
        EXPECT_GT(top->power, std::log(static_cast<double>(power.size()) / 0.01));
    }
    // Makes sure that check_comb really ran; if each repeat were called as a peak, the comb's
    // figures would go untested.
    EXPECT_GE(combs, 2);
}

// The power spectrum is the periodogram of the deviations, worked here as a literal discrete
// Fourier transform: x_j the deviation at distance j + 1 less the mean of the tested ones (0
// where not tested), power at D / k the squared magnitude at k over the tested distances.
TEST(PowerSpectrum, IsTheLiteralPeriodogramOfTheDeviations) {
    std::vector<double> mean = decay(301, 3e3, 1.0 / 600, 200);
    // A bump at each 9th distance gives the spectrum a real rhythm, so the comparison covers large
    // powers as well as noise.
    for (std::size_t d = 9; d < mean.size(); d += 9) mean[d] *= 1.1;
    const std::vector<std::uint64_t> counts = poisson_counts(mean, 4242);
    period_options options;
    options.first_distance = 12;  // distances below are not tested
    const std::vector<power_point> power = power_spectrum(counts, nullptr, options);
    const spectrum_fit fit = fit_spectrum(counts, nullptr, options.fit_half_width,
                                          options.min_baseline, options.first_distance);
    const std::size_t n = 301;
    // Confirms that some distances are untested, as otherwise the rule that they enter as 0 would
    // not be exercised.
    ASSERT_LT(fit.tested_count, 301);
    double deviation_mean = 0;
    // Only tested distances enter the mean and its divisor; the untested ones must not pull it
    // towards 0.
    for (std::size_t d = 1; d <= n; ++d) deviation_mean += fit.tested[d] ? fit.deviation[d] : 0;
    deviation_mean /= fit.tested_count;
    ASSERT_EQ(power.size(), n / 2 - 1);
    const double pi = std::acos(-1.0);
    for (std::size_t i = 0; i < power.size(); ++i) {
        // Runs k from 150 down to 2, which makes the 149 points asserted above; k = 1, a single
        // wave over the whole range, is not part of the spectrum.
        const std::size_t k = n / 2 - i;
        std::complex<double> sum = 0;
        for (std::size_t j = 0; j < n; ++j) {
            // Position j holds distance j + 1. The shift by one turns only the phase of the sum,
            // not its magnitude.
            const double x = fit.tested[j + 1] ? fit.deviation[j + 1] - deviation_mean : 0.0;
            sum +=
                x * std::polar(1.0, -2 * pi * static_cast<double>(j * k) / static_cast<double>(n));
        }
        EXPECT_DOUBLE_EQ(power[i].period, static_cast<double>(n) / static_cast<double>(k));
        // std::norm is already the squared magnitude, so it is not squared again.
        const double literal = std::norm(sum) / fit.tested_count;
        // The 1 in the tolerance keeps it from shrinking to nothing where the power is close to 0.
        EXPECT_NEAR(power[i].power, literal, 1e-9 * (1 + literal)) << k;
    }
}

TEST(PeriodCalling, TooFewCountsOrDistancesCallNothing) {
    EXPECT_TRUE(call_periods({}, nullptr, period_options{}).empty());
    // Entry 0 is no distance, so this has three distances, too few for a call even with a spike of
    // 100 between two fives.
    EXPECT_TRUE(call_periods({0, 5, 100, 5}, nullptr, period_options{}).empty());
    const std::vector<std::uint64_t> sparse(4000, 1);  // baseline below 5 everywhere
    EXPECT_TRUE(call_periods(sparse, nullptr, period_options{}).empty());
    const std::vector<double> wrong_length(10, 1.0);
    // Expected counts must have one entry per entry of the counts; 10 against 4000 gives no calls
    // rather than a partial comparison.
    EXPECT_TRUE(call_periods(sparse, &wrong_length, period_options{}).empty());
    // With nothing to test the spectrum is empty, not a list of zero powers, so callers must check
    // before using front().
    EXPECT_TRUE(power_spectrum(sparse, nullptr, period_options{}).empty());
}

}  // namespace
}  // namespace keydist
