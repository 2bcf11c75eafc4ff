// The memory a run may use, and whether the counting tables of a K and D fit in it: checked
// before anything is allocated, so that a run that cannot fit is refused with the size it needs
// instead of failing half-way.
#pragma once

#include <cstdint>
#include <string>

namespace keydist {

// Room kept beside the tables for the reader's blocks, the output buffers, the threads' stacks
// and the program itself.
constexpr std::uint64_t counting_working_margin = std::uint64_t{64} << 20;

// The least of physical memory, the address-space and data ulimits and a control group's
// limit, with where that least comes from ("physical memory", "the address-space limit
// (ulimit -v)", ...).
struct memory_ceiling {
    std::uint64_t bytes = UINT64_MAX;
    const char* source = "";
};

memory_ceiling memory_available();

// True when counting with `key_length` and `max_distance` fits under the ceiling with the
// working margin. Otherwise false with `message` set, for example "K = 6 with distances up to
// 3999 needs 83.1 MB for its tables and buffers and 67.1 MB of working room, 150.2 MB in all,
// more than the 143.4 MB of the address-space limit (ulimit -v)".
bool counting_fits_in_memory(int key_length, std::int32_t max_distance, std::string& message);

}  // namespace keydist
