#include "counting/increment_buckets.h"

#include <algorithm>
#include <limits>

namespace keydist {

namespace {
// By default (bucket_layout) a region of 512 KB sits in the second-level cache while its counts
// are added; 32768 counts a buffer (128 KB) bring in each of its 8192 cache lines for about four
// counts on average. The buffers of a K = 6 table take 16 MB. Tables below 32 MB are left to
// the caches.

// The highest cell number the counter can note, counted or not (see count_recurrences).
std::uint64_t highest_noted_cell(std::uint64_t key_count, std::uint64_t window) {
    std::uint64_t mask = 1;
    while (mask < window) mask <<= 1;
    return (key_count - 1) * window + mask - 1;
}

bool buckets_pay(std::uint64_t key_count, std::uint64_t window, const bucket_layout& layout) {
    return key_count * window * sizeof(std::uint32_t) >= layout.smallest_table_bytes &&
           highest_noted_cell(key_count, window) <= std::numeric_limits<std::uint32_t>::max();
}
}  // namespace

bool increment_buckets_pay(std::uint64_t key_count, std::uint64_t window,
                           const bucket_layout& layout) {
    return buckets_pay(key_count, window, layout);
}

std::uint64_t increment_buckets_bytes(std::uint64_t key_count, std::uint64_t window,
                                      std::size_t spare_buffers) {
    const bucket_layout layout;
    if (!buckets_pay(key_count, window, layout)) return 0;
    const std::uint64_t count = (highest_noted_cell(key_count, window) >> layout.region_shift) + 1;
    return (count + spare_buffers) * layout.capacity * sizeof(std::uint32_t);
}

void increment_buckets_init(increment_buckets& buckets, std::uint64_t key_count,
                            std::uint64_t window, std::size_t spare_buffers,
                            const bucket_layout& layout) {
    buckets.region_shift = layout.region_shift;
    buckets.capacity = layout.capacity;
    const std::size_t count = (highest_noted_cell(key_count, window) >> buckets.region_shift) + 1;
    buckets.storage.reset(new std::uint32_t[(count + spare_buffers) * buckets.capacity]);
    buckets.current.resize(count);
    buckets.fill.assign(count, 0);
    buckets.spare.clear();
    for (std::size_t b = 0; b < count + spare_buffers; ++b) {
        std::uint32_t* const buffer = buckets.storage.get() + b * buckets.capacity;
        if (b < count) {
            buckets.current[b] = buffer;
        } else {
            buckets.spare.push_back(buffer);
        }
    }
}

void apply_increments(std::uint32_t* cells, std::size_t cell_count, const std::uint32_t* entries,
                      std::size_t count, std::uint32_t region_shift) {
    if (count == 0) return;
    // Ask for the whole region in one sweep first: its lines then arrive at streaming speed
    // instead of one miss at a time as the counts fall on them.
    const std::size_t first = static_cast<std::size_t>(entries[0] >> region_shift) << region_shift;
    const std::size_t end = std::min(first + (std::size_t{1} << region_shift), cell_count);
    constexpr std::size_t cells_per_line = 64 / sizeof(std::uint32_t);
    for (std::size_t at = first; at < end; at += cells_per_line) __builtin_prefetch(cells + at, 1);
    for (std::size_t i = 0; i < count; ++i) ++cells[entries[i]];
}

void increment_buckets_empty(increment_buckets& buckets, std::uint32_t* cells,
                             std::size_t cell_count, std::size_t bucket) {
    const std::uint32_t count = buckets.fill[bucket];
    buckets.fill[bucket] = 0;
    if (count == 0) return;
    if (buckets.hand_over != nullptr) {
        buckets.current[bucket] =
            buckets.hand_over(buckets.hand_over_context, buckets.current[bucket], count);
    } else {
        apply_increments(cells, cell_count, buckets.current[bucket], count, buckets.region_shift);
    }
}

void increment_buckets_flush(increment_buckets& buckets, std::uint32_t* cells,
                             std::size_t cell_count) {
    if (buckets.drain != nullptr) buckets.drain(buckets.hand_over_context);
    for (std::size_t b = 0; b < buckets.fill.size(); ++b) {
        apply_increments(cells, cell_count, buckets.current[b], buckets.fill[b],
                         buckets.region_shift);
        buckets.fill[b] = 0;
    }
}

}  // namespace keydist
