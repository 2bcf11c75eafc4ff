#include "counting/increment_buckets.h"

#include <algorithm>
#include <limits>

namespace keydist {

namespace {
// The buffers of a K = 6 table take 16 MB with the default layout (bucket_layout).

// The highest cell number the counter can note, counted or not (see count_recurrences).
std::uint64_t highest_noted_cell(std::uint64_t key_count, std::uint64_t window) {
    std::uint64_t mask = 1;
    while (mask < window) mask <<= 1;
    return (key_count - 1) * window + mask - 1;
}

std::uint64_t table_bytes(std::uint64_t key_count, std::uint64_t window) {
    return key_count * window * sizeof(table_cell);
}

bool buckets_pay(std::uint64_t key_count, std::uint64_t window, const bucket_layout& layout) {
    return table_bytes(key_count, window) >= layout.smallest_table_bytes &&
           highest_noted_cell(key_count, window) <= std::numeric_limits<std::uint32_t>::max();
}

std::uint32_t buffer_capacity(std::uint64_t key_count, std::uint64_t window,
                              const bucket_layout& layout) {
    if (layout.capacity != 0) return layout.capacity;
    constexpr std::uint64_t large_table_bytes = std::uint64_t{64} << 20;
    return table_bytes(key_count, window) > large_table_bytes ? 16384 : 32768;
}

std::size_t bucket_count(std::uint64_t key_count, std::uint64_t window) {
    return static_cast<std::size_t>(highest_noted_cell(key_count, window) >>
                                    increment_region_shift) +
           1;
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
    return (bucket_count(key_count, window) + spare_buffers) *
           buffer_capacity(key_count, window, layout) * sizeof(increment_note);
}

void increment_buckets_init(increment_buckets& buckets, std::uint64_t key_count,
                            std::uint64_t window, std::size_t spare_buffers,
                            const bucket_layout& layout) {
    buckets.capacity = buffer_capacity(key_count, window, layout);
    const std::size_t count = bucket_count(key_count, window);
    // Every buffer must start at a multiple of its size (a full cursor is told by its address):
    // memory from 512 KB on is mapped on a 2 MB boundary, so ask for at least that much even
    // for the tiny layouts of tests (pages never written are never touched).
    constexpr std::size_t aligned_notes = (std::size_t{512} << 10) / sizeof(increment_note);
    buckets.storage = large_array<increment_note>(
        std::max((count + spare_buffers) * buckets.capacity, aligned_notes));
    buckets.cursor.resize(count);
    buckets.spare.clear();
    buckets.carries.clear();
    for (std::size_t b = 0; b < count + spare_buffers; ++b) {
        increment_note* const buffer = buckets.storage.data() + b * buckets.capacity;
        if (b < count) {
            buckets.cursor[b] = buffer;
        } else {
            buckets.spare.push_back(buffer);
        }
    }
}

void apply_increments(table_cell* cells, std::size_t cell_count, std::uint32_t region,
                      const increment_note* notes, std::size_t count, cell_carries& carries) {
    if (count == 0) return;
    // Ask for the whole region in one sweep first: its lines then arrive at streaming speed
    // instead of one miss at a time as the counts fall on them.
    const std::size_t first = static_cast<std::size_t>(region) << increment_region_shift;
    const std::size_t end =
        std::min(first + (std::size_t{1} << increment_region_shift), cell_count);
    constexpr std::size_t cells_per_line = 64 / sizeof(table_cell);
    for (std::size_t at = first; at < end; at += cells_per_line) __builtin_prefetch(cells + at, 1);
    table_cell* const base = cells + first;
    for (std::size_t i = 0; i < count; ++i) {
        if (__builtin_expect(++base[notes[i]] == 0, 0)) carry_add(carries, first + notes[i]);
    }
}

namespace {
// The start of the buffer that `cursor` fills, and the notes in it.
increment_note* buffer_start(const increment_buckets& buckets, const increment_note* cursor,
                             bool full) {
    const std::size_t offset = static_cast<std::size_t>(cursor - buckets.storage.data());
    const std::size_t start =
        full ? offset - buckets.capacity : offset & ~static_cast<std::size_t>(buckets.capacity - 1);
    return const_cast<increment_note*>(buckets.storage.data()) + start;
}
}  // namespace

void increment_buckets_empty(increment_buckets& buckets, table_cell* cells, std::size_t cell_count,
                             std::size_t bucket) {
    increment_note* const start = buffer_start(buckets, buckets.cursor[bucket], true);
    const std::uint32_t region = static_cast<std::uint32_t>(bucket);
    if (buckets.hand_over != nullptr) {
        buckets.cursor[bucket] =
            buckets.hand_over(buckets.hand_over_context, region, start, buckets.capacity);
    } else {
        apply_increments(cells, cell_count, region, start, buckets.capacity, buckets.carries);
        buckets.cursor[bucket] = start;
    }
}

void increment_buckets_flush(increment_buckets& buckets, table_cell* cells,
                             std::size_t cell_count) {
    if (buckets.drain != nullptr) buckets.drain(buckets.hand_over_context);
    for (std::size_t b = 0; b < buckets.cursor.size(); ++b) {
        increment_note* const start = buffer_start(buckets, buckets.cursor[b], false);
        apply_increments(cells, cell_count, static_cast<std::uint32_t>(b), start,
                         static_cast<std::size_t>(buckets.cursor[b] - start), buckets.carries);
        buckets.cursor[b] = start;
    }
}

void increment_buckets_hand_over_rest(increment_buckets& buckets) {
    for (std::size_t b = 0; b < buckets.cursor.size(); ++b) {
        increment_note* const start = buffer_start(buckets, buckets.cursor[b], false);
        const std::uint32_t count = static_cast<std::uint32_t>(buckets.cursor[b] - start);
        if (count == 0) continue;
        buckets.cursor[b] = buckets.hand_over(buckets.hand_over_context,
                                              static_cast<std::uint32_t>(b), start, count);
    }
}

}  // namespace keydist
