#include "expectation/observed_rate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace keydist {

namespace {

// The exponent used when no finite one is short enough: every hazard beyond the overlaps that is
// not 0 becomes 1 to rounding.
constexpr double largest_exponent = 1e15;

// Where the rescaling starts: the survival index before the first rescaled distance, or the
// walk's end if it ended sooner.
std::size_t rescaling_start(const first_passage_curve& curve, int from) {
    return std::min(static_cast<std::size_t>(std::max(from, 1) - 1), curve.survival.size() - 1);
}

// The largest rescaled hazard a rescaling brings beyond which the return time would no longer be
// spread over distances (the fallback of observed_rate_rescaling).
constexpr double largest_plain_hazard = 0.5;

// The mean return time at `exponent` and its derivative with respect to the exponent.
struct mean_and_slope {
    double mean = 0;
    double slope = 0;
};

mean_and_slope rescaled_mean(const first_passage_curve& curve, std::size_t start, double exponent) {
    mean_and_slope result;
    const std::vector<double>& survival = curve.survival;
    for (std::size_t d = 0; d < start; ++d) result.mean += survival[d];
    const double base = survival[start];
    if (base <= 0) return result;
    double sum = 0;
    double slope = 0;
    for (std::size_t d = start; d < survival.size(); ++d) {
        if (survival[d] <= 0) break;
        const double log_share = std::log(survival[d] / base);
        const double term = std::exp(exponent * log_share);
        sum += term;
        slope += log_share * term;
    }
    const double factor = curve.tail_factor;
    if (factor >= 1) {
        result.mean = std::numeric_limits<double>::infinity();
        return result;
    }
    if (factor > 0 && survival.back() > 0) {
        // sum over d > last of (S(last) factor^(d - last) / base)^g: a geometric series.
        const double log_share = std::log(survival.back() / base);
        const double log_factor = std::log(factor);
        const double step = std::exp(exponent * log_factor);
        const double head = std::exp(exponent * (log_share + log_factor));
        sum += head / (1 - step);
        slope += head * ((log_share + log_factor) * (1 - step) + log_factor * step) /
                 ((1 - step) * (1 - step));
    }
    result.mean += base * sum;
    result.slope = base * slope;
    return result;
}

// The exponent that gives the mean `mean_gap` rescaling from survival index `start` on.
double solve_exponent(const first_passage_curve& curve, std::size_t start, double mean_gap) {
    if (!(mean_gap > 0) || curve.survival[start] <= 0 || curve.tail_factor >= 1) return 1;
    if (mean_gap <= rescaled_mean(curve, start, largest_exponent).mean) return largest_exponent;
    // The mean falls as the exponent grows, and is convex in it: Newton's steps, kept inside
    // the bracket of exponents known to be too small and too large.
    double low = 0;
    double high = std::numeric_limits<double>::infinity();
    double fixed = 0;
    for (std::size_t d = 0; d < start; ++d) fixed += curve.survival[d];
    // Beyond the overlaps the mean scales about as 1 / g: a first guess.
    double exponent = (rescaled_mean(curve, start, 1).mean - fixed) / (mean_gap - fixed);
    if (!(exponent > 0) || !std::isfinite(exponent)) exponent = 1;
    for (int step = 0; step < 200; ++step) {
        const mean_and_slope at = rescaled_mean(curve, start, exponent);
        if (std::fabs(at.mean - mean_gap) <= 1e-13 * mean_gap) break;
        if (at.mean > mean_gap) {
            low = exponent;
        } else {
            high = exponent;
        }
        double next = at.slope < 0 ? exponent - (at.mean - mean_gap) / at.slope : -1;
        if (!(next > low && next < high)) {
            next = std::isinf(high) ? 2 * exponent : (low > 0 ? std::sqrt(low * high) : high / 2);
        }
        if (next == exponent) break;
        exponent = next;
    }
    return exponent;
}

// The largest hazard of the rescaled return time beyond survival index `start`.
double largest_rescaled_hazard(const first_passage_curve& curve, std::size_t start,
                               double exponent) {
    double largest = 0;
    for (std::size_t d = start + 1; d < curve.survival.size(); ++d) {
        const double before = curve.survival[d - 1];
        if (before <= 0) break;
        const double hazard = std::min(1.0, curve.probability[d] / before);
        largest = std::max(largest, -std::expm1(exponent * std::log1p(-hazard)));
    }
    if (curve.tail_factor > 0) {
        largest = std::max(largest, 1 - std::pow(curve.tail_factor, exponent));
    }
    return largest;
}

}  // namespace

