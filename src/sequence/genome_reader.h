// Streaming genome reader: turns a genome file into blocks of base codes of bounded size.
//
// The file may be plain text or compressed with gzip (BGZF included), xz, bzip2 or Zstandard,
// recognised by content, from a file or a pipe alike. A UTF-8 byte-order mark at the start of
// the text (after decompression) is skipped.
//
// FASTA reading rules:
//  - a line runs to its line feed or to the end of the file; the last line counts whether or not
//    it ends with a line feed; a lone CR does not end a line;
//  - a line whose first byte is '>' is a header and is skipped whole, whatever its length;
//    a '>' anywhere else is an ordinary byte;
//  - in every other line, bytes are read through a byte-to-code table: by default the ten letters
//    ACGTN/acgtn are bases and every other byte (CR, blanks, digits, NUL, other letters) is passed
//    over and does not separate the bases around it;
//  - all records form one sequence; the reader notes where each record's bases begin so that a
//    caller may treat records apart.
// Options (genome_reader_options) add FASTQ (see sequence/fastq_scan.h), the reading of U and of
// the ambiguity codes, and the refusal of text that is not nucleotides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sequence/base_codes.h"
#include "sequence/decompression.h"
#include "sequence/fastq_scan.h"
#include "sequence/file_input.h"
#include "sequence/file_version.h"
#include "sequence/large_memory.h"
#include "sequence/nucleotide_check.h"
#include "sequence/record_catalog.h"
#include "sequence/record_naming.h"

