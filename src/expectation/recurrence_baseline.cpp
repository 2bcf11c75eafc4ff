/*
 * Scores observed recurrence counts against a baseline, either a fitted model or a set of shuffled
 * copies. Each row's expected counts and p-values go into a caller's baseline_row, whose vectors
 * are reused from row to row. Under the model, quick bounded p-values come first, and the exact
 * binomial tail is computed where the bound leaves a bin, a digit or a place in the lowest list
 * open. The whole-table pass deals blocks of rows to threads sharing one significance_pass;
 * q-values are looked up after they have joined. baseline_finish_totals has to run before
 * baseline_total_z, which reads the totals it stores.
 */
#include "expectation/recurrence_baseline.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "expectation/tail_terms.h"
#include "report/six_digits.h"

namespace keydist {

void baseline_finish_totals(recurrence_baseline& baseline) {
    if (baseline.kind == baseline_kind::model) {
        expected_totals totals = model_expected_totals(baseline.model);
        baseline.totals = std::move(totals.expected);
        baseline.totals_variance = std::move(totals.variance);
        // Bands exist for shuffles alone, so any left from an earlier fill are dropped here.
        baseline.band_low.clear();
        baseline.band_high.clear();
        return;
    }
    // With kind none the four vectors stay as they were.
    if (baseline.kind != baseline_kind::shuffles) return;
    const shuffle_baseline& shuffles = baseline.shuffles;
    const std::size_t window = static_cast<std::size_t>(shuffles.window);
    const std::size_t copies = static_cast<std::size_t>(shuffles.copies);
    baseline.totals.assign(window, 0);
    baseline.totals_variance.assign(window, 0);
    baseline.band_low.assign(window, 0);
    baseline.band_high.assign(window, 0);
    std::vector<double> values(copies);
    for (std::size_t d = 0; d < window; ++d) {
        double sum = 0;
        for (std::size_t c = 0; c < copies; ++c) {
            values[c] = static_cast<double>(shuffles.copy_totals[c][d]);
            sum += values[c];
        }
        // Without copies the mean is stored as 0 instead of dividing by zero.
        const double mean = copies > 0 ? sum / static_cast<double>(copies) : 0;
        double squares = 0;
        for (const double value : values) squares += (value - mean) * (value - mean);
        baseline.totals[d] = mean;
        // Dividing by copies - 1 gives the sample variance. A single copy has no spread to
        // measure, so it gets 0, which baseline_total_z turns into NaN.
        baseline.totals_variance[d] = copies > 1 ? squares / static_cast<double>(copies - 1) : 0;
        // Sorting loses which copy a value came from. That does no harm: the next distance refills
        // every entry before reading it.
        std::sort(values.begin(), values.end());
        // The ranks need at least one value: with none, the clamp below would get an upper limit
        // of -1, under its lower limit of 0.
        if (copies > 0) {
            // The 2.5 % and 97.5 % points, by the nearest rank.
            const auto rank = [&](double share) {
                // Ranks count from 1 and indices from 0, hence the - 1. With 100 copies the low
                // share gives ceil(2.5) - 1 = 2 and the high one ceil(97.5) - 1 = 97; with 10
                // copies they give 0 and 9, the least and greatest totals.
                const double place = std::ceil(share * static_cast<double>(copies)) - 1;
                return values[static_cast<std::size_t>(
                    std::clamp(place, 0.0, static_cast<double>(copies - 1)))];
            };
            baseline.band_low[d] = rank(0.025);
            baseline.band_high[d] = rank(0.975);
        }
    }
}

// Under the model the expectation is trials times probability per distance; with shuffles it is
// the copies' summed count divided by their number. The vector is resized here, so callers may
// pass one left over from another key.
void baseline_expected_row(const recurrence_baseline& baseline, key_index key,
                           std::vector<double>& expected) {
    if (baseline.kind == baseline_kind::model) {
        expected_row row;
        model_expected_row(baseline.model, key, row);
        expected.resize(row.trials.size());
        for (std::size_t d = 0; d < expected.size(); ++d) {
            expected[d] = row.trials[d] * row.probability[d];
        }
        return;
    }
    const shuffle_baseline& shuffles = baseline.shuffles;
    const std::size_t window = static_cast<std::size_t>(shuffles.window);
    expected.assign(window, 0);
    // Returning here leaves a row of zeros, one per column of the shuffle baseline, and keeps the
    // division below away from zero copies.
    if (baseline.kind != baseline_kind::shuffles || shuffles.copies == 0) return;
    // Cells lie row after row, `window` columns each: with a window of 101, key 3 starts at cell
    // 303.
    const std::uint64_t* const sums = shuffles.sums.data() + static_cast<std::size_t>(key) * window;
    for (std::size_t d = 0; d < window; ++d) {
        expected[d] = static_cast<double>(sums[d]) / static_cast<double>(shuffles.copies);
    }
}

namespace {

// Clears the upper halves of the vector registers. Where they are left in use (by vector copies
// or decoding on this thread or the one that started it), every legacy SSE instruction of the
// maths library waits on them: the p-values of a row then take several times as long.
void clear_upper_vector_state() {
#if defined(__x86_64__) && defined(__GNUC__)
    // The processor is asked once, on the first call. The check has to stay, since vzeroupper is
    // an illegal instruction on a processor without AVX.
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) __asm__ volatile("vzeroupper" ::: "memory");
#endif
}

}  // namespace

