#include "sequence/nucleotide_check.h"

#include <array>
#include <cstdio>

namespace keydist {

namespace {

// Share limits in tenths, and the fewest other letters that can refuse a text.
constexpr std::uint64_t binary_limit_tenths = 1;
constexpr std::uint64_t other_letters_limit_tenths = 1;
constexpr std::uint64_t fewest_other_letters = 10;

enum byte_class : unsigned char { other_byte = 0, letter = 1, nucleotide = 2, binary = 4 };

constexpr std::array<unsigned char, 256> make_classes() {
    std::array<unsigned char, 256> classes{};
    for (int byte = 0; byte < 256; ++byte) {
        unsigned char kind = other_byte;
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) kind = letter;
        const bool white = byte == '\t' || byte == '\r' || byte == '\v' || byte == '\f';
        if ((byte < 0x20 && !white) || byte >= 0x7F) kind = binary;
        classes[static_cast<std::size_t>(byte)] = kind;
    }
    for (const char base : {'A', 'C', 'G', 'T', 'U', 'N', 'a', 'c', 'g', 't', 'u', 'n'}) {
        classes[static_cast<unsigned char>(base)] = letter | nucleotide;
    }
    return classes;
}

constexpr std::array<unsigned char, 256> byte_classes = make_classes();

std::string percent(std::uint64_t part, std::uint64_t whole) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%",
                  100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

}  // namespace

void sample_sequence_bytes(nucleotide_sample& sample, const unsigned char* bytes,
                           std::size_t size) {
    const std::uint64_t room = nucleotide_sample_size - sample.bytes;
    const std::size_t take = size < room ? size : static_cast<std::size_t>(room);
    std::uint64_t letters = 0, nucleotides = 0, binary_bytes = 0;
    for (std::size_t i = 0; i < take; ++i) {
        const unsigned char kind = byte_classes[bytes[i]];
        letters += kind & letter;
        nucleotides += (kind >> 1) & 1;
        binary_bytes += (kind >> 2) & 1;
    }
    sample.bytes += take;
    sample.letters += letters;
    sample.nucleotides += nucleotides;
    sample.binary += binary_bytes;
}

std::string nucleotide_sample_refusal(const nucleotide_sample& sample) {
    if (sample.binary * 10 > sample.bytes * binary_limit_tenths) {
        return "holds binary data, not FASTA or FASTQ text (" +
               percent(sample.binary, sample.bytes) +
               " of the bytes of its sequence lines are control or non-ASCII bytes)";
    }
    const std::uint64_t others = sample.letters - sample.nucleotides;
    if (others >= fewest_other_letters &&
        others * 10 > sample.letters * other_letters_limit_tenths) {
        return "is not a nucleotide sequence: only " + percent(sample.nucleotides, sample.letters) +
               " of the letters of its sequence lines are A, C, G, T, U or N (a protein "
               "sequence?)";
    }
    return "";
}

}  // namespace keydist
