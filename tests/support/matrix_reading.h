// Reading a matrix file back through the HDF5 library, with no code of the writer: every
// dataset and attribute as plain vectors and maps, for tests to compare with what was counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace keydist {

struct matrix_contents {
    bool read = false;  // the file opened and every dataset read
    std::string error;  // why not
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::size_t count_bytes = 0;        // of a value of `counts` in the file
    bool count_unsigned = false;        // `counts` holds unsigned integers
    std::vector<std::uint64_t> counts;  // row-major
    bool has_expected = false;
    std::vector<double> expected;  // row-major, when has_expected
    std::vector<std::string> key_strings;
    std::vector<std::int64_t> distances;
    std::vector<std::string> datasets;                      // the root's members, sorted
    std::map<std::string, std::string> descriptions;        // per dataset
    std::map<std::string, std::string> text_attributes;     // of the file
    std::map<std::string, std::int64_t> number_attributes;  // of the file
    std::vector<std::size_t> chunk;                         // of `counts`

    std::uint64_t count(std::size_t row, std::size_t column) const {
        return counts[row * columns + column];
    }
};

matrix_contents read_matrix(const std::string& path);

}  // namespace keydist