// Fills the row with p-values that need no error bound. It leaves row.p_error untouched, so a
// caller that reads the bounds has to set them itself, as bounded_baseline_row_of does.
void baseline_row_of(const recurrence_baseline& baseline, const recurrence_table& observed,
                     key_index key, baseline_row& row) {
    clear_upper_vector_state();
    const std::size_t window = static_cast<std::size_t>(observed.window);
    row.observed.resize(window);
    recurrence_row(observed, key, row.observed.data());
    // A count of at least 0 is certain, so 1 is already the right p-value wherever nothing was
    // counted, and the loops below can pass over those distances.
    row.p_value.assign(window, 1.0);
    if (baseline.kind == baseline_kind::model) {
        model_expected_row(baseline.model, key, row.model_row);
        row.expected.resize(window);
        for (std::size_t d = 0; d < window; ++d) {
            const double trials = row.model_row.trials[d];
            const double probability = row.model_row.probability[d];
            row.expected[d] = trials * probability;
            const std::uint64_t count = row.observed[d];
            if (count > 0) row.p_value[d] = binomial_upper_tail(count, trials, probability);
        }
        return;
    }
    baseline_expected_row(baseline, key, row.expected);
    // With kind none there is nothing to test against, and every p-value stays 1.
    if (baseline.kind != baseline_kind::shuffles) return;
    // The offset uses the observed table's window, so the baseline must have been counted against
    // a table of the same shape; count_shuffled_copies copies the window from it.
    const std::uint16_t* const at_least =
        baseline.shuffles.at_least.data() + static_cast<std::size_t>(key) * window;
    const double copies = static_cast<double>(baseline.shuffles.copies);
    for (std::size_t d = 0; d < window; ++d) {
        if (row.observed[d] == 0) continue;
        // The genome's own arrangement counts as one more copy, so the p-value cannot reach 0.
        // With 999 copies of which 4 count at least as many, it is 5 / 1000 = 0.005; with none it
        // is 1 / 1000.
        row.p_value[d] = (static_cast<double>(at_least[d]) + 1) / (copies + 1);
    }
}

void bounded_baseline_row_of(const recurrence_baseline& baseline, const recurrence_table& observed,
                             key_index key, baseline_row& row) {
    const std::size_t window = static_cast<std::size_t>(observed.window);
    // Set before the branch because baseline_row_of does not write p_error: for shuffles the zeros
    // tell callers that the p-values are exact.
    row.p_error.assign(window, 0.0);
    if (baseline.kind != baseline_kind::model) {
        baseline_row_of(baseline, observed, key, row);
        return;
    }
    clear_upper_vector_state();
    row.observed.resize(window);
    recurrence_row(observed, key, row.observed.data());
    row.p_value.assign(window, 1.0);
    model_expected_row(baseline.model, key, row.model_row);
    row.expected.resize(window);
    row.p_error.resize(window);
    // Fills p_value and p_error for the whole row in one call. A negative p_error marks a distance
    // for which no usable bound came back; the last loop settles those.
    quick_upper_tails(row.observed.data(), row.model_row.trials.data(),
                      row.model_row.probability.data(), window, row.p_value.data(),
                      row.p_error.data());
    for (std::size_t d = 0; d < window; ++d) {
        row.expected[d] = row.model_row.trials[d] * row.model_row.probability[d];
    }
    for (std::size_t d = 0; d < window; ++d) {
        if (row.p_error[d] >= 0) continue;
        // The marker becomes 0 because the value is exact from here on. Left negative, it would
        // turn the interval p - error to p + error inside out for callers.
        row.p_error[d] = 0;
        if (row.observed[d] == 0) continue;  // p-value 1
        row.p_value[d] = binomial_upper_tail(row.observed[d], row.model_row.trials[d],
                                             row.model_row.probability[d]);
    }
}

