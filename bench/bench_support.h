// Inputs shared by the microbenchmarks, made once per process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "sequence/base_codes.h"

namespace keydist_bench {

// Bases of the microbenchmarks' genome: large enough that the K = 6 table is well used.
constexpr std::uint64_t micro_genome_bases = 20000000;

// The synthetic genome as FASTA text, as base codes, and as a file in the temporary folder
// (removed at exit).
const std::string& micro_fasta();
const std::vector<keydist::base_code>& micro_codes();
const std::string& micro_fasta_path();

// The counts of the micro genome for K, as the report reads them.
const keydist::recurrence_table& micro_table(int key_length);

}  // namespace keydist_bench
