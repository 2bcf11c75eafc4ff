// The rolling scan every counter of nearest recurrences shares.
//
// A counter keeps the key_index of its last K bases, how many N-free bases end what it was fed
// (capped at K), the start of the current N-free stretch and, for every key-string, the start of
// its last occurrence. scan_key_strings feeds it codes and calls
// visit(key, start, previous, run_start) for every whole N-free key-string, in order: the
// key-string's key_index, where it starts, where the same key-string last started (before
// anything: far below any stretch) and where the stretch it lies in began. Positions count from
// the first code fed; a record break is an N that takes no position (counter_break).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "sequence/base_codes.h"

namespace keydist {

// The last occurrence of a key-string not met yet: far below any stretch, and far enough from
// every position that no distance to it overflows.
constexpr std::int64_t never_seen_position = std::numeric_limits<std::int64_t>::min() / 2;

// Starts a counter's scan afresh for key-strings of `key_length` bases (`key_count` of them)
// and distances up to `max_distance`.
template <typename Counter>
inline void key_string_scan_start(Counter& counter, std::int32_t key_length, std::int32_t key_count,
                                  std::int32_t max_distance) {
    counter.key_length = key_length;
    counter.max_distance = max_distance;
    counter.key_mask = static_cast<std::uint32_t>(key_count - 1);
    counter.rolling = 0;
    counter.valid = 0;
    counter.position = 0;
    counter.run_start = 0;
    counter.last_seen.assign(static_cast<std::size_t>(key_count), never_seen_position);
}

// Counter: any struct with the fields below (recurrence_counter, all_pairs_counter). Returns
// the number of whole key-strings visited.
template <typename Counter, typename Visit>
inline std::uint64_t scan_key_strings(Counter& counter, const base_code* codes, std::size_t size,
                                      Visit&& visit) {
    const std::int32_t key_length = counter.key_length;
    const std::uint32_t key_mask = counter.key_mask;
    std::int64_t* const last_seen = counter.last_seen.data();
    // The bases of the stretch so far, two bits each, the last K of them in the low bits: one
    // multiply-add a base (a single instruction), the mask applied off that chain.
    std::uint32_t rolling = counter.rolling;
    std::int32_t valid = counter.valid;
    std::int64_t run_start = counter.run_start;
    // origin + i: the start of the key-string that ends at codes[i]
    const std::int64_t origin = counter.position - key_length + 1;
    std::uint64_t skipped = 0;  // bases that end no whole key-string
    const auto visit_at = [&](std::size_t i) {
        const std::uint32_t key = rolling & key_mask;
        const std::int64_t start = origin + static_cast<std::int64_t>(i);
        const std::int64_t previous = last_seen[key];
        last_seen[key] = start;
        visit(key, start, previous, run_start);
    };
    std::size_t i = 0;
    while (i < size) {
        // Fewer than K N-free bases behind: the first K - 1 of a stretch end no key-string.
        while (i < size && valid < key_length) {
            const base_code code = codes[i];
            if (code > code_t) {
                valid = 0;
                run_start = origin + static_cast<std::int64_t>(i) + key_length;
            } else {
                rolling = rolling * 4 + code;
                if (++valid == key_length) visit_at(i);
            }
            skipped += valid < key_length;
            ++i;
        }
        // Every base ends a whole key-string until the next N.
        for (; i < size; ++i) {
            const base_code code = codes[i];
            if (code > code_t) break;
            rolling = rolling * 4 + code;
            visit_at(i);
        }
        if (i < size) {
            valid = 0;
            run_start = origin + static_cast<std::int64_t>(i) + key_length;
            ++skipped;
            ++i;
        }
    }
    counter.rolling = rolling & key_mask;
    counter.valid = valid;
    counter.run_start = run_start;
    counter.position += static_cast<std::int64_t>(size);
    return static_cast<std::uint64_t>(size) - skipped;
}

}  // namespace keydist
