// make_genome: writes a deterministic synthetic genome for the benchmarks.
//
// Usage: make_genome SIZE OUTPUT [SEED]
//   SIZE   number of bases, with an optional suffix k, M or G (powers of ten): 2M, 100M, 1G
//   OUTPUT FASTA file to write ("-" for standard output)
//   SEED   seed of the generator (default 1)
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "synthetic_genome.h"

namespace {

bool parse_size(const char* text, std::uint64_t& size) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text) return false;
    std::uint64_t scale = 1;
    if (*end == 'k' || *end == 'K') {
        scale = 1000;
        ++end;
    } else if (*end == 'M') {
        scale = 1000000;
        ++end;
    } else if (*end == 'G') {
        scale = 1000000000;
        ++end;
    }
    if (*end != '\0') return false;
    size = value * scale;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: make_genome SIZE OUTPUT [SEED]   (SIZE like 2M, 100M, 1G)\n");
        return 2;
    }
    std::uint64_t size = 0;
    if (!parse_size(argv[1], size)) {
        std::fprintf(stderr, "make_genome: bad size '%s'\n", argv[1]);
        return 2;
    }
    std::uint64_t seed = 1;
    if (argc == 4 && !parse_size(argv[3], seed)) {
        std::fprintf(stderr, "make_genome: bad seed '%s'\n", argv[3]);
        return 2;
    }
    const bool to_stdout = std::strcmp(argv[2], "-") == 0;
    std::FILE* out = to_stdout ? stdout : std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "make_genome: cannot create '%s': %s\n", argv[2],
                     std::strerror(errno));
        return 1;
    }
    keydist_bench::synthetic_genome genome;
    keydist_bench::synthetic_genome_start(genome, size, seed);
    bool failed = false;
    while (!failed && keydist_bench::synthetic_genome_next(genome)) {
        failed = std::fwrite(genome.text.data(), 1, genome.text.size(), out) != genome.text.size();
    }
    failed = std::fflush(out) != 0 || failed;
    if (!to_stdout) failed = std::fclose(out) != 0 || failed;
    if (failed) {
        std::fprintf(stderr, "make_genome: cannot write '%s'\n", argv[2]);
        return 1;
    }
    return 0;
}
