// The key-string x distance table as an HDF5 file, for tools that read arrays (h5py, rhdf5,
// Julia, MATLAB): the whole table in one compressed dataset instead of rows of text.
//
// Datasets: `counts` (4^K rows in key-string order, D + 1 columns for distances 0 .. D),
// `expected` (float64, the same shape, with a baseline), `key_strings` (the row names, K-byte
// strings) and `distances` (0 .. D); each has a `description` attribute. File attributes: K, D,
// genome, version, pairs (nearest or all) and, with a baseline, baseline (its name) and its
// settings.
//
// `counts` is unsigned 32-bit when the table counted fewer than 2^32 key-string positions
// (every cell counts distinct source positions, so none can then pass 32 bits), else unsigned
// 64-bit. The two tables are chunked by blocks of whole rows (at most 1 MiB a chunk) and
// stored with the shuffle and deflate filters; chunks are packed on several threads and
// written in order, so the file's bytes do not depend on the number of threads.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "counting/recurrence_counter.h"
#include "expectation/recurrence_baseline.h"

namespace keydist {

struct matrix_provenance {
    std::string genome;    // the genome as named on the command line
    std::string version;   // of the program
    std::string baseline;  // name of the baseline (markov1, shuffles); empty for none
    // Further settings of the baseline, written as attributes of these names.
    std::vector<std::pair<std::string, std::uint64_t>> baseline_settings;
};

// Bytes a value of `counts` takes for this table: 4 or 8.
std::size_t matrix_count_bytes(const recurrence_table& table);

// Bytes the writing takes beside the table when `threads` threads pack chunks: each holds a
// chunk's values and their shuffled bytes, a row of the table and of the baseline, and two
// packed chunks wait for every thread.
std::uint64_t matrix_writing_bytes(std::int32_t max_distance, int threads);

// Writes the file at `path` (created or emptied). `table` must be dense; `baseline` may be
// null or of kind none. Never prints. Returns false with `error` set (naming `name`, the path
// the user gave) when the file cannot be written.
[[nodiscard]] bool write_matrix_file(const std::string& path, const std::string& name,
                                     const recurrence_table& table,
                                     const recurrence_baseline* baseline,
                                     const matrix_provenance& provenance, int threads,
                                     std::string& error);

}  // namespace keydist
