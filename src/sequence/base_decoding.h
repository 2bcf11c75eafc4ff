// Fast decoding of runs of plain bases (A, C, G, T in either case) into base codes.
//
// Nearly every byte of a genome file is one of these eight letters, so the FASTA scanner hands
// each stretch of them here and keeps its byte-by-byte rules for everything else (line ends,
// N, other bytes). On x86-64 processors with AVX2 or SSSE3 the letters are classified and
// coded 32 or 16 at a time by table lookups within a register (pshufb); the processor is
// asked at run time, so the program itself stays built for any x86-64. Every other machine,
// and the last bytes of a run, take the scalar path. All paths give the same result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sequence/base_codes.h"

namespace keydist {

// Codes the leading plain bases of text[0 .. size-1] into out[0 ..] and returns how many there
// were: text[returned] is the first byte that is not A, C, G, T, a, c, g or t (or returned ==
// size). `out` must have room for `size` codes; the codes after the returned count may be
// overwritten with anything.
std::size_t decode_plain_bases(const unsigned char* text, std::size_t size, base_code* out);

// Codes the leading stretch of text[0 .. size-1] that holds only plain bases and line feeds,
// dropping the line feeds: the sequence lines of a FASTA record, many at a time. Returns the
// bytes consumed (text[returned] is the first byte that is neither, or returned == size) and
// sets `written` to the codes written to out[0 ..]. `out` must have room for `size` codes;
// the codes after the written ones may be overwritten with anything.
std::size_t decode_plain_lines(const unsigned char* text, std::size_t size, base_code* out,
                               std::size_t& written);

// How many of codes[0 .. size-1] are N. Genomes hold few N, in runs: they are found with
// memchr, many bytes at a time.
std::uint64_t count_n_codes(const base_code* codes, std::size_t size);

// The implementations behind decode_plain_bases and decode_plain_lines, for tests and
// benchmarks.
enum class base_decoder { scalar, ssse3, avx2 };
// Whether this processor can run `decoder`.
bool base_decoder_available(base_decoder decoder);
// decode_plain_bases by one given implementation (which must be available).
std::size_t decode_plain_bases_by(base_decoder decoder, const unsigned char* text, std::size_t size,
                                  base_code* out);
std::size_t decode_plain_lines_by(base_decoder decoder, const unsigned char* text, std::size_t size,
                                  base_code* out, std::size_t& written);

}  // namespace keydist
