// FASTQ text to base codes, for the genome reader.
//
// A record is a header line that begins with '@', one or more sequence lines, a separator line
// that begins with '+', and quality lines up to as many bytes as the sequence lines hold (line
// ends, LF or CR LF, not counted), so multi-line records read as well as four-line ones, and a
// quality line that begins with '@' or '+' is never taken for another line. Empty lines between
// records are passed over. Each read is a record: the reader notes where its bases begin. The
// bases of sequence lines are read through a byte-to-code table, as in FASTA text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sequence/base_codes.h"
#include "sequence/nucleotide_check.h"
#include "sequence/record_naming.h"

namespace keydist {

struct fastq_scan_state {
    enum class part : std::uint8_t { before_record, header, sequence, separator, quality };
    part at = part::before_record;
    bool at_line_start = true;
    bool last_was_cr = false;          // the last byte of the current line so far was a CR
    std::uint64_t line_bytes = 0;      // of the current line so far, its line feed not counted
    std::uint64_t sequence_bytes = 0;  // of the current record's sequence lines
    std::uint64_t quality_bytes = 0;   // of its quality lines
    std::uint64_t line_number = 1;     // of the current line, for messages
    std::uint64_t record_line = 0;     // of the current record's header line
    std::uint64_t records = 0;         // records begun
    const base_code* table = base_table.data();
    nucleotide_sample* sample = nullptr;  // when set, sequence lines are sampled into it
    std::string error;                    // why the text is not FASTQ; scanning stops
    record_naming naming;                 // with naming.names set, read names go there
};

// Appends the bases of `size` bytes of FASTQ text to `out` (room for `size` codes), noting
// where each record begins (out_offset + the codes written before it; a record that begins
// where the previous one did is not noted again). Returns the number of codes written; stops
// with state.error set at text that is not FASTQ.
std::size_t scan_fastq_text(fastq_scan_state& state, const unsigned char* text, std::size_t size,
                            base_code* out, std::size_t out_offset,
                            std::vector<std::size_t>& record_starts);

// At the end of the text: false with state.error set when it ends inside a record.
bool fastq_scan_finish(fastq_scan_state& state);

}  // namespace keydist
