#include "counting/recurrence_counter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace keydist {

namespace {
constexpr std::int64_t never_seen = std::numeric_limits<std::int64_t>::min() / 2;
constexpr std::uint64_t cell_limit = std::numeric_limits<std::uint32_t>::max();
}  // namespace

std::uint64_t recurrence_table_bytes(int key_length, std::int32_t max_distance) {
    const std::uint64_t window = static_cast<std::uint64_t>(max_distance) + 1;
    const std::uint64_t key_count = static_cast<std::uint64_t>(key_count_for(key_length));
    // Held-back counts: the largest set of buffers any number of threads uses.
    return key_count * window * sizeof(std::uint32_t) + window * sizeof(std::uint64_t) +
           increment_buckets_bytes(key_count, window, counting_spare_buffers);
}

namespace {
// Counting touches the cells at random; with 4 KiB pages a table of tens of megabytes misses
// the TLB on almost every count. Asking for huge pages before the cells are first touched
// spares most of the page walks. Only advice: nothing changes where the kernel says no.
void advise_huge_pages(const void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    if (bytes < (std::size_t{1} << 21)) return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(data) + bytes;
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}
}  // namespace

void recurrence_table_init(recurrence_table& table, int key_length, std::int32_t max_distance) {
    table.key_length = key_length;
    table.key_count = static_cast<std::int32_t>(key_count_for(key_length));
    table.window = max_distance + 1;
    const std::size_t size =
        static_cast<std::size_t>(table.key_count) * static_cast<std::size_t>(table.window);
    if (table.cells.capacity() < size) {
        table.cells = std::vector<std::uint32_t>();
        table.cells.reserve(size);
        advise_huge_pages(table.cells.data(), size * sizeof(std::uint32_t));
    }
    table.cells.assign(size, 0);
    table.folded.clear();
    table.folded.shrink_to_fit();
    table.counted_since_fold = 0;
    table.positions = 0;
    table.beyond_window = 0;
}

void recurrence_table_fold(recurrence_table& table) {
    if (table.folded.empty()) table.folded.assign(table.cells.size(), 0);
    for (std::size_t i = 0; i < table.cells.size(); ++i) {
        table.folded[i] += table.cells[i];
        table.cells[i] = 0;
    }
    table.counted_since_fold = 0;
}

void counter_start(recurrence_counter& counter, const recurrence_table& table) {
    counter.key_length = table.key_length;
    counter.max_distance = table.window - 1;
    counter.key_mask = static_cast<std::uint32_t>(table.key_count - 1);
    counter.rolling = 0;
    counter.valid = 0;
    counter.position = 0;
    counter.run_start = 0;
    counter.last_seen.assign(static_cast<std::size_t>(table.key_count), never_seen);
    // A counter used before starts afresh as a direct one: buckets laid out for an earlier
    // table would note cells of this one in buffers that no longer fit it.
    counter.deferred = false;
}

void counter_break(recurrence_counter& counter) {
    counter.valid = 0;
    counter.run_start = counter.position;
}

namespace {

// The counter's loop, with the table's additions in `add`: add(rolling, distance, counted) is
// called for every whole N-free key-string; `counted` tells whether the key-string recurs
// within reach of its last occurrence.
template <typename Add>
void scan_codes(recurrence_counter& counter, recurrence_table& table, const base_code* codes,
                std::size_t size, Add add) {
    const std::int32_t key_length = counter.key_length;
    const std::int64_t max_distance = counter.max_distance;
    const std::uint32_t key_mask = counter.key_mask;
    std::int64_t* const last_seen = counter.last_seen.data();
    std::uint32_t rolling = counter.rolling;
    std::int32_t valid = counter.valid;
    std::int64_t run_start = counter.run_start;
    // start of the key-string that ends at codes[i]
    std::int64_t start = counter.position - key_length + 1;
    std::uint64_t positions = 0;
    std::uint64_t beyond = 0;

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
        const std::int64_t distance = start - previous;
        const bool in_stretch = previous >= run_start;
        ++positions;
        beyond += in_stretch & (distance > max_distance);
        add(rolling, distance, in_stretch && distance <= max_distance);
    }
    table.positions += positions;
    table.beyond_window += beyond;
    counter.rolling = rolling;
    counter.valid = valid;
    counter.run_start = run_start;
    counter.position += static_cast<std::int64_t>(size);
}

}  // namespace

