// A multi-record genome of random sequence with satellite arrays planted at known places: the
// truth the window and array calls are checked against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace keydist {

struct planted_array {
    std::string record;
    std::int64_t start = 0;  // 0-based, half-open
    std::int64_t end = 0;
    std::int32_t unit = 0;  // the array's period
    // With a higher-order repeat: `unit`-long monomers differing from each other, `order` of
    // them making the repeated unit (order x unit bases); 1 for a plain tandem array.
    std::int32_t order = 1;
};

struct planted_genome {
    std::string fasta;
    std::vector<std::string> records;  // names, in order
    std::vector<std::int64_t> lengths;
    std::vector<planted_array> arrays;
};

// Three records: arrays of a 171-base unit in a 12-monomer higher-order repeat (200 kb), of 35
// (50 kb) and of 7 bases (20 kb) and a plain 171-base array (80 kb), at starts that are no
// multiple of any window length, in random sequence; the third record is random only. Copies of
// a unit differ at 2% of their bases, the monomers of the higher-order repeat at 20%.
planted_genome make_planted_genome(std::uint32_t seed);

}  // namespace keydist
