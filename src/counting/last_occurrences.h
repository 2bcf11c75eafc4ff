// The last occurrence of every key-string, as a counter keeps it, and an allocator for arrays
// like it.
//
// Counters on different threads each keep one, a few hundred bytes to 32 KB, updated at every
// base. Were two of them to share a cache line (as neighbouring heap blocks can), every update
// of a key-string at their border would pull the line from the other core: the array starts on
// a cache line and fills whole lines. A K = 3 run of 100 Mb took 60% more time when the name of
// its genome was long enough to put the two chunks' arrays on one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace keydist {

constexpr std::size_t cache_line_bytes = 64;

// Allocates whole cache lines, starting on a cache-line boundary.
template <typename T>
struct cache_line_allocator {
    using value_type = T;
    cache_line_allocator() = default;
    template <typename U>
    cache_line_allocator(const cache_line_allocator<U>&) {}  // NOLINT: converting
    T* allocate(std::size_t count) {
        return static_cast<T*>(
            ::operator new (whole_lines(count), std::align_val_t{cache_line_bytes}));
    }
    void deallocate(T* data, std::size_t) {
        ::operator delete (data, std::align_val_t{cache_line_bytes});
    }
    static std::size_t whole_lines(std::size_t count) {
        return (count * sizeof(T) + cache_line_bytes - 1) / cache_line_bytes * cache_line_bytes;
    }
};
template <typename T, typename U>
bool operator==(const cache_line_allocator<T>&, const cache_line_allocator<U>&) {
    return true;
}
template <typename T, typename U>
bool operator!=(const cache_line_allocator<T>&, const cache_line_allocator<U>&) {
    return false;
}

// Per key_index: the start of its last occurrence.
using last_occurrences = std::vector<std::int64_t, cache_line_allocator<std::int64_t>>;

}  // namespace keydist