// Starts from the bounded row and pays for the exact tail only where the error could show. A
// nonzero error arises under the model alone, so row.model_row is filled whenever it is read here.
void table_baseline_row_of(const recurrence_baseline& baseline, const recurrence_table& observed,
                           key_index key, baseline_row& row) {
    bounded_baseline_row_of(baseline, observed, key, row);
    for (std::size_t d = 0; d < row.p_error.size(); ++d) {
        const double error = row.p_error[d];
        if (error == 0) continue;
        const double p = row.p_value[d];
        // Both ends of the interval have to share a bin, and the digits have to be settled across
        // it; failing either test brings in the exact value.
        if (!same_q_value_bin(p - error, p + error) || !six_digits_certain(p, error)) {
            row.p_value[d] = binomial_upper_tail(row.observed[d], row.model_row.trials[d],
                                                 row.model_row.probability[d]);
        }
        // Cleared for the kept values too: they may still differ from the exact ones, but not in
        // what the tables show.
        row.p_error[d] = 0;
    }
}

std::vector<double> baseline_total_z(const recurrence_baseline& baseline,
                                     const std::vector<std::uint64_t>& totals) {
    // Starting from NaN covers distances without variance and also those past the end of
    // baseline.totals, as when the totals were never filled.
    std::vector<double> z(totals.size(), std::numeric_limits<double>::quiet_NaN());
    for (std::size_t d = 0; d < totals.size() && d < baseline.totals.size(); ++d) {
        const double variance = baseline.totals_variance[d];
        if (variance > 0) {
            // An observed total of 130 against 100 expected with variance 225 gives 30 / 15 = 2.
            z[d] = (static_cast<double>(totals[d]) - baseline.totals[d]) / std::sqrt(variance);
        }
    }
    return z;
}

namespace {

// Rows scored at a time by one thread, and p-values a thread holds before it adds them to the
// shared tallies (a row's more at most).
constexpr std::size_t rows_per_block = 16;
constexpr std::size_t p_values_held = std::size_t{1} << 16;

// State shared by all scoring threads. The pointers are borrowed, so what they point to has to
// outlive the threads. The baseline, the table and the row list are only read during the pass and
// need no lock; next_block is atomic for the same reason.
struct significance_pass {
    const recurrence_baseline* baseline = nullptr;
    const recurrence_table* observed = nullptr;
    const std::vector<key_index>* rows = nullptr;
    std::size_t row_count = 0;
    std::size_t lowest_count = 0;
    std::atomic<std::size_t> next_block{0};
    std::mutex lock;  // guards the two below
    q_value_index* q_values = nullptr;
    lowest_cells* lowest = nullptr;
};

void add_p_values(significance_pass& pass, std::vector<double>& p_values) {
    // One lock per batch instead of one per p-value keeps the threads from queueing here. Clearing
    // keeps the vector's capacity for the next batch.
    std::lock_guard<std::mutex> guard(pass.lock);
    for (const double p : p_values) q_value_index_add(*pass.q_values, p);
    p_values.clear();
}

// Scores blocks of rows until none is left: p-values go to the shared tallies a batch at a
// time, the thread's most significant cells to the shared list at the end. Which thread takes
// which block does not matter: the tallies are counts, and the list keeps the first cells of
// one strict order.
void score_blocks(significance_pass& pass) {
    const recurrence_table& observed = *pass.observed;
    lowest_cells lowest;
    // Each thread's list is as long as the shared one, so a cell that belongs among the lowest
    // overall cannot be crowded out of its own thread's list.
    lowest.capacity = pass.lowest_count;
    std::vector<double> p_values;
    p_values.reserve(p_values_held);
    baseline_row row;
    std::vector<std::uint64_t> counts(static_cast<std::size_t>(observed.window));
    for (;;) {
        // Each fetch_add hands out a block number once. With 40 rows, block 2 covers rows 32 to
        // 39, and block 3 would start at 48, which ends the loop.
        const std::size_t first = pass.next_block.fetch_add(1) * rows_per_block;
        if (first >= pass.row_count) break;
        const std::size_t last = std::min(first + rows_per_block, pass.row_count);
        for (std::size_t r = first; r < last; ++r) {
            const key_index key =
                pass.rows != nullptr ? (*pass.rows)[r] : static_cast<key_index>(r);
            // A row without counts adds nothing (its p-values are all 1): its expectation is not
            // worked out.
            recurrence_row(observed, key, counts.data());
            // Distance 0 is left out here and in the loop below: it is not among the tested cells.
            if (std::all_of(counts.begin() + 1, counts.end(),
                            [](std::uint64_t c) { return c == 0; }))
                continue;
            bounded_baseline_row_of(*pass.baseline, observed, key, row);
            for (std::int32_t d = 1; d < observed.window; ++d) {
                const std::size_t at = static_cast<std::size_t>(d);
                const std::uint64_t count = row.observed[at];
                if (count == 0) continue;
                // The tally needs a p-value's bin, the list the exact value of the few cells
                // it could take: the bounded value serves wherever it settles them.
                double p = row.p_value[at];
                const double error = row.p_error[at];
                // Called only where the error is nonzero, which means under the model, so
                // model_row holds this key's trials and probabilities.
                const auto exact = [&] {
                    return binomial_upper_tail(count, row.model_row.trials[at],
                                               row.model_row.probability[at]);
                };
                bool is_exact = error == 0;
                // If the interval crosses a bin edge, the quick value might be tallied in the
                // wrong bin, so the exact one replaces it.
                if (!is_exact && !same_q_value_bin(p - error, p + error)) {
                    p = exact();
                    is_exact = true;
                }
                p_values.push_back(p);
                // The test takes the lowest value the p-value could have. If even that cannot
                // enter the list, the exact one cannot either, and its cost is saved.
                if (!lowest_cells_could_take(lowest, is_exact ? p : p - error)) continue;
                if (!is_exact) p = exact();
                // The final 1.0 is a placeholder: q-values depend on the tally of all cells and
                // are filled in after the pass.
                lowest_cells_offer(lowest, {key, d, count, row.expected[at], p, 1.0});
            }
            if (p_values.size() >= p_values_held) add_p_values(pass, p_values);
        }
    }
    // Hands over what is left below the batch size. add_p_values releases the lock before
    // returning, so taking it again on the next line does not deadlock.
    add_p_values(pass, p_values);
    std::lock_guard<std::mutex> guard(pass.lock);
    for (const significant_cell& cell : lowest.heap) lowest_cells_offer(*pass.lowest, cell);
}

}  // namespace

