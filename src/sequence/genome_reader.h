// Streaming FASTA reader: turns a genome file (plain or gzip/BGZF-compressed, recognised by
// content) into blocks of base codes of bounded size.
//
// Reading rules:
//  - a line runs to its line feed or to the end of the file; the last line counts whether or not
//    it ends with a line feed;
//  - a line whose first byte is '>' is a header and is skipped whole, whatever its length;
//    a '>' anywhere else is an ordinary byte;
//  - in every other line the ten letters ACGTN/acgtn are bases; every other byte (CR, blanks,
//    digits, NUL, other letters) is passed over and does not separate the bases around it;
//  - all records form one sequence; the reader notes where each record's bases begin so that a
//    caller may treat records apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sequence/base_codes.h"

namespace keydist {

// Largest number of codes one block holds (and of raw bytes one read asks for).
constexpr std::size_t genome_block_capacity = std::size_t{1} << 20;

struct genome_stats {
    std::uint64_t bytes = 0;    // bytes of FASTA text (after decompression)
    std::uint64_t bases = 0;    // base codes produced, N included
    std::uint64_t n_bases = 0;  // of which N
    std::uint64_t records = 0;  // header lines seen
};

struct gzip_state;  // decompression state, defined in sequence/gzip_input.h

struct genome_reader {
    std::string name;  // as given by the caller, used in messages
    int fd = -1;
    bool owns_fd = false;
    bool compressed = false;
    bool at_end = false;
    bool at_line_start = true;
    bool in_header = false;
    std::unique_ptr<gzip_state> gzip;
    std::vector<unsigned char> text;  // FASTA text of the current read
    std::vector<base_code> codes;     // the current block
    // Offsets into `codes` of the current block at which a record's bases begin (one per header
    // line seen since the previous block; several may share an offset).
    std::vector<std::size_t> record_starts;
    // The names (first word of the header line, at most record_name_limit bytes) of the headers
    // whose name ended during the current block, in header order. A name may end one block
    // after its record start was noted, but always before the record's first base.
    std::vector<std::string> record_names;
    std::string header_word;      // the name being read
    bool in_header_word = false;  // a header's first word is being read
    genome_stats stats;
    std::string error;  // why the last call failed

    genome_reader();
    ~genome_reader();
    genome_reader(const genome_reader&) = delete;
    genome_reader& operator=(const genome_reader&) = delete;
};

// Opens `path` for reading ("-" is standard input). Returns false with reader.error set when the
// file cannot be opened or is a directory.
[[nodiscard]] bool genome_reader_open(genome_reader& reader, const std::string& path);

// Reads from an already open descriptor; the reader does not close it.
[[nodiscard]] bool genome_reader_attach(genome_reader& reader, int fd, const std::string& name);

// Reads the next block into reader.codes / reader.record_starts.
// Returns 1 with a non-empty block, 0 at the end of the genome, -1 on a read or decompression
// error (reader.error says why). Blocks never hold more than genome_block_capacity codes.
[[nodiscard]] int genome_reader_next(genome_reader& reader);

// Closes the descriptor if the reader opened it. Returns false with reader.error set on failure.
[[nodiscard]] bool genome_reader_close(genome_reader& reader);

// Pure text-to-codes step used by the reader: appends the bases of `size` bytes of FASTA text to
// `codes`, carrying the line state across calls. Exposed for tests and fuzzing.
// With `names` set, the first word of every header line (up to the first blank, tab, CR or
// line feed, cut at record_name_limit bytes) is appended to *names once it has ended.
constexpr std::size_t record_name_limit = 1024;
struct fasta_scan_state {
    bool at_line_start = true;
    bool in_header = false;
    bool in_word = false;                       // reading a header's first word into `word`
    std::string word;                           // with `names`: the first word so far
    std::vector<std::string>* names = nullptr;  // where finished first words go; may be null
};
void scan_fasta_text(fasta_scan_state& state, const unsigned char* text, std::size_t size,
                     std::vector<base_code>& codes, std::vector<std::size_t>& record_starts);
// The same into a raw buffer with room for `size` codes; record starts are noted as
// out_offset + the number of codes written before them. Returns the number of codes written.
std::size_t scan_fasta_text(fasta_scan_state& state, const unsigned char* text, std::size_t size,
                            base_code* out, std::size_t out_offset,
                            std::vector<std::size_t>& record_starts);

}  // namespace keydist
