// Genome reading: FASTA text to base codes, in memory and from a file through the reader.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "sequence/genome_reader.h"

namespace {

using namespace keydist;
using namespace keydist_bench;

void bm_scan_fasta_text(benchmark::State& state) {
    const std::string& text = micro_fasta();
    std::vector<base_code> codes(genome_block_capacity);
    std::vector<std::size_t> record_starts;
    for (auto _ : state) {
        fasta_scan_state scan;
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        for (std::size_t at = 0; at < text.size(); at += genome_block_capacity) {
            const std::size_t size = std::min(genome_block_capacity, text.size() - at);
            record_starts.clear();
            benchmark::DoNotOptimize(
                scan_fasta_text(scan, bytes + at, size, codes.data(), 0, record_starts));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(bm_scan_fasta_text)->Unit(benchmark::kMillisecond);

// The file stays in the page cache after the first pass: this measures the reader, not the disk.
void bm_genome_reader(benchmark::State& state) {
    const std::string& path = micro_fasta_path();
    for (auto _ : state) {
        genome_reader reader;
        if (!genome_reader_open(reader, path)) state.SkipWithError(reader.error.c_str());
        while (genome_reader_next(reader) > 0) benchmark::DoNotOptimize(reader.codes.data());
        (void)genome_reader_close(reader);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(micro_fasta().size()));
}
BENCHMARK(bm_genome_reader)->Unit(benchmark::kMillisecond);

}  // namespace