bool counter_defer_counts(recurrence_counter& counter, const recurrence_table& table,
                          std::size_t spare_buffers, const bucket_layout& layout) {
    counter.deferred = increment_buckets_pay(static_cast<std::uint64_t>(table.key_count),
                                             static_cast<std::uint64_t>(table.window), layout);
    if (counter.deferred) {
        increment_buckets_init(counter.buckets, static_cast<std::uint64_t>(table.key_count),
                               static_cast<std::uint64_t>(table.window), spare_buffers, layout);
    }
    return counter.deferred;
}

void count_recurrences(recurrence_counter& counter, recurrence_table& table, const base_code* codes,
                       std::size_t size) {
    // The fold check below holds for one piece at a time: a piece must stay far below 2^32.
    constexpr std::size_t largest_piece = std::size_t{1} << 30;
    while (size > largest_piece) {
        count_recurrences(counter, table, codes, largest_piece);
        codes += largest_piece;
        size -= largest_piece;
    }
    // Each position adds at most one count, so a cell can only wrap after 2^32 positions.
    if (table.counted_since_fold + size > cell_limit) {
        counter_finish(counter, table);
        recurrence_table_fold(table);
    }
    table.counted_since_fold += size;

    const std::size_t window = static_cast<std::size_t>(table.window);
    if (!counter.deferred) {
        std::uint32_t* const cells = table.cells.data();
        scan_codes(counter, table, codes, size,
                   [cells, window](std::uint32_t row, std::int64_t distance, bool counted) {
                       if (counted) {
                           ++cells[static_cast<std::size_t>(row) * window +
                                   static_cast<std::size_t>(distance)];
                       }
                   });
        return;
    }

    // Every key-string notes its cell in its bucket, and only a counted one moves the bucket
    // on: no branch on `counted`, which is taken about half the time at random. An uncounted
    // note may stand for a cell outside the table (its distance is masked, not clamped); the
    // buckets reach far enough for it, and it is overwritten before anything reads it.
    increment_buckets& buckets = counter.buckets;
    std::uint32_t distance_mask = 1;
    while (distance_mask < static_cast<std::uint32_t>(window)) distance_mask <<= 1;
    distance_mask -= 1;
    const std::uint32_t region_shift = buckets.region_shift;
    const std::uint32_t capacity = buckets.capacity;
    const std::uint32_t row_width = static_cast<std::uint32_t>(window);
    std::uint32_t* const fill = buckets.fill.data();
    std::uint32_t** const current = buckets.current.data();
    scan_codes(counter, table, codes, size,
               [&, fill, current](std::uint32_t row, std::int64_t distance, bool counted) {
                   const std::uint32_t cell =
                       row * row_width + (static_cast<std::uint32_t>(distance) & distance_mask);
                   const std::uint32_t bucket = cell >> region_shift;
                   const std::uint32_t used = fill[bucket];
                   current[bucket][used] = cell;
                   fill[bucket] = used + counted;
                   if (used + 1 == capacity && counted) {
                       increment_buckets_empty(buckets, table.cells.data(), table.cells.size(),
                                               bucket);
                   }
               });
}

void counter_finish(recurrence_counter& counter, recurrence_table& table) {
    if (counter.deferred) {
        increment_buckets_flush(counter.buckets, table.cells.data(), table.cells.size());
    }
}

namespace {
template <typename Cell>
void add_row(std::uint64_t* __restrict sums, const Cell* __restrict cells, std::size_t size) {
    for (std::size_t d = 0; d < size; ++d) sums[d] += cells[d];
}
}  // namespace

void sum_distance_totals(const recurrence_table& table, std::vector<std::uint64_t>& totals) {
    const std::size_t window = static_cast<std::size_t>(table.window);
    totals.assign(window, 0);
    std::uint64_t* const sums = totals.data();
    for (std::int32_t row = 0; row < table.key_count; ++row) {
        const std::size_t base = static_cast<std::size_t>(row) * window;
        add_row(sums, table.cells.data() + base, window);
        if (!table.folded.empty()) add_row(sums, table.folded.data() + base, window);
    }
}

}  // namespace keydist