void compute_table_significance(const recurrence_baseline& baseline,
                                const recurrence_table& observed, std::size_t lowest_count,
                                table_significance& significance,
                                const std::vector<key_index>* rows, int threads) {
    // Every key counts with all its distances except 0, including rows that are skipped or not
    // listed: 4096 keys and a window of 101 give 409600 tests. Counting scored cells alone would
    // make the q-values too small.
    const std::uint64_t cells = static_cast<std::uint64_t>(observed.key_count) *
                                static_cast<std::uint64_t>(observed.window - 1);
    q_value_index_start(significance.q_values, cells);
    lowest_cells lowest;
    lowest.capacity = lowest_count;
    significance_pass pass;
    pass.baseline = &baseline;
    pass.observed = &observed;
    pass.rows = rows;
    pass.row_count = rows != nullptr ? rows->size() : static_cast<std::size_t>(observed.key_count);
    pass.lowest_count = lowest_count;
    pass.q_values = &significance.q_values;
    pass.lowest = &lowest;
    // Rounded up so that a part-filled last block counts: 40 rows make 3 blocks.
    const std::size_t blocks = (pass.row_count + rows_per_block - 1) / rows_per_block;
    // No more threads than blocks, and one fewer than that because the calling thread scores as
    // well: 8 threads for 3 blocks start 2 helpers. A thread count below 1 is taken as 1.
    const std::size_t helpers =
        std::min(static_cast<std::size_t>(std::max(threads, 1)), std::max<std::size_t>(blocks, 1)) -
        1;
    std::vector<std::thread> helping;
    // std::thread copies its arguments; std::ref makes the helpers share this one pass, whose
    // mutex and atomic cannot be copied anyway.
    for (std::size_t i = 0; i < helpers; ++i) helping.emplace_back(score_blocks, std::ref(pass));
    score_blocks(pass);
    // The joins come before the index is finished, since until then a helper may still be adding
    // p-values or merging its list.
    for (std::thread& helper : helping) helper.join();
    q_value_index_finish(significance.q_values);
    significance.lowest = lowest_cells_sorted(lowest);
    for (significant_cell& cell : significance.lowest) {
        cell.q_value = q_value_of(significance.q_values, cell.p_value);
    }
}

}  // namespace keydist
