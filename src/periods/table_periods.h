// Period calling over a whole counted table: the spectrum of all key-strings together and that of
// every key-string with enough recurrences, with the power spectrum of each scope that has a
// called period (and always of the whole genome).
#pragma once

#include <cstdint>
#include <vector>

#include "counting/recurrence_counter.h"
#include "periods/period_calling.h"
#include "sequence/base_codes.h"

namespace keydist {

// Where the expected counts come from; all empty for a run without a baseline (the spectra are
// then detrended by the smooth fit).
struct period_baseline {
    const std::vector<double>* totals = nullptr;  // expected totals per distance 0 .. D
    // Fills `expected` with the expected counts of one key-string per distance 0 .. D.
    void (*row)(const void* context, key_index key, std::vector<double>& expected) = nullptr;
    const void* context = nullptr;
    // Without expected counts: the exact expectation of the shortest distances under a chain
    // fitted on the genome (see fit_spectrum), totals and rows for distances 0 .. n - 1 (n past
    // the smooth fit's first distance), so that periods below that distance are tested too.
    // Null when the genome could not be read for it (the shortest distances are then not
    // tested).
    const std::vector<double>* short_totals = nullptr;
    void (*short_row)(const void* context, key_index key, std::vector<double>& expected) = nullptr;
    const void* short_context = nullptr;
};

// The periods of one scope: the whole genome (key = -1) or one key-string.
struct scope_periods {
    std::int64_t key = -1;
    std::vector<called_period> periods;  // strongest first
    // Power at the periods D / k for k = power_first_k .. D / 2 (by decreasing k, so by increasing
    // period), as power_spectrum lists it; empty when the scope has no power spectrum.
    std::vector<float> power;
};

struct table_periods_options {
    period_options calling;
    // A key-string's spectrum is examined only when it holds at least this many recurrences.
    std::uint64_t min_recurrences = 1000;
    // The table counts every pair (--pairs all), not nearest recurrences: without expected
    // counts the smooth fit then starts at distance K instead of K + 2 (5 at least).
    bool all_pairs = false;
    // Threads that examine key-strings; the result is the same for any number. With more than
    // one, period_baseline.row is called from several threads at once.
    int threads = 1;
};

struct table_periods {
    std::int32_t max_distance = 0;  // D
    std::uint64_t spectra = 0;      // spectra examined (the false-call rate is shared among them)
    std::uint64_t min_recurrences = 0;  // a key-string's spectrum is examined from this many on
    bool with_baseline = false;
    std::vector<scope_periods> scopes;  // the whole genome first, then key-strings with periods
};

// The first distance the smooth fit takes without expected counts: K + 2 (5 at least) for nearest
// recurrences, K for all pairs. Below, the counts follow from how key-strings overlap
// themselves (a key-string can recur 1 base on only if it is a run of one base), not from a
// trend.
std::int32_t smooth_fit_first(int key_length, bool all_pairs);

// The longest distance the short-distance expectation (period_baseline.short_totals) needs: the
// fit's first distance and the 2h distances after it over which it is scaled to the fit (h the
// fit's half-width), at most `max_distance`.
std::int32_t short_expectation_distance(int key_length, bool all_pairs,
                                        const period_options& calling, std::int32_t max_distance);

// The period of the i-th power value of a scope (see scope_periods.power).
double power_period(const table_periods& result, std::size_t i);

// Calls the periods of `table` (totals as sum_distance_totals fills them).
void call_table_periods(const recurrence_table& table, const std::vector<std::uint64_t>& totals,
                        const period_baseline& baseline, const table_periods_options& options,
                        table_periods& result);

}  // namespace keydist
