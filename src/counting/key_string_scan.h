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

#include "sequence/base_codes.h"

namespace keydist {

// Counter: any struct with the fields below (recurrence_counter, all_pairs_counter).
template <typename Counter, typename Visit>
inline void scan_key_strings(Counter& counter, const base_code* codes, std::size_t size,
                             Visit&& visit) {
    const std::int32_t key_length = counter.key_length;
    const std::uint32_t key_mask = counter.key_mask;
    std::int64_t* const last_seen = counter.last_seen.data();
    std::uint32_t rolling = counter.rolling;
    std::int32_t valid = counter.valid;
    std::int64_t run_start = counter.run_start;
    // start of the key-string that ends at codes[i]
    std::int64_t start = counter.position - key_length + 1;
    for (std::size_t i = 0; i < size; ++i, ++start) {
        const base_code code = codes[i];
        if (code > code_t) {
            valid = 0;
            run_start = start + key_length;
            continue;
        }
        rolling = ((rolling << 2) | code) & key_mask;
        if (valid < key_length) {
            if (++valid < key_length) continue;
        }
        const std::int64_t previous = last_seen[rolling];
        last_seen[rolling] = start;
        visit(rolling, start, previous, run_start);
    }
    counter.rolling = rolling;
    counter.valid = valid;
    counter.run_start = run_start;
    counter.position += static_cast<std::int64_t>(size);
}

}  // namespace keydist
