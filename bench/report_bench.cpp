// Report writing with the top-twelve selections, into a sink whose bytes go nowhere.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "bench_support.h"
#include "report/ranking.h"
#include "report/report_writer.h"

namespace {

using namespace keydist;
using namespace keydist_bench;

void bm_write_report(benchmark::State& state) {
    const int key_length = static_cast<int>(state.range(0));
    const recurrence_table& table = micro_table(key_length);
    std::vector<std::uint64_t> totals;
    // Totals and rankings are computed once, ahead of the loop, so the timing covers attaching the
    // sink, writing the report and closing the sink, but neither the counting nor the selections.
    sum_distance_totals(table, totals);
    report_rankings rankings;
    rank_report_tables(table, rankings);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (auto _ : state) {
        report_sink sink;
        // Each iteration attaches a fresh sink to the same descriptor, which this function closes
        // only after the loop.
        report_sink_attach(sink, null_fd, "/dev/null");
        write_report(sink, "genome.fa", table, totals, rankings);
        if (!report_sink_close(sink)) state.SkipWithError(sink.error.c_str());
    }
    ::close(null_fd);
}
BENCHMARK(bm_write_report)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);

// The two ranked tables alone, without formatting.
void bm_rank(benchmark::State& state) {
    const int key_length = static_cast<int>(state.range(0));
    const recurrence_table& table = micro_table(key_length);
    std::vector<top_twelve> by_distance;
    top_twelve top;
    for (auto _ : state) {
        rank_key_strings_by_distance(table, by_distance);
        // One selection per key string, 4^K of them: 64 calls a pass at K = 3 and 4096 at K = 6.
        // They all share top, so each call's result replaces the one before.
        for (key_index s = 0; s < table.key_count; ++s) rank_distances_of_key_string(table, s, top);
        benchmark::DoNotOptimize(by_distance.data());
        benchmark::DoNotOptimize(&top);
    }
}
BENCHMARK(bm_rank)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace
