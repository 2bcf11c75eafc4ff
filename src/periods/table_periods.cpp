#include "periods/table_periods.h"

#include <algorithm>

#include "periods/power_spectrum.h"
#include "periods/spectrum_fit.h"

namespace keydist {

double power_period(const table_periods& result, std::size_t i) {
    // power_spectrum lists k = D / 2 down to 2
    const std::size_t k = static_cast<std::size_t>(result.max_distance) / 2 - i;
    return static_cast<double>(result.max_distance) / static_cast<double>(k);
}

namespace {

std::vector<float> power_values(const std::vector<std::uint64_t>& counts,
                                const std::vector<double>* expected,
                                const period_options& options) {
    std::vector<float> values;
    for (const power_point& point : power_spectrum(counts, expected, options)) {
        values.push_back(static_cast<float>(point.power));
    }
    return values;
}

}  // namespace

void call_table_periods(const recurrence_table& table, const std::vector<std::uint64_t>& totals,
                        const period_baseline& baseline, const table_periods_options& options,
                        table_periods& result) {
    result = table_periods{};
    result.max_distance = table.window - 1;
    result.with_baseline = baseline.totals != nullptr;
    result.min_recurrences = options.min_recurrences;
    const std::size_t window = static_cast<std::size_t>(table.window);

    // Which key-strings have enough recurrences: they and the whole genome share the false-call
    // rate.
    std::vector<char> examined(static_cast<std::size_t>(table.key_count), 0);
    result.spectra = 1;
    for (std::int32_t key = 0; key < table.key_count; ++key) {
        std::uint64_t sum = 0;
        for (std::int32_t d = 1; d < table.window; ++d) {
            sum += recurrence_cell(table, static_cast<key_index>(key), d);
        }
        if (sum >= options.min_recurrences) {
            examined[static_cast<std::size_t>(key)] = 1;
            ++result.spectra;
        }
    }
    period_options calling = options.calling;
    if (baseline.totals == nullptr) {
        // Below these distances the counts follow from how key-strings overlap themselves (a
        // key-string can recur 1 base on only if it is a run of one base), not from a trend.
        const std::int32_t smooth_from =
            options.all_pairs ? table.key_length : std::max(table.key_length + 2, 5);
        calling.first_distance = std::max(calling.first_distance, smooth_from);
    }
    calling.spectra = static_cast<double>(result.spectra);

    scope_periods all;
    all.periods = call_periods(totals, baseline.totals, calling);
    all.power = power_values(totals, baseline.totals, calling);
    result.scopes.push_back(std::move(all));

    std::vector<std::uint64_t> counts(window, 0);
    std::vector<double> expected;
    for (std::int32_t key = 0; key < table.key_count; ++key) {
        if (!examined[static_cast<std::size_t>(key)]) continue;
        for (std::int32_t d = 0; d < table.window; ++d) {
            counts[static_cast<std::size_t>(d)] =
                recurrence_cell(table, static_cast<key_index>(key), d);
        }
        const std::vector<double>* row_expected = nullptr;
        if (baseline.totals != nullptr && baseline.row != nullptr) {
            baseline.row(baseline.context, static_cast<key_index>(key), expected);
            row_expected = &expected;
        }
        scope_periods scope;
        scope.key = key;
        scope.periods = call_periods(counts, row_expected, calling);
        if (scope.periods.empty()) continue;
        scope.power = power_values(counts, row_expected, calling);
        result.scopes.push_back(std::move(scope));
    }
}

}  // namespace keydist
