// Where the chunks of a genome file begin, and what each replays of the text before it.
//
// A FASTA file is cut at line starts. A FASTQ file is cut at a line that the text from it shows
// to begin a record (sequence/fastq_starts.h); such a cut is a guess in a file of multi-line
// records, which the counting checks afterwards against the chunk before. The file is read
// with pread, so the descriptor's offset (the reader's) never moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sequence/base_codes.h"
#include "sequence/fastq_scan.h"
#include "sequence/genome_reader.h"

namespace keydist {

// The scanner of a chunk's text, FASTA or FASTQ as the reader reads the file.
struct chunk_scan {
    bool fastq = false;
    fasta_scan_state fasta;
    fastq_scan_state fastq_state;
};

// Makes a scanner that reads through `letters` from a line start (FASTQ: a record's start).
chunk_scan chunk_scan_start(bool fastq, const base_code* letters);

// Scans `size` bytes into `out` (room for `size` codes), noting record starts from 0 on.
// Returns the number of codes written; a FASTQ scan stops at text that is not FASTQ
// (scan.fastq_state.error).
std::size_t chunk_scan_text(chunk_scan& scan, const unsigned char* text, std::size_t size,
                            base_code* out, std::vector<std::size_t>& record_starts);

inline std::uint64_t chunk_scan_records(const chunk_scan& scan) {
    return scan.fastq ? scan.fastq_state.records : scan.fasta.records;
}

// pread until `size` bytes or the end of the file. Returns the bytes read, -1 on error.
long read_at(int fd, unsigned char* buffer, std::size_t size, std::int64_t offset);

// Where a chunk may begin: the first line start (FASTQ: trusted record start) at or after
// `from`, or `end` (the end of the text) if there is none. -1 on a read error or when a FASTQ
// text offers no start that can be told within a bounded read.
std::int64_t chunk_start_after(int fd, bool fastq, std::int64_t from, std::int64_t end);

// The last `length` bases before `begin` and the offsets among them at which a record begins,
// scanned from no further back than `floor` (the start of the chunk before, a chunk start
// itself). Returns 1, 0 when they cannot be found there (or, in FASTQ, the text before `begin`
// does not end a record at `begin`), -1 on a read error.
int find_chunk_replay(int fd, bool fastq, const base_code* letters, std::int64_t begin,
                      std::int64_t floor, std::size_t length, std::vector<base_code>& replay,
                      std::vector<std::size_t>& breaks);

}  // namespace keydist
