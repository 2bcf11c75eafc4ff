#include "synthetic_genome.h"

#include <cstdio>

namespace keydist_bench {

namespace {

constexpr std::size_t history_size = std::size_t{1} << 16;  // bases a copy may reach back
constexpr int line_width = 60;
constexpr std::size_t piece_size = std::size_t{1} << 20;

// splitmix64: tiny, fast, and the same everywhere.
std::uint64_t next_bits(synthetic_genome& genome) {
    std::uint64_t z = (genome.state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Uniform in [low, high] (the modulo bias does not matter here).
std::uint64_t between(synthetic_genome& genome, std::uint64_t low, std::uint64_t high) {
    return low + next_bits(genome) % (high - low + 1);
}

void put_base(synthetic_genome& genome, char letter) {
    genome.history[genome.written % history_size] = letter;
    ++genome.written;
    genome.text.push_back(letter);
    if (++genome.column == line_width) {
        genome.column = 0;
        genome.text.push_back('\n');
    }
}

void put_header(synthetic_genome& genome) {
    if (genome.column != 0) genome.text.push_back('\n');
    genome.column = 0;
    char line[80];
    const int length = std::snprintf(line, sizeof line, ">synthetic_%llu made by make_genome\n",
                                     static_cast<unsigned long long>(++genome.record));
    genome.text.append(line, static_cast<std::size_t>(length));
}

char letter_of(std::uint64_t code, bool lower) { return (lower ? "acgt" : "ACGT")[code & 3]; }

char cased(char letter, bool lower) {
    if (letter == 'N' || letter == 'n') return lower ? 'n' : 'N';
    const char upper = static_cast<char>(letter & ~0x20);
    return lower ? static_cast<char>(upper | 0x20) : upper;
}

// Writes one segment of a random kind.
void put_segment(synthetic_genome& genome) {
    const std::uint64_t room = genome.size - genome.written;
    const std::uint64_t kind = next_bits(genome) % 100;
    const bool lower = next_bits(genome) % 8 == 0;  // about one segment in eight is soft-masked
    std::uint64_t length;
    if (kind < 70) {
        // Uniform random bases, 32 from each random word.
        length = between(genome, 200, 20000);
        if (length > room) length = room;
        std::uint64_t bits = 0;
        for (std::uint64_t i = 0; i < length; ++i) {
            if (i % 32 == 0) bits = next_bits(genome);
            put_base(genome, letter_of(bits, lower));
            bits >>= 2;
        }
    } else if (kind < 85 && genome.written > 10000) {
        // A copy of an earlier segment with a few point mutations, from just behind to the whole
        // history back; it may overlap itself, like a real repeat.
        length = between(genome, 50, 6000);
        if (length > room) length = room;
        const std::uint64_t reach = genome.written < history_size ? genome.written : history_size;
        const std::uint64_t back = between(genome, length < reach ? length : reach, reach);
        const std::uint64_t from = genome.written - back;
        for (std::uint64_t i = 0; i < length; ++i) {
            const char letter = genome.history[(from + i) % history_size];
            const bool mutate = next_bits(genome) % 100 == 0;
            put_base(genome, mutate ? letter_of(next_bits(genome), lower) : cased(letter, lower));
        }
    } else if (kind < 96) {
        // A tandem repeat: a unit of 1 to 60 bases written over and over.
        const std::uint64_t period = between(genome, 1, 60);
        char unit[60];
        for (std::uint64_t i = 0; i < period; ++i) unit[i] = letter_of(next_bits(genome), lower);
        length = between(genome, 20, 3000);
        if (length > room) length = room;
        for (std::uint64_t i = 0; i < length; ++i) put_base(genome, unit[i % period]);
    } else {
        // A run of N: mostly short gaps, now and then a long scaffold gap.
        length =
            next_bits(genome) % 4 == 0 ? between(genome, 1000, 50000) : between(genome, 1, 100);
        if (length > room) length = room;
        for (std::uint64_t i = 0; i < length; ++i) put_base(genome, lower ? 'n' : 'N');
    }
    genome.record_left = length >= genome.record_left ? 0 : genome.record_left - length;
}

}  // namespace

void synthetic_genome_start(synthetic_genome& genome, std::uint64_t size, std::uint64_t seed) {
    genome = synthetic_genome{};
    genome.size = size;
    genome.state = seed * 0x2545f4914f6cdd1dULL + 17;
    genome.history.assign(history_size, 'A');
}

bool synthetic_genome_next(synthetic_genome& genome) {
    genome.text.clear();
    // Records of up to a few million bases, so that even a small genome has several.
    const std::uint64_t target = genome.size / 8 + 1 < 5000000 ? genome.size / 8 + 1 : 5000000;
    while (genome.written < genome.size && genome.text.size() < piece_size) {
        if (genome.record_left == 0) {
            put_header(genome);
            genome.record_left = between(genome, target / 2 + 1, target * 3 / 2 + 1);
        }
        put_segment(genome);
    }
    if (genome.written == genome.size && genome.column != 0) {
        genome.text.push_back('\n');
        genome.column = 0;
    }
    return !genome.text.empty();
}

std::string synthetic_fasta(std::uint64_t size, std::uint64_t seed) {
    synthetic_genome genome;
    synthetic_genome_start(genome, size, seed);
    std::string all;
    while (synthetic_genome_next(genome)) all += genome.text;
    return all;
}

}  // namespace keydist_bench