namespace keydist {

// The UTF-8 byte-order mark that a text may begin with; it is skipped.
constexpr unsigned char utf8_byte_order_mark[3] = {0xEF, 0xBB, 0xBF};

// Largest number of codes one block holds (and of raw bytes one read asks for).
constexpr std::size_t genome_block_capacity = std::size_t{1} << 20;

struct genome_stats {
    std::uint64_t bytes = 0;    // bytes of text (after decompression)
    std::uint64_t bases = 0;    // base codes produced, N included
    std::uint64_t n_bases = 0;  // of which N
    std::uint64_t records = 0;  // header lines (FASTQ: records) seen
};

// Pure text-to-codes step of the FASTA reader, carrying the line state across calls. Exposed for
// tests and fuzzing.
struct fasta_scan_state {
    bool at_line_start = true;
    bool in_header = false;
    std::uint64_t records = 0;                   // header lines seen
    const base_code* table = base_table.data();  // byte-to-code table of sequence lines
    nucleotide_sample* sample = nullptr;         // when set, sequence lines are sampled into it
    record_naming naming;                        // with naming.names set, header names go there
};
// Appends the bases of `size` bytes of FASTA text to `codes`, noting where each record's bases
// begin (a header that follows another with no base between them is not noted again).
void scan_fasta_text(fasta_scan_state& state, const unsigned char* text, std::size_t size,
                     std::vector<base_code>& codes, std::vector<std::size_t>& record_starts);
// The same into a raw buffer with room for `size` codes; record starts are noted as
// out_offset + the number of codes written before them. Returns the number of codes written.
std::size_t scan_fasta_text(fasta_scan_state& state, const unsigned char* text, std::size_t size,
                            base_code* out, std::size_t out_offset,
                            std::vector<std::size_t>& record_starts);

struct genome_reader_options {
    // The byte-to-code table of sequence lines: base_table (the ten base letters; everything
    // else passed over) or ambiguity_table (U as T, ambiguity codes as N).
    const base_code* letters = base_table.data();
    // A text whose first byte other than a line end is '@' is FASTQ.
    bool recognise_fastq = false;
    // Refuse text that is not nucleotides (see sequence/nucleotide_check.h): the first block is
    // only handed out once the sample has been judged.
    bool refuse_non_nucleotides = false;
    bool record_names = false;  // keep the records' names (genome_reader.record_names)
    // A later pass over a genome read before: when `earlier` is a regular file's version, the
    // file must still be that version (checked before the first block).
    file_version earlier;
};

// What the text's first line looked like, to explain a genome without bases.
struct first_line_facts {
    bool is_header = false;                   // it begins with '>' ('@' in FASTQ)
    std::uint64_t length = 0;                 // its bytes, its line end not counted
    std::uint64_t lone_carriage_returns = 0;  // CRs in it that are not part of its CR LF
    bool ended = false;                       // its line feed has been read
    bool last_was_cr = false;
};

struct genome_reader {
    std::string name;  // as given by the caller, used in messages
    int fd = -1;
    bool owns_fd = false;
    genome_reader_options options;  // set before the first read
    compression format = compression::none;
    bool compressed = false;
    bool fastq = false;                        // the text is read as FASTQ
    bool format_decided = false;               // a byte other than a line end has been read
    std::uint64_t line_feeds_before_text = 0;  // in the pieces before that byte
    bool started = false;
    bool at_end = false;
    bool block_waiting = false;  // genome_reader_start read the first block ahead
    int waiting_status = 0;
    decompressor_ptr decoder;
    fasta_scan_state fasta;
    fastq_scan_state fastq_scan;
    // The text of the current read. Sized to a small file, and grown up to genome_block_capacity
    // while decompression fills it, so that small inputs touch little memory.
    byte_buffer text;
    std::size_t file_size = 0;  // of a regular file; 0 when unknown (a pipe)
    // The file as it was opened; a regular file that differs at the end of the reading (cut
    // short, overwritten, grown) fails the reading instead of being counted as complete.
    file_version version;
    // The file offset of the text's first byte, for a regular file; -1 when unknown (a pipe).
    std::int64_t origin = -1;
    bool text_was_full = false;  // the last decompressed piece filled the text buffer
    // The current block (huge pages, not zero-filled).
    std::vector<base_code, large_buffer_allocator<base_code>> codes;
    // Offsets into `codes` of the current block at which a record's bases begin. Headers with no
    // base between them are noted once, also across blocks, so a block never holds more than
    // codes.size() + 1 and memory stays bounded however many headers follow each other.
    std::vector<std::size_t> record_starts;
    bool record_noted_at_end = false;  // the last block's last record start was at its end
    // The names of the records whose start was noted in the current block or before and whose
    // name ended during it, one per noted start, in order (see sequence/record_naming.h); only
    // with options.record_names.
    std::vector<std::string> record_names;
    genome_stats stats;
    first_line_facts first_line;
    nucleotide_sample sample;
    bool sample_judged = false;
    std::string error;  // why the last call failed
    // When set, the names and lengths of the records are noted here as the genome is read.
    record_catalog* catalog = nullptr;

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

// Reads the first block ahead (genome_reader_next hands it out): recognises the compression and
// the format and, with refuse_non_nucleotides, judges the text, so that a caller can refuse a
// genome before it creates anything. Returns false with reader.error set on a read or
// decompression error, text that is not FASTQ, or text refused as not nucleotides. Optional:
// genome_reader_next starts by itself.
[[nodiscard]] bool genome_reader_start(genome_reader& reader);

// Reads the next block into reader.codes / reader.record_starts.
// Returns 1 with a non-empty block, 0 at the end of the genome, -1 on a read or decompression
// error, text that is not FASTQ or text refused as not nucleotides (reader.error says why; the
// block is then empty). Blocks never hold more than genome_block_capacity codes.
[[nodiscard]] int genome_reader_next(genome_reader& reader);

// Whether the file is still the version it was when opened. Returns false with reader.error set
// when it changed. genome_reader_next checks at the end of the text; a caller that reads the
// file by other means checks after it has.
[[nodiscard]] bool genome_reader_unchanged(genome_reader& reader);

// Closes the descriptor if the reader opened it. Returns false with reader.error set on failure.
[[nodiscard]] bool genome_reader_close(genome_reader& reader);

}  // namespace keydist
