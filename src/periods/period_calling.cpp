#include "periods/period_calling.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "periods/spectrum_fit.h"

namespace keydist {

const char* period_kind_name(period_kind kind) {
    switch (kind) {
        case period_kind::fundamental:
            return "fundamental";
        case period_kind::harmonic:
            return "harmonic";
        case period_kind::higher_order:
            return "higher_order";
    }
    return "fundamental";
}

namespace {

// The z above which a standard normal value lies with probability `p` (bisection on erfc).
double normal_quantile_above(double p) {
    double low = 0;
    double high = 40;
    for (int i = 0; i < 200; ++i) {
        const double middle = (low + high) / 2;
        if (0.5 * std::erfc(middle / std::sqrt(2.0)) > p) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return (low + high) / 2;
}

// A distance whose deviation reaches this is "present" when a family's chain of multiples is
// checked.
constexpr double present_deviation = 2.0;
// A neighbour joins a peak when its excess is at least this share of the top distance's excess
// and its deviation at least `join_deviation`.
constexpr double join_share = 0.25;
constexpr double join_deviation = 2.0;

struct spectrum_view {
    const std::vector<std::uint64_t>& counts;
    const std::vector<double>* expected;
    const spectrum_fit& fit;

    std::size_t size() const { return counts.size(); }
    bool tested(std::int64_t d) const {
        return d >= 1 && d < static_cast<std::int64_t>(size()) &&
               fit.tested[static_cast<std::size_t>(d)] != 0;
    }
    // Tested, or with a baseline below the minimum, against which only a count far above the
    // minimum stands out (test_baseline).
    bool testable(std::int64_t d) const {
        return d >= fit.first_baseline && d < static_cast<std::int64_t>(size());
    }
    double baseline(std::int64_t d) const { return test_baseline(fit, d); }
    // The deviation in noise units against the baseline a distance is tested against.
    double deviation(std::int64_t d) const {
        const std::size_t i = static_cast<std::size_t>(d);
        if (fit.tested[i] != 0) return fit.deviation[i];
        return poisson_deviation(static_cast<double>(counts[i]), baseline(d), fit.noise);
    }
    double excess(std::int64_t d) const {
        return static_cast<double>(counts[static_cast<std::size_t>(d)]) - baseline(d);
    }
    double ratio_excess(std::int64_t d) const {
        return static_cast<double>(counts[static_cast<std::size_t>(d)]) / baseline(d) - 1;
    }
};

// The peaks above `threshold`, in no particular order; `kind` and `family` are left for later.
std::vector<called_period> find_peaks(const spectrum_view& view, const period_options& options,
                                      double threshold, std::vector<char>& claimed,
                                      std::vector<std::int64_t>& candidates) {
    const std::int64_t n = static_cast<std::int64_t>(view.size());
    candidates.clear();
    const double half_threshold = threshold * view.fit.noise / 2;
    const double least_excess = 0.999 * half_threshold * half_threshold;
    const std::uint64_t* const counts = view.counts.data();
    const double* const baselines = view.fit.baseline.data();
    for (std::int64_t d = std::max<std::int64_t>(1, options.min_period); d < n; ++d) {
        // First the bound below with the counts of both neighbours, whatever they are: most
        // distances fall short of it, and are passed over before anything else is looked at.
        const std::size_t at = static_cast<std::size_t>(d);
        const std::uint64_t around = counts[at - 1] + counts[at] + (d + 1 < n ? counts[at + 1] : 0);
        if (static_cast<double>(around) < baselines[at] + least_excess) continue;
        if (!view.testable(d)) continue;
        const double here = view.deviation(d);
        if (here <= 0) continue;
        const bool above_left = !view.testable(d - 1) || here >= view.deviation(d - 1);
        const bool above_right = !view.testable(d + 1) || here > view.deviation(d + 1);
        if (!above_left || !above_right) continue;
        // A peak holds this distance and at most its two neighbours: with all of their counts
        // and only this distance's baseline, a candidate that still falls short of the
        // threshold can never be called, and leaves everything as it was.
        std::uint64_t most = view.counts[static_cast<std::size_t>(d)];
        for (const std::int64_t side : {d - 1, d + 1}) {
            if (side >= options.min_period && view.testable(side))
                most += view.counts[static_cast<std::size_t>(side)];
        }
        // (A deviation of t needs at least baseline + (t noise / 2)^2 counts: most candidates
        // fall short of that, which spares the square roots.)
        const double baseline = view.baseline(d);
        if (static_cast<double>(most) < baseline + least_excess ||
            poisson_deviation(static_cast<double>(most), baseline, view.fit.noise) < threshold)
            continue;
        candidates.push_back(d);
    }
    // Strongest first; of equal ones the shorter distance first.
    std::sort(candidates.begin(), candidates.end(), [&](std::int64_t a, std::int64_t b) {
        const double za = view.deviation(a);
        const double zb = view.deviation(b);
        return za != zb ? za > zb : a < b;
    });
    claimed.assign(view.size(), 0);  // distances already in a peak
    std::vector<called_period> peaks;
    for (const std::int64_t top : candidates) {
        if (claimed[static_cast<std::size_t>(top)]) continue;
        std::int64_t first = top;
        std::int64_t last = top;
        const double top_excess = view.excess(top);
        for (const std::int64_t side : {top - 1, top + 1}) {
            if (side < options.min_period || !view.testable(side) ||
                claimed[static_cast<std::size_t>(side)])
                continue;
            if (view.excess(side) >= join_share * top_excess &&
                view.deviation(side) >= join_deviation) {
                first = std::min(first, side);
                last = std::max(last, side);
            }
        }
        std::uint64_t observed = 0;
        double baseline = 0;
        double expected = 0;
        std::int64_t strongest = top;  // the distance with the highest ratio
        double weighted = 0;
        double weights = 0;
        for (std::int64_t d = first; d <= last; ++d) {
            const std::size_t i = static_cast<std::size_t>(d);
            observed += view.counts[i];
            baseline += view.baseline(d);
            expected += view.expected != nullptr ? (*view.expected)[i] : view.baseline(d);
            if (view.ratio_excess(d) > view.ratio_excess(strongest)) strongest = d;
            const double excess = std::max(0.0, view.excess(d));
            weighted += excess * static_cast<double>(d);
            weights += excess;
        }
        const double deviation =
            poisson_deviation(static_cast<double>(observed), baseline, view.fit.noise);
        if (deviation < threshold) continue;
        for (std::int64_t d = first; d <= last; ++d) claimed[static_cast<std::size_t>(d)] = 1;
        called_period peak;
        peak.period = static_cast<std::int32_t>(strongest);
        peak.peak = true;
        peak.first = static_cast<std::int32_t>(first);
        peak.last = static_cast<std::int32_t>(last);
        peak.centre = weights > 0 ? weighted / weights : static_cast<double>(strongest);
        peak.recurrences = observed;
        peak.strength = expected > 0 ? static_cast<double>(observed) / expected : 0;
        peak.z = deviation;
        peak.score = view.expected != nullptr ? deviation : 0;
        peaks.push_back(peak);
    }
    return peaks;
}

// Each distance's share of a comb contrast is capped at this many noise units, so that one
// strong peak (a tandem array's unit) does not make a rhythm of its divisors.
constexpr double comb_cap = 3.0;
// A rhythm needs at least this many teeth within the tested distances.
constexpr std::int64_t comb_min_teeth = 4;

// Which teeth of a comb count.
struct comb_limits {
    std::int64_t from = 0;  // teeth from .. to
    std::int64_t to = INT64_MAX;
    std::int64_t skip_from = 0;  // teeth left out (a peak's own distances)
    std::int64_t skip_to = -1;
    std::vector<std::int64_t> skip_multiples_of;  // teeth at multiples of these left out
    const std::vector<char>* in_peak = nullptr;   // distances of called peaks, left out
};

// The comb contrast of period p: the deviations at its teeth m p (m = 1, 2, ...) against those
// half-way between teeth (m + 1/2) p (the mean of the two distances around it when p is odd),
// each capped at +-comb_cap, summed and divided by the standard deviation of the sum under
// noise. A tooth counts only when it and its half-way distances are tested and, with
// `in_peak`, none of them lies in a called peak: a rhythm must stand out on distances that
// single peaks do not explain. Multiples of the true period score low (their half-way points
// are teeth too), and so do divisors of a period 2p or more (some of their teeth are not).
// Returns false when fewer than comb_min_teeth teeth count.
bool comb_contrast(const spectrum_view& view, std::int64_t p, const comb_limits& limits,
                   double& contrast) {
    const std::vector<double>& z = view.fit.deviation;
    const auto capped = [&](std::int64_t d) {
        return std::clamp(z[static_cast<std::size_t>(d)], -comb_cap, comb_cap);
    };
    const auto usable = [&](std::int64_t d) {
        return view.tested(d) &&
               (limits.in_peak == nullptr || !(*limits.in_peak)[static_cast<std::size_t>(d)]);
    };
    const std::int64_t n = static_cast<std::int64_t>(view.size());
    double sum = 0;
    double variance = 0;
    std::int64_t teeth = 0;
    for (std::int64_t tooth = p; tooth + p / 2 + 1 < n && tooth <= limits.to; tooth += p) {
        const std::int64_t off_low = tooth + p / 2;
        const std::int64_t off_high = tooth + (p + 1) / 2;
        if (tooth < limits.from || (tooth >= limits.skip_from && tooth <= limits.skip_to)) continue;
        bool shared = false;
        for (const std::int64_t q : limits.skip_multiples_of) shared = shared || tooth % q == 0;
        if (shared) continue;
        if (!usable(tooth) || !usable(off_low) || !usable(off_high)) continue;
        const double off =
            off_low == off_high ? capped(off_low) : (capped(off_low) + capped(off_high)) / 2;
        sum += capped(tooth) - off;
        variance += off_low == off_high ? 2.0 : 1.5;
        ++teeth;
    }
    if (teeth < comb_min_teeth) return false;
    contrast = sum / std::sqrt(variance);
    return true;
}

// comb_contrast of every period from .. to with only `in_peak` set, into contrast[p] (0 where
// too few teeth count): the same sums in the same order, from the distances laid out first as
// the comb reads them (the capped deviation, and whether the distance counts).
void all_comb_contrasts(const spectrum_view& view, std::int64_t from, std::int64_t to,
                        const std::vector<char>& in_peak, std::vector<double>& contrast,
                        std::vector<double>& capped_of, std::vector<char>& usable_of) {
    const std::vector<double>& z = view.fit.deviation;
    const std::size_t n = view.size();
    capped_of.resize(n);
    usable_of.resize(n);
    for (std::size_t d = 0; d < n; ++d) {
        capped_of[d] = std::clamp(z[d], -comb_cap, comb_cap);
        usable_of[d] = d >= 1 && view.fit.tested[d] != 0 && !in_peak[d];
    }
    const double* const capped = capped_of.data();
    const char* const usable = usable_of.data();
    const std::int64_t size = static_cast<std::int64_t>(n);
    for (std::int64_t p = from; p <= to; ++p) {
        const std::int64_t half_low = p / 2;
        const std::int64_t half_high = (p + 1) / 2;
        const bool even = half_low == half_high;
        const double tooth_variance = even ? 2.0 : 1.5;
        double sum = 0;
        double variance = 0;
        std::int64_t count = 0;
        for (std::int64_t tooth = p; tooth + half_low + 1 < size; tooth += p) {
            const std::int64_t off_low = tooth + half_low;
            const std::int64_t off_high = tooth + half_high;
            if (!usable[tooth] || !usable[off_low] || !usable[off_high]) continue;
            const double off = even ? capped[off_low] : (capped[off_low] + capped[off_high]) / 2;
            sum += capped[tooth] - off;
            variance += tooth_variance;
            ++count;
        }
        contrast[static_cast<std::size_t>(p)] =
            count < comb_min_teeth ? 0.0 : sum / std::sqrt(variance);
    }
}

// A rhythm p is kept only when its teeth that are not teeth of another rhythm or called peak q
// still stand out this much: else it is q's comb (or the harmonics of q's peak) seen through
// the teeth the two share (p a divisor of q, or both dividing a common multiple). Checked
// against every multiple q of p, then against every called peak and every rhythm already kept,
// strongest first.
constexpr double own_teeth_contrast = 3.0;

// Rhythms: periods whose comb contrast reaches `threshold`, kept only where the contrast is
// highest among the periods one either side, and only with teeth of their own (above).
// Returned as calls at the period itself.
std::vector<called_period> find_rhythms(const spectrum_view& view, const period_options& options,
                                        double threshold, std::int64_t longest,
                                        const std::vector<char>& in_peak,
                                        const std::vector<called_period>& peaks,
                                        std::vector<double>& contrast, std::vector<double>& capped,
                                        std::vector<char>& usable) {
    contrast.assign(static_cast<std::size_t>(longest) + 2, 0.0);
    comb_limits limits;
    limits.in_peak = &in_peak;
    all_comb_contrasts(view, std::max<std::int64_t>(2, options.min_period), longest, in_peak,
                       contrast, capped, usable);
    std::vector<std::int64_t> found;
    for (std::int64_t p = std::max<std::int64_t>(2, options.min_period); p <= longest; ++p) {
        const double here = contrast[static_cast<std::size_t>(p)];
        if (here < threshold || here < contrast[static_cast<std::size_t>(p - 1)] ||
            here <= contrast[static_cast<std::size_t>(p + 1)])
            continue;
        found.push_back(p);
    }
    const auto own_teeth_stand_out = [&](std::int64_t p, std::vector<std::int64_t> others) {
        comb_limits partial = limits;
        partial.skip_multiples_of = std::move(others);
        double rest = 0;
        return comb_contrast(view, p, partial, rest) && rest >= own_teeth_contrast;
    };
    std::vector<std::int64_t> candidates;
    for (const std::int64_t p : found) {
        bool divisor_only = false;
        for (const std::int64_t q : found) {
            if (q > p && q % p == 0 && !own_teeth_stand_out(p, {q})) divisor_only = true;
        }
        if (!divisor_only) candidates.push_back(p);
    }
    std::sort(candidates.begin(), candidates.end(), [&](std::int64_t a, std::int64_t b) {
        return contrast[static_cast<std::size_t>(a)] > contrast[static_cast<std::size_t>(b)];
    });
    std::vector<std::int64_t> kept;
    for (const std::int64_t p : candidates) {
        std::vector<std::int64_t> others = kept;
        for (const called_period& peak : peaks) {
            if (p < peak.first || p > peak.last) others.push_back(peak.period);
        }
        if (others.empty() || own_teeth_stand_out(p, others)) kept.push_back(p);
    }
    std::sort(kept.begin(), kept.end());
    std::vector<called_period> rhythms;
    for (const std::int64_t p : kept) {
        called_period rhythm;
        rhythm.period = static_cast<std::int32_t>(p);
        rhythm.first = rhythm.period;
        rhythm.last = rhythm.period;
        rhythm.centre = rhythm.period;
        rhythm.rhythm = true;
        std::uint64_t observed = 0;
        double expected = 0;
        for (std::int64_t tooth = p; tooth < static_cast<std::int64_t>(view.size()); tooth += p) {
            if (!view.tested(tooth)) continue;
            const std::size_t i = static_cast<std::size_t>(tooth);
            observed += view.counts[i];
            expected += view.expected != nullptr ? (*view.expected)[i] : view.fit.baseline[i];
        }
        rhythm.recurrences = observed;
        rhythm.strength = expected > 0 ? static_cast<double>(observed) / expected : 0;
        rhythm.z = contrast[static_cast<std::size_t>(p)];
        rhythm.score = view.expected != nullptr ? rhythm.z : 0;
        rhythms.push_back(rhythm);
    }
    return rhythms;
}

// Where the multiple m of `base` may lie: from m times the base's period to m times its centre
// (a peak that joined ties has its centre off its top distance; units of varying length put the
// true period between whole distances). When the base's peak joined ties, one distance more
// either side; when it is one distance, exactly there. Never wider for periods below 8, where
// one distance either side would let most distances pass.
struct multiple_window {
    std::int64_t low = 0;
    std::int64_t high = 0;
};

multiple_window window_of_multiple(const called_period& base, std::int64_t m) {
    const std::int64_t by_period = m * base.period;
    const std::int64_t by_centre = std::llround(static_cast<double>(m) * base.centre);
    const std::int64_t tolerance = base.period >= 8 && base.first < base.last ? 1 : 0;
    if (base.period < 8) return {by_period, by_period};
    return {std::min(by_period, by_centre) - tolerance, std::max(by_period, by_centre) + tolerance};
}

// The largest ratio excess within the window of m x base, or nothing when no distance there is
// tested.
bool multiple_excess(const spectrum_view& view, const called_period& base, std::int64_t m,
                     double& excess) {
    const multiple_window window = window_of_multiple(base, m);
    bool any = false;
    for (std::int64_t d = window.low; d <= window.high; ++d) {
        if (!view.testable(d)) continue;
        excess = any ? std::max(excess, view.ratio_excess(d)) : view.ratio_excess(d);
        any = true;
    }
    return any;
}

// Whether the multiple m of `base` is present: a called peak there, or a distance whose
// deviation reaches present_deviation.
bool multiple_present(const spectrum_view& view, const std::vector<called_period>& peaks,
                      const called_period& base, std::int64_t m) {
    const multiple_window window = window_of_multiple(base, m);
    for (const called_period& peak : peaks) {
        if (peak.period >= window.low && peak.period <= window.high) return true;
    }
    for (std::int64_t d = window.low; d <= window.high; ++d) {
        if (view.testable(d) && view.deviation(d) >= present_deviation) return true;
    }
    return false;
}

// Whether `peak`, at about m x base, continues base's family. A rhythm reaches a peak when the
// peak is itself part of the rhythm's comb, or when the comb still stands out around it (the
// teeth within reach_teeth periods either side, the peak's own distances left out). A single
// peak reaches m x base when every multiple 2 .. m-1 of it is present.
constexpr std::int64_t reach_teeth = 6;
constexpr double reach_contrast = 2.0;

bool belongs_to(const spectrum_view& view, const std::vector<called_period>& peaks,
                const called_period& base, const called_period& peak, std::int64_t m) {
    if (base.rhythm) {
        if (peak.rhythm) return true;
        comb_limits limits;
        const std::int64_t reach = reach_teeth * base.period;
        limits.from = peak.period - reach;
        limits.to = peak.period + reach;
        limits.skip_from = peak.first - 1;
        limits.skip_to = peak.last + 1;
        double contrast = 0;
        return comb_contrast(view, base.period, limits, contrast) && contrast >= reach_contrast;
    }
    for (std::int64_t k = 2; k < m; ++k) {
        if (!multiple_present(view, peaks, base, k)) return false;
    }
    return true;
}

// Sorts the peaks into families. A peak at m x B (within the tolerance) of a smaller fundamental
// or higher-order period B, whose multiples 2B .. (m-1)B are all present, belongs to B's family:
// as a higher-order period when its ratio excess is at least `higher_order_factor` times that of
// (m-1)B and (m+1)B (where tested), else as a harmonic. Any other peak is a fundamental.
void group_families(const spectrum_view& view, const period_options& options,
                    std::vector<called_period>& peaks) {
    std::sort(peaks.begin(), peaks.end(),
              [](const called_period& a, const called_period& b) { return a.period < b.period; });
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        called_period& peak = peaks[i];
        peak.kind = period_kind::fundamental;
        peak.family = peak.period;
        // Bases from the largest down: the smallest multiple m explains the peak best.
        for (std::size_t j = i; j-- > 0;) {
            const called_period& base = peaks[j];
            if (base.kind == period_kind::harmonic) continue;
            const std::int64_t m =
                (peak.period + base.period / 2) / static_cast<std::int64_t>(base.period);
            if (m < 2) continue;
            const multiple_window window = window_of_multiple(base, m);
            if (peak.period < window.low || peak.period > window.high) continue;
            if (!belongs_to(view, peaks, base, peak, m)) continue;
            double own = 0;
            double lower = 0;
            double upper = 0;
            multiple_excess(view, base, m, own);
            if (!multiple_excess(view, base, m - 1, lower)) lower = 0;
            if (!multiple_excess(view, base, m + 1, upper)) upper = 0;
            const double beside = std::max({lower, upper, 0.0});
            const bool stands_out = own > 0 && own >= options.higher_order_factor * beside;
            // Far out along a rhythm's comb, a tooth that stands out of it is something else
            // spaced there (a duplication, an array whose unit is a multiple of the rhythm's).
            if (stands_out && base.rhythm && m > rhythm_listed_multiples) continue;
            peak.family = base.family;
            peak.kind = stands_out ? period_kind::higher_order : period_kind::harmonic;
            break;
        }
    }
}

// Whether `member`, a harmonic of a fundamental called as a rhythm, lies beyond the rhythm's
// listed multiples.
bool beyond_listed_teeth(const std::vector<called_period>& peaks, const called_period& member) {
    if (member.kind != period_kind::harmonic) return false;
    for (const called_period& base : peaks) {
        if (base.period != member.family || base.kind != period_kind::fundamental) continue;
        return base.rhythm &&
               member.period > static_cast<std::int64_t>(rhythm_listed_multiples) * base.period;
    }
    return false;
}

}  // namespace

std::vector<called_period> call_periods(const std::vector<std::uint64_t>& counts,
                                        const std::vector<double>* expected,
                                        const period_options& options) {
    period_workspace workspace;
    return call_periods(counts, expected, options, workspace);
}

std::vector<called_period> call_periods(const std::vector<std::uint64_t>& counts,
                                        const std::vector<double>* expected,
                                        const period_options& options,
                                        period_workspace& workspace) {
    return call_periods(counts, expected, nullptr, options, workspace);
}

std::vector<called_period> call_periods(const std::vector<std::uint64_t>& counts,
                                        const std::vector<double>* expected,
                                        const std::vector<double>* short_expected,
                                        const period_options& options,
                                        period_workspace& workspace) {
    if (counts.size() < 3 || (expected != nullptr && expected->size() != counts.size())) return {};
    spectrum_fit& fit = workspace.fit;
    fit_spectrum_into(counts, expected, options.fit_half_width, options.min_baseline,
                      options.first_distance, workspace.buffers, fit, short_expected);
    if (static_cast<std::int32_t>(counts.size()) - fit.first_baseline <
        2 * options.fit_half_width + 1)
        return {};
    // Each distance with a baseline is the top of at most three candidate peaks (alone or with
    // either neighbour), in each of the run's spectra.
    const double testable = static_cast<double>(fit.max_distance - fit.first_baseline + 1);
    const double tests = 3.0 * testable * std::max(1.0, options.spectra);
    const double peak_probability = options.false_call_rate / tests;
    if (peak_probability != workspace.peak_probability) {
        workspace.peak_probability = peak_probability;
        workspace.peak_threshold = normal_quantile_above(peak_probability);
    }
    const double threshold = workspace.peak_threshold;
    const spectrum_view view{counts, expected, fit};
    std::vector<char>& in_peak = workspace.in_peak;
    std::vector<called_period> peaks =
        find_peaks(view, options, threshold, in_peak, workspace.candidates);
    const std::int64_t longest = fit.max_distance / comb_min_teeth;
    const double rhythm_probability =
        options.false_call_rate /
        (static_cast<double>(std::max<std::int64_t>(1, longest)) * std::max(1.0, options.spectra));
    if (rhythm_probability != workspace.rhythm_probability) {
        workspace.rhythm_probability = rhythm_probability;
        workspace.rhythm_threshold = normal_quantile_above(rhythm_probability);
    }
    const double rhythm_threshold = workspace.rhythm_threshold;
    for (const called_period& rhythm :
         find_rhythms(view, options, rhythm_threshold, longest, in_peak, peaks, workspace.contrast,
                      workspace.capped, workspace.usable)) {
        bool merged = false;
        for (called_period& peak : peaks) {
            if (rhythm.period >= peak.first && rhythm.period <= peak.last) {
                peak.rhythm = true;
                merged = true;
            }
        }
        if (!merged) peaks.push_back(rhythm);
    }
    group_families(view, options, peaks);
    // A rhythm that is a multiple of another rhythm only repeats part of its comb, and a
    // rhythm's far teeth are its row's (see rhythm_listed_multiples).
    peaks.erase(std::remove_if(peaks.begin(), peaks.end(),
                               [&peaks](const called_period& p) {
                                   if (p.kind == period_kind::fundamental) return false;
                                   return !p.peak || beyond_listed_teeth(peaks, p);
                               }),
                peaks.end());
    const bool by_score = expected != nullptr;
    std::sort(peaks.begin(), peaks.end(),
              [by_score](const called_period& a, const called_period& b) {
                  const double ka = by_score ? a.score : a.strength;
                  const double kb = by_score ? b.score : b.strength;
                  if (ka != kb) return ka > kb;
                  return a.period < b.period;
              });
    return peaks;
}

}  // namespace keydist
