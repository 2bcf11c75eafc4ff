// A slow, literal reading of genome text by the reader's rules (FASTA and FASTQ, byte-order mark,
// the two letter readings, the nucleotide sample and its verdict), for differential tests and
// fuzzing of the streaming reader. Works on decompressed text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sequence/base_codes.h"

namespace keydist {

struct reference_reading {
    std::vector<base_code> codes;
    std::vector<std::size_t> record_starts;  // one per position at which records begin
    std::uint64_t records = 0;               // header lines, or FASTQ records
    bool fastq = false;
    bool valid = true;     // false: FASTQ that breaks the record layout
    std::string sample;    // the first 65,536 bytes of sequence lines
    bool refused = false;  // the sample is not nucleotides
};

// `ambiguity_as_n`: U/u read as T and R Y S W K M B D H V (either case) as N; otherwise only
// ACGTN/acgtn are bases. `recognise_fastq`: a text whose first byte other than CR and LF (after a
// byte-order mark) is '@' is FASTQ.
reference_reading read_by_reference(const std::string& text, bool ambiguity_as_n,
                                    bool recognise_fastq);

}  // namespace keydist
