// Counting: the recurrence counter over codes in memory (s_per_base), and the whole counting
// stage from a file with 1 and 2 threads.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "counting/genome_counting.h"
#include "counting/recurrence_counter.h"

namespace {

using namespace keydist;
using namespace keydist_bench;

void per_base(benchmark::State& state, std::size_t bases) {
    state.counters["s_per_base"] = benchmark::Counter(
        static_cast<double>(bases),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Table clearing is left out of the timing: the counter alone, holding counts back in buckets
// where that pays (K = 6), as the programs do.
void bm_count_recurrences(benchmark::State& state) {
    const int key_length = static_cast<int>(state.range(0));
    const std::vector<base_code>& codes = micro_codes();
    recurrence_table table;
    recurrence_table_init(table, key_length);
    for (auto _ : state) {
        state.PauseTiming();
        std::fill(table.cells.begin(), table.cells.end(), 0);
        table.carries.clear();
        state.ResumeTiming();
        recurrence_counter counter;
        counter_start(counter, table);
        counter_defer_counts(counter, table);  // as the programs do: buckets where they pay
        count_recurrences(counter, table, codes.data(), codes.size());
        counter_finish(counter, table);
        benchmark::DoNotOptimize(table.cells.data());
    }
    per_base(state, codes.size());
}
BENCHMARK(bm_count_recurrences)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);

// Reading and counting as the console program does them, table set-up included.
void bm_count_genome(benchmark::State& state) {
    const int key_length = static_cast<int>(state.range(0));
    counting_options options;
    options.threads = static_cast<int>(state.range(1));
    for (auto _ : state) {
        genome_reader reader;
        if (!genome_reader_open(reader, micro_fasta_path())) state.SkipWithError("cannot open");
        recurrence_table table;
        recurrence_table_init(table, key_length);
        std::string error;
        if (!count_genome(reader, table, options, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(table.cells.data());
    }
    per_base(state, micro_codes().size());
}
BENCHMARK(bm_count_genome)
    ->ArgsProduct({{3, 6}, {1, 2}})
    ->ArgNames({"K", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
