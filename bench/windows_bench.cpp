// The work --windows adds to a run: the scan that builds each window's spectrum beside the
// counter, and the period calls of the finished windows (the screen and the full calls).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "windows/window_periods.h"
#include "windows/window_spectra.h"

namespace {

using namespace keydist;
using namespace keydist_bench;

constexpr std::int64_t window_bases = 10000;
constexpr int window_key_length = 6;
constexpr std::int32_t window_max_distance = 3999;

struct kept_spectra {
    std::vector<std::vector<std::uint64_t>> counts;
    std::vector<std::uint64_t> recurrences;
};

void keep_spectrum(void* context, const window_spectrum& window) {
    kept_spectra& kept = *static_cast<kept_spectra*>(context);
    kept.counts.push_back(*window.counts);
    kept.recurrences.push_back(window.recurrences);
}

void count_window(void* context, const window_spectrum& window) {
    *static_cast<std::uint64_t*>(context) += window.recurrences;
}

// The micro genome's windows of 10 kb at K = 6, as the scan hands them over.
const kept_spectra& micro_windows() {
    static const kept_spectra kept = [] {
        kept_spectra spectra;
        window_scanner scanner;
        window_scanner_start(scanner, window_key_length, window_max_distance, window_bases,
                             window_bases);
        scanner.window_done = keep_spectrum;
        scanner.context = &spectra;
        const std::vector<base_code>& codes = micro_codes();
        window_scanner_feed(scanner, codes.data(), codes.size());
        window_scanner_end_record(scanner);
        return spectra;
    }();
    return kept;
}

// The scan alone, in pieces of 256 K codes as the thread of the windows receives them.
void bm_window_scan(benchmark::State& state) {
    const std::vector<base_code>& codes = micro_codes();
    constexpr std::size_t piece = std::size_t{256} << 10;
    for (auto _ : state) {
        std::uint64_t recurrences = 0;
        window_scanner scanner;
        window_scanner_start(scanner, window_key_length, window_max_distance, window_bases,
                             window_bases);
        scanner.window_done = count_window;
        scanner.context = &recurrences;
        for (std::size_t done = 0; done < codes.size(); done += piece)
            window_scanner_feed(scanner, codes.data() + done, std::min(piece, codes.size() - done));
        window_scanner_end_record(scanner);
        benchmark::DoNotOptimize(recurrences);
    }
    state.counters["ns/base"] = benchmark::Counter(
        static_cast<double>(codes.size()) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(bm_window_scan)->Unit(benchmark::kMillisecond);

// The period calls of every window: most are screened out, the rest called in full.
void bm_window_periods(benchmark::State& state) {
    const kept_spectra& spectra = micro_windows();
    window_period_state periods;
    std::size_t called = 0;
    for (auto _ : state) {
        called = 0;
        for (std::size_t w = 0; w < spectra.counts.size(); ++w) {
            window_spectrum window;
            window.recurrences = spectra.recurrences[w];
            window.counts = &spectra.counts[w];
            called += !call_window_periods(periods, window).empty();
        }
        benchmark::DoNotOptimize(called);
    }
    state.counters["windows"] = static_cast<double>(spectra.counts.size());
    state.counters["with_periods"] = static_cast<double>(called);
}
BENCHMARK(bm_window_periods)->Unit(benchmark::kMillisecond);

// The full calls alone, of the windows that pass the screen.
void bm_window_full_calls(benchmark::State& state) {
    const kept_spectra& spectra = micro_windows();
    window_period_state periods;
    std::vector<const std::vector<std::uint64_t>*> passed;
    for (const std::vector<std::uint64_t>& counts : spectra.counts) {
        if (window_may_have_periods(periods, counts)) passed.push_back(&counts);
    }
    for (auto _ : state) {
        std::size_t found = 0;
        for (const std::vector<std::uint64_t>* const counts : passed)
            found += call_screened_window_periods(periods, *counts).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["calls"] = static_cast<double>(passed.size());
    state.counters["us/call"] = benchmark::Counter(
        static_cast<double>(passed.size()) * 1e-6,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(bm_window_full_calls)->Unit(benchmark::kMillisecond);

}  // namespace
