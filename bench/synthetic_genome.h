// Deterministic synthetic genomes for the benchmarks.
//
// The genome mixes what real assemblies hold and what exercises the counter: uniform random
// bases, copies of earlier segments (recurrences at long and short distances), tandem repeats
// (recurrences at the repeat period), runs of N, soft-masked (lower-case) stretches, several
// records and 60-character lines. The same size and seed give the same bytes on every machine:
// the generator uses its own random numbers, no library distribution. It streams: memory does
// not depend on the size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace keydist_bench {

struct synthetic_genome {
    std::uint64_t size = 0;     // bases to write in all
    std::uint64_t state = 0;    // random number state
    std::uint64_t written = 0;  // bases written so far
    std::uint64_t record = 0;
    std::uint64_t record_left = 0;
    int column = 0;
    std::vector<char> history;  // the last bases written, for copies
    std::string text;           // the piece made by the last call of synthetic_genome_next
};

void synthetic_genome_start(synthetic_genome& genome, std::uint64_t size, std::uint64_t seed);

// Replaces genome.text with the next piece of FASTA text (about a megabyte). Returns false, with
// genome.text empty, once the whole genome has been given.
bool synthetic_genome_next(synthetic_genome& genome);

// The whole genome as one string, for microbenchmarks.
std::string synthetic_fasta(std::uint64_t size, std::uint64_t seed = 1);

}  // namespace keydist_bench
