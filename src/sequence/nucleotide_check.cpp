/*
 * Classifies bytes of sequence lines through a table built at compile time, sums them into
 * tallies, and turns a tally into a refusal phrase or an empty string. Both sampling functions
 * share one routine that fills the first stretch and then the later ones, and differ only in how
 * they tally. A full later stretch is judged when more bytes arrive or at the finish, so sampling
 * past the first stretch has to end with a finish call.
 */
#include "sequence/nucleotide_check.h"

#include <array>
#include <cstdio>

namespace keydist {

namespace {

// Share limits in tenths, and the fewest other letters that can refuse a text.
constexpr std::uint64_t binary_limit_tenths = 1;
constexpr std::uint64_t other_letters_limit_tenths = 1;
constexpr std::uint64_t fewest_other_letters = 10;

// Separate bits, so a base can be letter and nucleotide at once (3). tally_bytes shifts by these
// bit positions, so both must change together.
enum byte_class : unsigned char { other_byte = 0, letter = 1, nucleotide = 2, binary = 4 };

constexpr std::array<unsigned char, 256> make_classes() {
    std::array<unsigned char, 256> classes{};
    for (int byte = 0; byte < 256; ++byte) {
        unsigned char kind = other_byte;
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) kind = letter;
        const bool white = byte == '\t' || byte == '\r' || byte == '\v' || byte == '\f';
        // Digits, spaces and '-' stay other_byte and add to the byte count alone. A line feed
        // would become binary here, so callers must leave it out.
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

void tally_bytes(nucleotide_tally& tally, const unsigned char* bytes, std::size_t size) {
    std::uint64_t letters = 0, nucleotides = 0, binary_bytes = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char kind = byte_classes[bytes[i]];
        letters += kind & letter;
        nucleotides += (kind >> 1) & 1;
        binary_bytes += (kind >> 2) & 1;
    }
    tally.bytes += size;
    tally.letters += letters;
    tally.nucleotides += nucleotides;
    tally.binary += binary_bytes;
}

void tally_plain_bases(nucleotide_tally& tally, const unsigned char*, std::size_t size) {
    tally.bytes += size;
    tally.letters += size;
    tally.nucleotides += size;
}

std::string refusal_of(const nucleotide_tally& sample) {
    // Multiplying keeps the test exact and lets an empty tally pass: of 100 bytes, 10 binary ones
    // give 100 > 100 and pass, while 11 give 110 and are refused.
    if (sample.binary * 10 > sample.bytes * binary_limit_tenths) {
        return "holds binary data, not FASTA or FASTQ text (" +
               percent(sample.binary, sample.bytes) +
               " of the bytes of its sequence lines are control or non-ASCII bytes)";
    }
    // Every nucleotide is also counted as a letter, so this cannot wrap below zero. With 9 other
    // letters among 12 the text still passes, being under the minimum of 10.
    const std::uint64_t others = sample.letters - sample.nucleotides;
    if (others >= fewest_other_letters &&
        others * 10 > sample.letters * other_letters_limit_tenths) {
        return "is not a nucleotide sequence: only " + percent(sample.nucleotides, sample.letters) +
               " of the letters of its sequence lines are A, C, G, T, U or N (a protein "
               "sequence?)";
    }
    return "";
}

std::size_t room_in(const nucleotide_tally& tally, std::size_t size) {
    const std::uint64_t room = nucleotide_sample_size - tally.bytes;
    return size < room ? size : static_cast<std::size_t>(room);
}

void judge_later(nucleotide_sample& sample, const nucleotide_tally& tally, std::uint64_t begin) {
    // The earliest refusal stands. The position is stored even when a stretch passes, so it has
    // meaning only beside a non-empty later_refusal.
    if (!sample.later_refusal.empty()) return;
    sample.later_refusal = refusal_of(tally);
    sample.later_refused_at = begin;
}

// Adds `size` bytes through `add` to the first stretch, then (whole_text) to later stretches,
// judging each as it fills.
void sample_into(nucleotide_sample& sample, const unsigned char* bytes, std::size_t size,
                 void (*add)(nucleotide_tally&, const unsigned char*, std::size_t)) {
    std::size_t take = room_in(sample.first, size);
    add(sample.first, bytes, take);
    sample.sampled += take;
    // Makes the first stretch the predecessor of a short second one. The test for an empty
    // `before` keeps later calls from putting it back over a newer stretch.
    if (sample.before.bytes == 0 && nucleotide_sample_full(sample)) sample.before = sample.first;
    while (sample.whole_text && take < size) {
        if (sample.stretch.bytes >= nucleotide_sample_size) {
            // The stretch began its own length before the running total: at 196,608 bytes sampled,
            // a full one began at 131,072.
            judge_later(sample, sample.stretch, sample.sampled - sample.stretch.bytes);
            sample.before = sample.stretch;
            sample.stretch = nucleotide_tally{};
        }
        const std::size_t more = room_in(sample.stretch, size - take);
        add(sample.stretch, bytes == nullptr ? nullptr : bytes + take, more);
        sample.sampled += more;
        take += more;
    }
}

}  // namespace

void sample_sequence_bytes(nucleotide_sample& sample, const unsigned char* bytes,
                           std::size_t size) {
    sample_into(sample, bytes, size, tally_bytes);
}

void sample_plain_bases(nucleotide_sample& sample, std::size_t count) {
    sample_into(sample, nullptr, count, tally_plain_bases);
}

std::string nucleotide_sample_refusal(const nucleotide_sample& sample) {
    return refusal_of(sample.first);
}

std::string nucleotide_sample_finish(nucleotide_sample& sample, std::uint64_t bytes_before) {
    const nucleotide_tally& last = sample.stretch;
    if (last.bytes >= nucleotide_sample_size) {
        judge_later(sample, last, sample.sampled - last.bytes);
    } else if (last.bytes > 0) {
        // Bytes here mean the first stretch was full, so `before` is filled. After 65,536 bytes
        // and a last 1,000, the 66,536 are judged together and a refusal is placed at offset 0.
        nucleotide_tally both = sample.before;
        both.bytes += last.bytes;
        both.letters += last.letters;
        both.nucleotides += last.nucleotides;
        both.binary += last.binary;
        judge_later(sample, both, sample.sampled - both.bytes);
    }
    sample.stretch = nucleotide_tally{};
    if (sample.later_refusal.empty()) return std::string();
    return sample.later_refusal + ", from byte " +
           std::to_string(bytes_before + sample.later_refused_at + 1) + " of its sequence lines on";
}

std::string nucleotide_piece_finish(nucleotide_sample& sample, std::uint64_t bytes_before) {
    // The first stretch comes before any later one refused; a piece shorter than a stretch is
    // not judged alone.
    const std::string first = nucleotide_sample_full(sample) ? refusal_of(sample.first) : "";
    // Replaces any later refusal, and being non-empty makes judge_later in the finish leave it
    // alone.
    if (!first.empty()) {
        sample.later_refusal = first;
        sample.later_refused_at = 0;
    }
    return nucleotide_sample_finish(sample, bytes_before);
}

}  // namespace keydist
