/*
 * Adds random sequence and tandem arrays to a genome_builder, and makes complete ladder genomes
 * with their controls. All randomness comes from the builder's generator, so the order of the
 * calls is part of the result: another draw anywhere shifts all that follows.
 */
#include "support/planted_genomes.h"

namespace keydist {

void add_random(genome_builder& genome, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) genome.bases += genome.random_base();
}

std::string random_unit(genome_builder& genome, std::size_t length) {
    std::string unit;
    for (std::size_t i = 0; i < length; ++i) unit += genome.random_base();
    return unit;
}

std::string mutated(genome_builder& genome, const std::string& unit, double rate) {
    std::string copy = unit;
    for (char& base : copy) {
        if (!genome.chance(rate)) continue;
        char other;
        // Drawing again until the base differs makes `rate` the true share of changed bases.
        do {
            other = genome.random_base();
        } while (other == base);
        base = other;
    }
    return copy;
}

void add_tandem_array(genome_builder& genome, const std::string& unit, std::size_t copies,
                      double rate, double length_variation) {
    for (std::size_t i = 0; i < copies; ++i) {
        std::string copy = mutated(genome, unit, rate);
        if (genome.chance(length_variation)) {
            // The unit must not be empty when lengths vary, as below divides by the size given.
            const std::size_t at = genome.below(copy.size());
            if (genome.chance(0.5)) {
                copy.erase(at, 1);
            } else {
                copy.insert(at, 1, genome.random_base());
            }
        }
        genome.bases += copy;
    }
}

std::string fasta_of(const std::string& name, const std::string& bases) {
    std::string text = ">" + name + "\n";
    for (std::size_t at = 0; at < bases.size(); at += 60) {
        text += bases.substr(at, 60);
        text += '\n';
    }
    return text;
}

std::string ladder_genome(std::size_t length, double share, bool control, std::uint64_t seed) {
    genome_builder genome(seed);
    add_random(genome, length);
    std::string& bases = genome.bases;
    // One segment per 200 bases on average.
    const std::size_t segments = length / 200;
    for (std::size_t s = 0; s < segments; ++s) {
        // The loop runs only from 200 bases on, so length - 160 is at least 40. The last letter of
        // a segment lies at start + 146, which this range keeps inside the genome.
        const std::size_t start = genome.below(length - 160);
        for (std::size_t j = 0; j < 15; ++j) {
            for (const std::size_t phase : {std::size_t{0}, std::size_t{5}}) {
                if (!genome.chance(share)) continue;
                // With start 1000 and j = 3, AA goes to 1030 and TT to 1035. The control passes
                // the same chance test first and changes only the place, so both write the same
                // number of pairs on average. Later pairs may overwrite earlier ones.
                const std::size_t at = control ? genome.below(length - 2) : start + 10 * j + phase;
                const char letter = phase == 0 ? 'A' : 'T';
                bases[at] = letter;
                bases[at + 1] = letter;
            }
        }
    }
    return fasta_of(control ? "ladder control" : "ladder", bases);
}

}  // namespace keydist
