// Fuzz target: period calling on arbitrary spectra (zeros, counts near 2^64 / 2^16 apart, a few
// distances only), with and without expected counts (zeros among them), and the power spectrum
// and the calling over a whole table. Nothing may crash, and what comes out is well formed:
//  - every called period lies within its peak's distances, which lie within 1 .. D, from the
//    shortest period asked for on; its figures are finite; a peak's recurrences are the counts
//    of its distances; the list is strongest first; every family is a called fundamental or
//    higher-order period at most as long as its members;
//  - the calls are the same with a fresh workspace and with one used before;
//  - the fit's baseline is finite and not negative, its noise at least 1;
//  - the power spectrum's periods increase from 2 to D / 2, its powers are finite and not
//    negative;
//  - a table's scopes are the whole genome first, then key-strings in order, each well formed.
//
// Input: three control bytes, then one byte per distance (with expected counts, a pair: count
// byte, expected byte).
//   byte 0, bits 0-1: counts are the byte, base + byte (base from byte 2), byte << 24 or byte <<
//     56 (sums then wrap past 2^64 only if the code adds carelessly); bit 2: expected counts
//     given; bit 3: the exact expectation of the shortest distances given (without expected
//     counts); bit 4: the bytes also fill a table of key-strings of 1 or 2 bases (bit 5).
//   byte 1: half-width of the fit (1 to 32, bits 0-4) and first distance (1 to 8, bits 5-7).
//   byte 2: base of the counts (x 16); bits 0-1 also choose the smallest baseline tested.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "counting/recurrence_counter.h"
#include "fuzz_check.h"
#include "periods/period_calling.h"
#include "periods/power_spectrum.h"
#include "periods/spectrum_fit.h"
#include "periods/table_periods.h"

namespace {

using keydist::called_period;

constexpr std::size_t most_distances = 1024;

bool finite(double x) { return std::isfinite(x); }

bool same_calls(const std::vector<called_period>& a, const std::vector<called_period>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const called_period& x = a[i];
        const called_period& y = b[i];
        if (x.period != y.period || x.kind != y.kind || x.family != y.family ||
            x.strength != y.strength || x.score != y.score || x.recurrences != y.recurrences ||
            x.first != y.first || x.last != y.last || x.centre != y.centre || x.z != y.z ||
            x.peak != y.peak || x.rhythm != y.rhythm) {
            return false;
        }
    }
    return true;
}

void check_calls(const std::vector<called_period>& periods,
                 const std::vector<std::uint64_t>& counts, const keydist::period_options& options,
                 bool by_score, bool exact_recurrences) {
    const auto max_distance = static_cast<std::int32_t>(counts.size()) - 1;
    for (std::size_t i = 0; i < periods.size(); ++i) {
        const called_period& p = periods[i];
        FUZZ_CHECK(p.period >= options.min_period && p.period <= max_distance);
        FUZZ_CHECK(p.first >= 1 && p.first <= p.period && p.period <= p.last &&
                   p.last <= max_distance);
        FUZZ_CHECK(finite(p.strength) && finite(p.score) && finite(p.z) && finite(p.centre));
        FUZZ_CHECK(p.strength >= 0);
        FUZZ_CHECK(p.peak || p.rhythm);
        if (p.peak && exact_recurrences) {
            std::uint64_t sum = 0;
            for (std::int32_t d = p.first; d <= p.last; ++d)
                sum += counts[static_cast<std::size_t>(d)];
            FUZZ_CHECK(p.recurrences == sum);
        }
        if (i > 0) {
            const double before = by_score ? periods[i - 1].score : periods[i - 1].strength;
            const double now = by_score ? p.score : p.strength;
            FUZZ_CHECK(before >= now);
        }
        if (p.kind == keydist::period_kind::fundamental) {
            FUZZ_CHECK(p.family == p.period);
            continue;
        }
        FUZZ_CHECK(p.family < p.period);
        bool family_called = false;
        for (const called_period& base : periods) {
            family_called |= base.period == p.family && base.kind != keydist::period_kind::harmonic;
        }
        FUZZ_CHECK(family_called);
    }
}

void check_power(const std::vector<keydist::power_point>& power, std::int32_t max_distance) {
    double previous = 0;
    for (const keydist::power_point& point : power) {
        FUZZ_CHECK(finite(point.power) && point.power >= 0);
        FUZZ_CHECK(point.period >= 2 - 1e-9 && point.period <= max_distance / 2.0 + 1e-9);
        FUZZ_CHECK(point.period > previous);
        previous = point.period;
    }
}

void check_fit(const keydist::spectrum_fit& fit, std::size_t size) {
    FUZZ_CHECK(fit.baseline.size() == size);
    for (const double b : fit.baseline) FUZZ_CHECK(finite(b) && b >= 0);
    FUZZ_CHECK(finite(fit.noise) && fit.noise >= 1);
    for (const double d : fit.deviation) FUZZ_CHECK(finite(d));
}

