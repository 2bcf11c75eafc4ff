#include "periods/table_periods.h"

#include <algorithm>
#include <atomic>
#include <thread>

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
    std::vector<std::uint64_t> row(window);
    for (std::int32_t key = 0; key < table.key_count; ++key) {
        recurrence_row(table, static_cast<key_index>(key), row.data());
        std::uint64_t sum = 0;
        for (std::size_t d = 1; d < window; ++d) sum += row[d];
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

    // Key-strings are examined on `threads` threads, each taking the next one in turn; the
    // power spectra of those with periods are computed afterwards in this thread (FFTW's planner
    // is not thread-safe), in key-string order, so the result is the same for any number.
    std::vector<std::int32_t> keys;
    for (std::int32_t key = 0; key < table.key_count; ++key) {
        if (examined[static_cast<std::size_t>(key)]) keys.push_back(key);
    }
    const auto fill_scope = [&](std::int32_t key, std::vector<std::uint64_t>& counts,
                                std::vector<double>& expected) -> const std::vector<double>* {
        recurrence_row(table, static_cast<key_index>(key), counts.data());
        if (baseline.totals == nullptr || baseline.row == nullptr) return nullptr;
        baseline.row(baseline.context, static_cast<key_index>(key), expected);
        return &expected;
    };
    std::vector<std::vector<called_period>> found(keys.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        std::vector<std::uint64_t> counts(window, 0);
        std::vector<double> expected;
        for (std::size_t i; (i = next.fetch_add(1)) < keys.size();) {
            const std::vector<double>* row_expected = fill_scope(keys[i], counts, expected);
            found[i] = call_periods(counts, row_expected, calling);
        }
    };
    const std::size_t threads =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(1, options.threads)),
                              std::max<std::size_t>(1, keys.size()));
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();

    std::vector<std::uint64_t> counts(window, 0);
    std::vector<double> expected;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (found[i].empty()) continue;
        scope_periods scope;
        scope.key = keys[i];
        scope.periods = std::move(found[i]);
        const std::vector<double>* row_expected = fill_scope(keys[i], counts, expected);
        scope.power = power_values(counts, row_expected, calling);
        result.scopes.push_back(std::move(scope));
    }
}

}  // namespace keydist
