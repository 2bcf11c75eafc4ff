// Slow, literal reference for the window spectra: every window of every record listed, and each
// source position's nearest recurrence found by a forward scan, added to every window that holds
// the source.
#pragma once

#include <cstdint>
#include <vector>

namespace keydist {

struct reference_window {
    std::uint64_t record = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::uint64_t bases = 0;            // non-N
    std::uint64_t positions = 0;        // N-free key-strings that begin here
    std::vector<std::uint64_t> counts;  // 0 .. max_distance
};

// The windows of `length` bases every `step` bases of each record (codes 0-4, 4 = N), in order:
// a window for every start 0, step, 2 step, ... below the record's length, cut at its end.
std::vector<reference_window> reference_windows(
    const std::vector<std::vector<std::uint8_t>>& records, int key_length,
    std::int64_t max_distance, std::int64_t length, std::int64_t step);

}  // namespace keydist