double rescaled_mean_gap(const first_passage_curve& curve, rate_rescaling rescaling) {
    return rescaled_mean(curve, rescaling_start(curve, rescaling.from), rescaling.exponent).mean;
}

rate_rescaling observed_rate_rescaling(const first_passage_curve& curve, int key_length,
                                       double mean_gap) {
    rate_rescaling rescaling;
    rescaling.from = key_length;
    const std::size_t start = rescaling_start(curve, key_length);
    rescaling.exponent = solve_exponent(curve, start, mean_gap);
    bool overlaps = false;
    for (std::size_t d = 1; d <= start; ++d) overlaps = overlaps || curve.probability[d] > 0;
    if (overlaps &&
        largest_rescaled_hazard(curve, start, rescaling.exponent) > largest_plain_hazard) {
        rescaling.from = 1;
        rescaling.exponent = solve_exponent(curve, 0, mean_gap);
    }
    return rescaling;
}

void rescaled_first_passage(const first_passage_curve& curve, rate_rescaling rescaling,
                            std::int32_t max_distance, bool every_pair,
                            std::vector<double>& probability) {
    const std::size_t window = static_cast<std::size_t>(max_distance) + 1;
    probability.assign(window, 0.0);
    const std::vector<double>& survival = curve.survival;
    const std::size_t last = survival.size() - 1;
    const std::size_t start = rescaling_start(curve, rescaling.from);
    const double exponent = rescaling.exponent;
    for (std::size_t d = 1; d <= start && d < window; ++d) probability[d] = curve.probability[d];
    const double base = survival[start];
    if (base > 0) {
        double before = base;  // S'(d - 1)
        for (std::size_t d = start + 1; d <= last && d < window; ++d) {
            const double hazard =
                survival[d - 1] > 0 ? std::min(1.0, curve.probability[d] / survival[d - 1]) : 0;
            probability[d] = before * -std::expm1(exponent * std::log1p(-hazard));
            before = survival[d] > 0 ? base * std::exp(exponent * std::log(survival[d] / base)) : 0;
        }
        // Beyond the walk the hazard is constant, 1 - factor, and so is the rescaled one.
        const double step = curve.tail_factor > 0 ? std::pow(curve.tail_factor, exponent) : 0;
        double next = before * (1 - step);
        for (std::size_t d = last + 1; d < window; ++d) {
            probability[d] = next;
            next *= step;
        }
    }
    if (!every_pair) return;
    // Occurrences at d whatever lies between: a renewal sum over the gap distribution, whose
    // geometric part beyond the walk is carried in one running term.
    // Once u has reached its limit, 1 / the mean return time, to rounding over twice the walk's
    // length, it stays there.
    std::vector<double> gap = probability;
    const double step = curve.tail_factor > 0 ? std::pow(curve.tail_factor, exponent) : 0;
    const double mean = rescaled_mean_gap(curve, rescaling);
    const double limit = mean > 0 && std::isfinite(mean) ? 1 / mean : -1;
    probability[0] = 1;
    double tail = 0;  // sum over j > last of gap(j) u(d - j)
    std::size_t at_limit = 0;
    for (std::size_t d = 1; d < window; ++d) {
        if (d > last) tail = gap[last + 1] * probability[d - last - 1] + step * tail;
        double sum = tail;
        const std::size_t near = std::min(d, last);
        for (std::size_t j = 1; j <= near; ++j) sum += gap[j] * probability[d - j];
        probability[d] = sum;
        at_limit = std::fabs(sum - limit) <= 1e-14 * limit ? at_limit + 1 : 0;
        if (at_limit > 2 * (last + 1)) {
            std::fill(probability.begin() + static_cast<std::ptrdiff_t>(d) + 1, probability.end(),
                      limit);
            break;
        }
    }
    probability[0] = 0;
}

}  // namespace keydist
