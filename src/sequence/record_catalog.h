// The names and lengths of a genome's FASTA records, noted while the reader streams the genome.
//
// A record's name is its header line after '>' up to the first blank (at most
// catalog_name_limit bytes); its length is the number of bases (N included) from its header to
// the next header or the end of the genome. Only the first `limit` records are listed, so the
// catalogue stays small for genomes of millions of contigs; the reader still counts them all.
// FASTA only: the reads of a FASTQ file are not listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sequence/base_codes.h"

namespace keydist {

constexpr std::size_t catalog_name_limit = 256;
constexpr std::size_t default_record_list_limit = 1000;

struct catalogued_record {
    std::string name;
    std::uint64_t start = 0;   // bases of the genome before the record's first base
    std::uint64_t length = 0;  // set by record_catalog_finish
};

struct record_catalog {
    std::size_t limit = default_record_list_limit;
    std::vector<catalogued_record> records;  // the first `limit` records, in file order
    bool truncated = false;                  // more records followed the listed ones
    std::uint64_t listed_end = 0;            // where the first unlisted record begins
    // Scanning state, kept as the FASTA scanner keeps its own.
    std::uint64_t bases = 0;  // base codes so far
    bool at_line_start = true;
    bool in_header = false;
    bool in_name = false;  // within the current header, still before its first blank
};

// Follows `size` bytes of FASTA text (byte-order mark already passed over) as the reader scans
// them, counting bases through the reader's byte-to-code `table`.
void record_catalog_scan(record_catalog& catalog, const unsigned char* text, std::size_t size,
                         const base_code* table);

// Sets every listed record's length once the genome of `total_bases` has been read.
void record_catalog_finish(record_catalog& catalog, std::uint64_t total_bases);

}  // namespace keydist
