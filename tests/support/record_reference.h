// Slow, literal reference for the record catalogue: the records of a whole FASTA text, read line
// by line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace keydist {

struct reference_record {
    std::string name;  // after '>' up to the first blank, tab or CR, cut at `name_limit` bytes
    std::uint64_t length = 0;  // bases (ACGTN in either case) up to the next header or the end
};

// Every record of `text`, in order. A line is a header when its first byte is '>'.
std::vector<reference_record> reference_records(const std::string& text, std::size_t name_limit);

}  // namespace keydist
