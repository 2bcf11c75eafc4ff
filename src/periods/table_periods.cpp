/*
 * Calls periods in a table of recurrence counts, first for the genome-wide totals and then for
 * each key-string whose row holds enough recurrences. One pass over the rows fixes how many
 * spectra share the false-call rate, and this must be known before the first call. Worker threads
 * then call periods row by row into slots of their own. After they are joined, the calling thread
 * computes power spectra for the rows with periods and appends their scopes behind the genome's.
 */
#include "periods/table_periods.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "periods/key_families.h"
#include "periods/power_spectrum.h"
#include "periods/spectrum_fit.h"

namespace keydist {

// With key length 6 this gives 8 for nearest recurrences and 6 for all pairs; with key length 2
// the floor of 5 applies instead of 4.
std::int32_t smooth_fit_first(int key_length, bool all_pairs) {
    return all_pairs ? key_length : std::max(key_length + 2, 5);
}

// For key length 6, nearest recurrences and a half-width of 10, this is 8 + 20 = 28, or
// `max_distance` if that is smaller.
std::int32_t short_expectation_distance(int key_length, bool all_pairs,
                                        const period_options& calling, std::int32_t max_distance) {
    return std::min(max_distance,
                    smooth_fit_first(key_length, all_pairs) + 2 * calling.fit_half_width);
}

// For D = 1001, i = 0 gives k = 500 and a period of 2.002. `i` must stay below D / 2, since k is
// unsigned and the result divides by it.
double power_period(const table_periods& result, std::size_t i) {
    // power_spectrum lists k = D / 2 down to 2
    const std::size_t k = static_cast<std::size_t>(result.max_distance) / 2 - i;
    return static_cast<double>(result.max_distance) / static_cast<double>(k);
}

namespace {

// Keeps the order of power_spectrum, because power_period recovers a value's period from its index
// alone.
std::vector<float> power_values(const std::vector<std::uint64_t>& counts,
                                const std::vector<double>* expected, const period_options& options,
                                bool periods_called) {
    std::vector<float> values;
    for (const power_point& point : power_spectrum(counts, expected, options, periods_called)) {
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
    // Starts at 1 for the whole genome, so three key-strings with enough recurrences make 4
    // spectra.
    result.spectra = 1;
    std::vector<std::uint64_t> row(window);
    for (std::int32_t key = 0; key < table.key_count; ++key) {
        recurrence_row(table, static_cast<key_index>(key), row.data());
        std::uint64_t sum = 0;
        // Slot 0 is left out, so only distances 1 to D count towards the minimum.
        for (std::size_t d = 1; d < window; ++d) sum += row[d];
        if (sum >= options.min_recurrences) {
            examined[static_cast<std::size_t>(key)] = 1;
            ++result.spectra;
        }
    }
    period_options calling = options.calling;
    // The fit's start is only ever raised: at a limit of 8, a caller's 3 becomes 8 and a caller's
    // 12 stays.
    if (baseline.totals == nullptr) {
        calling.first_distance =
            std::max(calling.first_distance, smooth_fit_first(table.key_length, options.all_pairs));
    }
    calling.spectra = static_cast<double>(result.spectra);

    // The short-distance expectation is used only when there are no expected totals.
    const std::vector<double>* short_totals =
        baseline.totals == nullptr ? baseline.short_totals : nullptr;
    scope_periods all;
    {
        period_workspace workspace;
        all.periods = call_periods(totals, baseline.totals, short_totals, calling, workspace);
    }
    group_families_by_key_strings(table, all.periods);
    // Reads `all.periods`, so it has to come before `all` is moved into the scopes.
    all.power = power_values(totals, baseline.totals, calling, !all.periods.empty());
    result.scopes.push_back(std::move(all));

    // Key-strings are examined on `threads` threads, each taking the next one in turn; the
    // power spectra of those with periods are computed afterwards in this thread (FFTW's planner
    // is not thread-safe), in key-string order, so the result is the same for any number.
    std::vector<std::int32_t> keys;
    for (std::int32_t key = 0; key < table.key_count; ++key) {
        if (examined[static_cast<std::size_t>(key)]) keys.push_back(key);
    }
    // `counts` must already have `window` elements, as the row is written through a raw pointer.
    // The result is null without a row baseline; otherwise it points to the caller's `expected`,
    // which the next call overwrites.
    const auto fill_scope = [&](std::int32_t key, std::vector<std::uint64_t>& counts,
                                std::vector<double>& expected) -> const std::vector<double>* {
        recurrence_row(table, static_cast<key_index>(key), counts.data());
        if (baseline.totals == nullptr || baseline.row == nullptr) return nullptr;
        baseline.row(baseline.context, static_cast<key_index>(key), expected);
        return &expected;
    };
    const bool short_rows = short_totals != nullptr && baseline.short_row != nullptr;
    // Sized before any thread starts: each worker writes only the element whose index it drew, so
    // no lock is needed.
    std::vector<std::vector<called_period>> found(keys.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        std::vector<std::uint64_t> counts(window, 0);
        std::vector<double> expected;
        std::vector<double> short_expected;
        period_workspace workspace;
        // fetch_add hands out each index once; a worker stops at the first index past the end.
        for (std::size_t i; (i = next.fetch_add(1)) < keys.size();) {
            const std::vector<double>* row_expected = fill_scope(keys[i], counts, expected);
            if (short_rows) {
                baseline.short_row(baseline.short_context, static_cast<key_index>(keys[i]),
                                   short_expected);
            }
            found[i] = call_periods(counts, row_expected, short_rows ? &short_expected : nullptr,
                                    calling, workspace);
        }
    };
    // Asking for 8 threads with 3 key-strings gives 3; zero or negative requests give 1.
    const std::size_t threads =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(1, options.threads)),
                              std::max<std::size_t>(1, keys.size()));
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread runs `work` too.
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();

    std::vector<std::uint64_t> counts(window, 0);
    std::vector<double> expected;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // A key-string without periods gets no scope, though it was counted in `spectra`.
        if (found[i].empty()) continue;
        scope_periods scope;
        scope.key = keys[i];
        scope.periods = std::move(found[i]);
        // The row is read again because the workers' buffers held only their latest key-string.
        const std::vector<double>* row_expected = fill_scope(keys[i], counts, expected);
        scope.power = power_values(counts, row_expected, calling, true);
        result.scopes.push_back(std::move(scope));
    }
}

}  // namespace keydist
