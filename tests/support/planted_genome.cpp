/*
 * Generates a genome and the list of arrays planted in it from one seed. Each record is assembled
 * from a table of pieces, either random sequence or a tandem array, and an array's place is noted
 * from the sequence length before it is appended. Every piece draws from the same generator in
 * turn, so changing one piece also changes the bases of those after it.
 */
#include "support/planted_genome.h"

#include <random>

namespace keydist {

namespace {

const char letters[] = "ACGT";

std::string random_bases(std::mt19937& random, std::int64_t size) {
    std::string bases;
    for (std::int64_t i = 0; i < size; ++i) bases += letters[random() % 4];
    return bases;
}

std::string mutated(std::mt19937& random, const std::string& unit, double rate) {
    std::string copy = unit;
    std::uniform_real_distribution<double> uniform(0, 1);
    for (char& base : copy) {
        if (uniform(random) < rate) base = letters[random() % 4];
    }
    return copy;
}

// `size` bases of copies of `unit`, each mutated at `rate`.
std::string tandem(std::mt19937& random, const std::string& unit, std::int64_t size, double rate) {
    std::string bases;
    while (static_cast<std::int64_t>(bases.size()) < size) bases += mutated(random, unit, rate);
    // The last copy is cut so that the array has exactly `size` bases, whatever the unit: 50000
    // bases of a 35-base unit are 1428 whole copies and 20 bases.
    bases.resize(static_cast<std::size_t>(size));
    return bases;
}

struct piece {
    std::int64_t size;
    std::int32_t unit;  // 0: random sequence
    std::int32_t order;
};

}  // namespace

planted_genome make_planted_genome(std::uint32_t seed) {
    std::mt19937 random(seed);
    // Starts follow from adding up the sizes before them. In chrA the first array covers 103217 to
    // 303217, and the second begins 121333 bases later, at 424550.
    const std::vector<std::pair<std::string, std::vector<piece>>> layout = {
        {"chrA", {{103217, 0, 1}, {200000, 171, 12}, {121333, 0, 1}, {20000, 7, 1}, {95001, 0, 1}}},
        {"chrB", {{61111, 0, 1}, {50000, 35, 1}, {148787, 0, 1}, {80000, 171, 1}, {64009, 0, 1}}},
        {"chrC", {{307000, 0, 1}}},
    };
    planted_genome genome;
    for (const auto& [name, pieces] : layout) {
        std::string sequence;
        for (const piece& p : pieces) {
            const std::int64_t start = static_cast<std::int64_t>(sequence.size());
            if (p.unit == 0) {
                sequence += random_bases(random, p.size);
                continue;
            }
            std::string unit = random_bases(random, p.unit);
            // The monomers are each mutated from the same founder and joined into one longer unit,
            // here 12 x 171 = 2052 bases. That unit is then repeated at the low rate, so copies
            // 2052 bases apart are far more alike than neighbouring monomers.
            if (p.order > 1) {
                std::string higher;
                for (std::int32_t m = 0; m < p.order; ++m) higher += mutated(random, unit, 0.2);
                unit = higher;
            }
            sequence += tandem(random, unit, p.size, 0.02);
            // The unit recorded is the monomer's length, not that of the joined unit, which is
            // unit times order.
            genome.arrays.push_back({name, start, start + p.size, p.unit, p.order});
        }
        genome.records.push_back(name);
        genome.lengths.push_back(static_cast<std::int64_t>(sequence.size()));
        genome.fasta += ">" + name + " planted arrays\n";
        for (std::size_t i = 0; i < sequence.size(); i += 80) {
            genome.fasta += sequence.substr(i, 80);
            genome.fasta += '\n';
        }
    }
    return genome;
}

}  // namespace keydist