// Key-strings of `key_length` bases and distances 0 .. D, cells from the bytes (scaled so that
// some rows pass the threshold of the key-strings examined).
void check_table(const std::vector<std::uint64_t>& counts, int key_length,
                 const keydist::period_options& calling) {
    static keydist::recurrence_table table;
    const auto max_distance = static_cast<std::int32_t>(counts.size()) - 1;
    keydist::recurrence_table_init(table, key_length, max_distance);
    const std::size_t cells = table.cells.size();
    for (std::size_t i = 0; i < cells; ++i) {
        const std::uint64_t count = counts[(i * 7) % counts.size()] + i % 5;
        table.cells[i] = static_cast<keydist::table_cell>(count & 0xFFFF);
        if (count >> 16 != 0) keydist::carry_add(table.carries, i, count >> 16);
    }
    std::vector<std::uint64_t> totals;
    keydist::sum_distance_totals(table, totals);
    keydist::table_periods_options options;
    options.calling = calling;
    options.min_recurrences = 64;
    keydist::table_periods result;
    keydist::call_table_periods(table, totals, keydist::period_baseline{}, options, result);

    FUZZ_CHECK(result.max_distance == max_distance);
    FUZZ_CHECK(!result.scopes.empty() && result.scopes.front().key == -1);
    FUZZ_CHECK(result.spectra >= 1 &&
               result.spectra <= 1 + static_cast<std::uint64_t>(table.key_count));
    for (std::size_t s = 0; s < result.scopes.size(); ++s) {
        const keydist::scope_periods& scope = result.scopes[s];
        if (s > 0) {
            FUZZ_CHECK(scope.key > result.scopes[s - 1].key && scope.key < table.key_count);
            FUZZ_CHECK(!scope.periods.empty());
        }
        std::vector<std::uint64_t> row(counts.size());
        if (scope.key < 0) {
            row = totals;
        } else {
            keydist::recurrence_row(table, static_cast<keydist::key_index>(scope.key), row.data());
        }
        // Families may be regrouped by key-strings: only the shape is checked there.
        for (const called_period& p : scope.periods) {
            FUZZ_CHECK(p.period >= calling.min_period && p.period <= max_distance);
            FUZZ_CHECK(p.first >= 1 && p.first <= p.period && p.period <= p.last &&
                       p.last <= max_distance);
            FUZZ_CHECK(finite(p.strength) && finite(p.score) && finite(p.z));
            FUZZ_CHECK(p.family <= p.period);
            if (p.peak) {
                std::uint64_t sum = 0;
                for (std::int32_t d = p.first; d <= p.last; ++d)
                    sum += row[static_cast<std::size_t>(d)];
                FUZZ_CHECK(p.recurrences == sum);
            }
            bool family_called = false;
            for (const called_period& base : scope.periods)
                family_called |= base.period == p.family;
            FUZZ_CHECK(family_called);
        }
        for (std::size_t i = 0; i < scope.power.size(); ++i) {
            FUZZ_CHECK(std::isfinite(scope.power[i]) && scope.power[i] >= 0);
            const double period = keydist::power_period(result, i);
            FUZZ_CHECK(period >= 2 - 1e-9 && period <= max_distance / 2.0 + 1e-9);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::uint8_t mode = data[0];
    const bool with_expected = (mode & 4) != 0;
    const bool with_short = (mode & 8) != 0 && !with_expected;
    const std::size_t step = with_expected ? 2 : 1;
    const std::size_t distances = std::min((size - 3) / step, most_distances);
    if (distances < 2) return 0;
    const std::uint64_t base = static_cast<std::uint64_t>(data[2]) * 16;

    std::vector<std::uint64_t> counts(distances);
    std::vector<double> expected;
    for (std::size_t d = 0; d < distances; ++d) {
        const std::uint64_t byte = data[3 + d * step];
        switch (mode & 3) {
            case 0:
                counts[d] = byte;
                break;
            case 1:
                counts[d] = base + byte;
                break;
            case 2:
                counts[d] = byte << 24;
                break;
            default:
                counts[d] = byte << 56;
                break;
        }
        if (with_expected) {
            const double e = static_cast<double>(data[4 + d * step]) / 8;
            expected.push_back((mode & 3) == 1 ? static_cast<double>(base) + e : e);
        }
    }
    // Without expected counts the counts must add up without wrapping for sums to be checked.
    const bool small_counts = (mode & 3) != 3;

    keydist::period_options options;
    options.fit_half_width = 1 + (data[1] & 31);
    options.first_distance = 1 + (data[1] >> 5);
    const double min_baselines[4] = {0.5, 2, 5, 50};
    options.min_baseline = min_baselines[data[2] & 3];
    options.spectra = 1 + (data[2] >> 2);

    std::vector<double> short_expected;
    if (with_short) {
        const std::size_t n = std::min(
            distances,
            static_cast<std::size_t>(options.first_distance + 2 * options.fit_half_width + 1));
        for (std::size_t d = 0; d < n; ++d)
            short_expected.push_back(static_cast<double>(counts[d] % 97) + 0.5);
    }
    const std::vector<double>* expected_counts = with_expected ? &expected : nullptr;
    const std::vector<double>* short_counts =
        with_short && short_expected.size() > static_cast<std::size_t>(options.first_distance)
            ? &short_expected
            : nullptr;

    static keydist::period_workspace used;
    const std::vector<called_period> periods =
        keydist::call_periods(counts, expected_counts, short_counts, options, used);
    check_calls(periods, counts, options, with_expected, small_counts);
    keydist::period_workspace fresh;
    FUZZ_CHECK(same_calls(
        periods, keydist::call_periods(counts, expected_counts, short_counts, options, fresh)));

    const keydist::spectrum_fit fit =
        keydist::fit_spectrum(counts, expected_counts, options.fit_half_width, options.min_baseline,
                              options.first_distance, short_counts);
    check_fit(fit, counts.size());
    const auto max_distance = static_cast<std::int32_t>(distances) - 1;
    check_power(keydist::power_spectrum(fit), max_distance);
    check_power(keydist::power_spectrum(counts, expected_counts, options, !periods.empty()),
                max_distance);

    if ((mode & 16) != 0 && small_counts && distances <= 96) {
        check_table(counts, (mode & 32) != 0 ? 2 : 1, options);
    }
    return 0;
}
