// Period calling: names the periods of a recurrence spectrum.
//
// A spectrum is counts[d], d = 0 .. D, for the whole genome or one key-string. Its baseline is
// the expected counts when a run has them, else a smooth fit of the counts themselves (a running
// median followed by a running geometric mean, see detrend.h). Peaks are distances whose counts
// stand above the baseline by more than chance allows; a peak takes in the distance on either
// side when that distance shares its excess (units of varying length). Peaks whose distances are
// multiples of a smaller peak's form its family: the fundamental, its harmonics and higher-order
// periods (a multiple much stronger than the multiples beside it). docs/periods.md states every
// rule.
#pragma once

#include <cstdint>
#include <vector>

#include "periods/spectrum_fit.h"

namespace keydist {

enum class period_kind { fundamental, harmonic, higher_order };

// "fundamental", "harmonic" or "higher_order".
const char* period_kind_name(period_kind kind);

struct called_period {
    std::int32_t period = 0;  // in bases
    period_kind kind = period_kind::fundamental;
    std::int32_t family = 0;        // the fundamental it belongs to
    double strength = 0;            // observed/baseline over the peak's distances
    double score = 0;               // significance in noise units when a baseline exists, else 0
    std::uint64_t recurrences = 0;  // counts in the peak's distances
    std::int32_t first = 0;         // the peak's distances: first .. last (period within)
    std::int32_t last = 0;
    double centre = 0;    // mean of the peak's distances weighted by their excess counts
    double z = 0;         // significance in noise units, also without a baseline
    bool peak = false;    // stands out as a peak of its own
    bool rhythm = false;  // its comb of multiples stands out as a whole (see docs/periods.md)
};

// A rhythm's comb can reach across the whole window (the codon rhythm of coding DNA holds twice
// the counts at 3m as at 3m +- 1 up to m = 77 in H. pylori): every tooth is a peak, and hundreds
// of them say no more than the rhythm's own row, whose strength and recurrences count all its
// multiples. Its harmonics are listed up to this multiple; a tooth beyond that stands in the
// table only when it stands out of the comb, and then as a period of its own.
constexpr std::int32_t rhythm_listed_multiples = 64;

struct period_options {
    std::int32_t min_period = 2;  // shortest period called
    // First distance fitted and tested. Without expected counts set it to K + 2 (5 at least)
    // for nearest recurrences and K for all pairs: below, the counts follow from how
    // key-strings overlap themselves, not from a smooth trend.
    std::int32_t first_distance = 1;
    // Distances whose baseline is below this many counts are not tested (too few counts for a
    // fit or a test to mean anything).
    double min_baseline = 5;
    // False calls allowed per spectrum under pure noise (before dividing by `spectra`).
    double false_call_rate = 0.01;
    // Spectra tested in the run (the whole genome and every key-string tested): the false-call
    // rate is shared among them.
    double spectra = 1;
    // Half-width of the running median and mean of the smooth fit, in distances.
    std::int32_t fit_half_width = 25;
    // A multiple of a family's period at least this many times as far above the baseline as
    // the multiples beside it is a higher-order period.
    double higher_order_factor = 2;
};

// Calls the periods of `counts` (counts[d] for d = 0 .. D; d = 0 unused). `expected`: the
// expected counts, same length, or nullptr to detrend by the smooth fit. Returns the called
// periods strongest first (by score when `expected` is given, else by strength). An empty
// result when nothing stands out or too few distances can be tested.
std::vector<called_period> call_periods(const std::vector<std::uint64_t>& counts,
                                        const std::vector<double>* expected,
                                        const period_options& options);

// Buffers call_periods reuses from one spectrum to the next, for callers that call many
// (windows): the calls are the same as without.
struct period_workspace {
    fit_workspace buffers;
    spectrum_fit fit;
    std::vector<char> in_peak;
    std::vector<std::int64_t> candidates;
    std::vector<double> contrast;
    std::vector<double> capped;  // the comb's view of the deviations
    std::vector<char> usable;
    // The last thresholds computed, by the false-call probability they stand for.
    double peak_probability = -1;
    double peak_threshold = 0;
    double rhythm_probability = -1;
    double rhythm_threshold = 0;
};

std::vector<called_period> call_periods(const std::vector<std::uint64_t>& counts,
                                        const std::vector<double>* expected,
                                        const period_options& options, period_workspace& workspace);

// The same with the exact expected counts at the shortest distances, for a spectrum without
// `expected`: `short_expected` (may be null) holds them for distances 0 .. n - 1, past
// options.first_distance, as fit_spectrum takes them; the distances below first_distance are
// then tested too.
std::vector<called_period> call_periods(const std::vector<std::uint64_t>& counts,
                                        const std::vector<double>* expected,
                                        const std::vector<double>* short_expected,
                                        const period_options& options, period_workspace& workspace);

}  // namespace keydist
