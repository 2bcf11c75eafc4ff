// Synthetic genomes with planted periodic structure, each with a control that lacks it, for the
// tests of period calling. Deterministic for a seed on every platform (bases come from the raw
// output of std::mt19937_64, never from a library distribution).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace keydist {

// Builds a genome piece by piece.
struct genome_builder {
    std::mt19937_64 rng;
    std::string bases;  // letters ACGT

    explicit genome_builder(std::uint64_t seed) : rng(seed) {}
    char random_base() { return "ACGT"[rng() >> 62]; }
    // A uniform value in 0 .. n-1 (n far below 2^32).
    std::uint64_t below(std::uint64_t n) { return (rng() >> 32) % n; }
    // True with probability p.
    bool chance(double p) { return static_cast<double>(rng() >> 11) * 0x1.0p-53 < p; }
};

// `length` random bases.
void add_random(genome_builder& genome, std::size_t length);

// A random unit of `length` bases.
std::string random_unit(genome_builder& genome, std::size_t length);

// `unit` with each base replaced by a random other base with probability `rate`.
std::string mutated(genome_builder& genome, const std::string& unit, double rate);

// `copies` copies of `unit` one after another, each copy mutated at `rate`; with
// `length_variation`, each copy loses or gains one base at a random place with that probability
// each (units of varying length).
void add_tandem_array(genome_builder& genome, const std::string& unit, std::size_t copies,
                      double rate, double length_variation = 0);

// The genome as FASTA text, one record, lines of 60.
std::string fasta_of(const std::string& name, const std::string& bases);

// A weak 10-base AA/TT ladder: segments of 150 bases at random places, each with AA at its
// positions 10 j (j = 0 .. 14) and TT at 10 j + 5 with probability `share` each, in random
// background; the control puts the same expected number of AA and TT at random positions instead.
std::string ladder_genome(std::size_t length, double share, bool control, std::uint64_t seed);

}  // namespace keydist
