// Telling a nucleotide sequence from text that is not one (a protein FASTA, a binary file),
// from a sample of the bytes of its sequence lines.
//
// The rule: among the first 65,536 bytes of sequence lines (line feeds not counted; the whole
// text when it has fewer),
//  - more than 10 % control or non-ASCII bytes (other than tab, CR, vertical tab and form feed)
//    mark binary data;
//  - otherwise, more than 10 % of the letters other than A, C, G, T, U and N (either case), and at
//    least 10 such letters, mark something other than nucleotides. Genomes hold far below 1 % of
//    other letters (the IUPAC ambiguity codes); proteins about 75 %, and no protein of a sample
//    of 20,000 less than 30 %. The ambiguity codes count against nucleotides here, as most of
//    them are amino-acid letters too.
// The first sample is judged before anything is counted. A reading that goes on checking
// (whole_text) judges every later stretch of 65,536 bytes alone by the same rule, and a short
// last stretch together with the one before it, so that protein or binary data behind a
// genome's start is refused too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace keydist {

constexpr std::uint64_t nucleotide_sample_size = 65536;

struct nucleotide_tally {
    std::uint64_t bytes = 0;        // sampled, at most nucleotide_sample_size
    std::uint64_t letters = 0;      // of which ASCII letters
    std::uint64_t nucleotides = 0;  // of which A, C, G, T, U, N in either case
    std::uint64_t binary = 0;       // control and non-ASCII bytes
};

struct nucleotide_sample {
    nucleotide_tally first;     // the first stretch
    bool whole_text = false;    // go on past it, stretch by stretch
    nucleotide_tally stretch;   // the later stretch being filled
    nucleotide_tally before;    // the last full stretch
    std::uint64_t sampled = 0;  // bytes sampled in all
    // Why the first refused later stretch is not nucleotides (a phrase that follows "it"), and
    // where it began, in bytes of sequence lines; empty while none was.
    std::string later_refusal;
    std::uint64_t later_refused_at = 0;
};

// Adds the bytes of a piece of a sequence line (no line feed) to the sample: to the first
// stretch as far as it has room, and with whole_text to the later stretches.
void sample_sequence_bytes(nucleotide_sample& sample, const unsigned char* bytes, std::size_t size);

// Adds `count` bytes known to be plain bases (A, C, G, T in either case).
void sample_plain_bases(nucleotide_sample& sample, std::size_t count);

inline bool nucleotide_sample_full(const nucleotide_sample& sample) {
    return sample.first.bytes >= nucleotide_sample_size;
}

// Why the first stretch is not a nucleotide sequence (a phrase that follows "it"), or an empty
// string when it may be one.
std::string nucleotide_sample_refusal(const nucleotide_sample& sample);

// At the end of the text: judges a short last stretch with the one before it. Returns why a
// later stretch is not nucleotides (a phrase that follows "it", with where that stretch began),
// or an empty string. `bytes_before`: the bytes of sequence lines before the sample began (a
// piece of a text sampled on its own), counted into where.
std::string nucleotide_sample_finish(nucleotide_sample& sample, std::uint64_t bytes_before = 0);

// For a piece of a text sampled on its own: judges its first stretch like any later one, and
// returns nucleotide_sample_finish.
std::string nucleotide_piece_finish(nucleotide_sample& sample, std::uint64_t bytes_before);

}  // namespace keydist
