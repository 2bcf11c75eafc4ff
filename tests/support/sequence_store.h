// The whole genome held in memory as base codes, for callers that want random access
// (tests, tools). The console run streams blocks instead and never builds one.
#pragma once

#include <cstdint>
#include <vector>

#include "sequence/base_codes.h"
#include "sequence/genome_reader.h"

namespace keydist {

struct sequence_store {
    std::vector<base_code> codes;
    std::int64_t base_count = 0;
};

// Reads the reader to its end and appends every base to `store`.
// Returns false with reader.error set on a read error.
bool read_genome(genome_reader& reader, sequence_store& store);

// Convenience for text held in memory: the codes of a FASTA text.
sequence_store sequence_from_text(const std::string& fasta_text);

}  // namespace keydist
