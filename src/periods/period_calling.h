// Periods of a recurrence spectrum: the distances at which key-strings recur far more often than
// around them, grouped into families (a fundamental, its harmonics and higher-order repeats).
#pragma once

#include <cstdint>
#include <vector>

namespace keydist {

enum class period_kind { fundamental, harmonic, higher_order };

struct called_period {
    std::int32_t period = 0;  // in bases
    period_kind kind = period_kind::fundamental;
    std::int32_t family = 0;        // the fundamental it belongs to
    double strength = 0;            // observed/expected (or detrended ratio) at the peak
    double score = 0;               // significance when a baseline exists, else 0
    std::uint64_t recurrences = 0;  // counts in the peak
};

struct period_options {
    double min_strength = 4;           // peak over its baseline
    std::uint64_t min_recurrences = 20;  // counts in the peak
};

// Calls the periods of counts[d], d = 0 .. D (d = 0 unused). `expected`: the same length, or
// nullptr to compare each distance with its neighbourhood. Sorted strongest first.
std::vector<called_period> call_periods(const std::vector<std::uint64_t>& counts,
                                        const std::vector<double>* expected,
                                        const period_options& options);

}  // namespace keydist
