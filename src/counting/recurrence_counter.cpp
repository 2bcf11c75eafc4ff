#include "counting/recurrence_counter.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "counting/key_string_scan.h"

namespace keydist {

std::uint64_t recurrence_table_bytes(int key_length, std::int32_t max_distance) {
    const std::uint64_t window = static_cast<std::uint64_t>(max_distance) + 1;
    const std::uint64_t key_count = static_cast<std::uint64_t>(key_count_for(key_length));
    // Held-back counts: the largest set of buffers any number of threads uses (the pipeline's
    // buckets and spare buffers, or the buckets of two chunks counted at once).
    const std::uint64_t buckets =
        std::max(increment_buckets_bytes(key_count, window, counting_spare_buffers),
                 2 * increment_buckets_bytes(key_count, window, 0));
    return key_count * window * sizeof(table_cell) + window * sizeof(std::uint64_t) + buckets;
}

void recurrence_table_init(recurrence_table& table, int key_length, std::int32_t max_distance) {
    table.key_length = key_length;
    table.key_count = static_cast<std::int32_t>(key_count_for(key_length));
    table.window = max_distance + 1;
    const std::size_t size =
        static_cast<std::size_t>(table.key_count) * static_cast<std::size_t>(table.window);
    // A new table comes zeroed from the kernel; a table of the same shape is cleared by
    // giving its pages back.
    if (table.cells.size() == size) {
        table.cells.clear_values();
    } else {
        table.cells = large_array<table_cell>();
        table.cells = large_array<table_cell>(size);
    }
    table.carries.clear();
    table.positions = 0;
    table.beyond_window = 0;
    table.every_pair = false;
    table.within_window = 0;
    table.sparse = false;
    table.note_shift = 0;
    table.note_count = 0;
    table.notes = large_array<std::uint32_t>();
}

bool recurrence_row_carries(const recurrence_table& table, key_index row) {
    if (table.carries.empty()) return false;
    const std::uint64_t first =
        static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(table.window);
    std::size_t begin = 0;
    std::size_t stop = 0;
    carries_between(table.carries, first, first + static_cast<std::uint64_t>(table.window), &begin,
                    &stop);
    return begin != stop;
}

void recurrence_row_start(const recurrence_table& table, key_index row, std::size_t end,
                          std::uint64_t* counts) {
    const std::size_t first =
        static_cast<std::size_t>(row) * static_cast<std::size_t>(table.window);
    const table_cell* const cells = table.cells.data() + first;
    for (std::size_t d = 0; d < end; ++d) counts[d] = cells[d];
    if (table.carries.empty()) return;
    std::size_t begin = 0;
    std::size_t stop = 0;
    carries_between(table.carries, first, first + end, &begin, &stop);
    for (std::size_t i = begin; i < stop; ++i) {
        counts[table.carries[i].cell - first] += table.carries[i].wraps << table_cell_bits;
    }
}

void recurrence_row(const recurrence_table& table, key_index row, std::uint64_t* counts) {
    recurrence_row_start(table, row, static_cast<std::size_t>(table.window), counts);
}

void recurrence_table_make_dense(recurrence_table& table) {
    if (!table.sparse) return;
    const std::uint32_t distance_mask = (std::uint32_t{1} << table.note_shift) - 1;
    const std::size_t window = static_cast<std::size_t>(table.window);
    table_cell* const cells = table.cells.data();
    for (std::size_t i = 0; i < table.note_count; ++i) {
        const std::uint32_t note = table.notes[i];
        const std::size_t at = (note >> table.note_shift) * window + (note & distance_mask);
        if (++cells[at] == 0) carry_add(table.carries, at);
    }
    table.sparse = false;
    table.note_count = 0;
    table.notes = large_array<std::uint32_t>();
}

void counter_start(recurrence_counter& counter, const recurrence_table& table) {
    key_string_scan_start(counter, table.key_length, table.key_count, table.window - 1);
    // A counter used before starts afresh as a direct one: buckets laid out for an earlier
    // table would note cells of this one in buffers that no longer fit it.
    counter.deferred = false;
}

void counter_break(recurrence_counter& counter) {
    counter.valid = 0;
    counter.run_start = counter.position;
}

namespace {

// The counter's loop for tables that count through notes (buckets, sparse notes): for every
// whole N-free key-string, note(row, distance, counted) is called, `counted` telling whether it
// recurs within reach of its last occurrence. No branch on it: it is taken about half the time
// at random for a large table.
template <typename Note>
void scan_codes(recurrence_counter& counter, std::uint64_t& positions_tally,
                std::uint64_t& beyond_tally, const base_code* codes, std::size_t size, Note note) {
    const std::int64_t max_distance = counter.max_distance;
    std::uint64_t beyond = 0;
    positions_tally +=
        scan_key_strings(counter, codes, size,
                         [&](std::uint32_t rolling, std::int64_t start, std::int64_t previous,
                             std::int64_t run_start) {
                             const std::int64_t distance = start - previous;
                             const bool in_stretch = previous >= run_start;
                             beyond += in_stretch & (distance > max_distance);
                             note(rolling, distance, in_stretch && distance <= max_distance);
                         });
    beyond_tally += beyond;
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

namespace {
// Bits that hold every distance below `window`.
std::uint32_t distance_bits(std::int32_t window) {
    std::uint32_t bits = 0;
    while ((std::int64_t{1} << bits) < window) ++bits;
    return bits;
}
}  // namespace

bool counter_count_sparsely(recurrence_counter& counter, recurrence_table& table,
                            std::size_t note_limit) {
    const std::uint32_t shift = distance_bits(table.window);
    if (shift + 2 * static_cast<std::uint32_t>(table.key_length) > 32 || table.positions != 0 ||
        table.sparse) {
        return false;
    }
    table.sparse = true;
    table.note_shift = shift;
    table.note_count = 0;
    // One spare entry: the counter writes a note for every position and keeps only the counted.
    table.notes = large_array<std::uint32_t>(note_limit + 1);
    counter.note_limit = note_limit;
    return true;
}

void count_recurrences(recurrence_counter& counter, recurrence_table& table, const base_code* codes,
                       std::size_t size) {
    if (table.sparse) {
        // Each position adds at most one note.
        if (table.note_count + size > counter.note_limit) {
            recurrence_table_make_dense(table);
            counter_defer_counts(counter, table);
        } else {
            std::uint32_t* const notes = table.notes.data();
            const std::uint32_t shift = table.note_shift;
            const std::uint32_t distance_mask = (std::uint32_t{1} << shift) - 1;
            std::size_t used = table.note_count;
            scan_codes(counter, table.positions, table.beyond_window, codes, size,
                       [&](std::uint32_t row, std::int64_t distance, bool counted) {
                           notes[used] = (row << shift) |
                                         (static_cast<std::uint32_t>(distance) & distance_mask);
                           used += counted;
                       });
            table.note_count = used;
            return;
        }
    }
    counting_tallies tallies;
    tallies.carries.swap(table.carries);
    count_recurrences_into(counter, table.cells.data(), table.cells.size(), tallies, codes, size);
    table.positions += tallies.positions;
    table.beyond_window += tallies.beyond_window;
    table.carries.swap(tallies.carries);
}

void count_recurrences_into(recurrence_counter& counter, table_cell* cells, std::size_t cell_count,
                            counting_tallies& tallies, const base_code* codes, std::size_t size) {
    const std::size_t window = static_cast<std::size_t>(counter.max_distance) + 1;
    if (!counter.deferred) {
        // A table that the caches hold: nearly every key-string recurs within reach, so the
        // branches are taken the same way almost always.
        // The cells that wrap are noted in a local list and carried after each piece: a call
        // in the loop, however rarely made, would cost registers in every turn.
        const std::int64_t max_distance = counter.max_distance;
        std::uint64_t beyond = 0;
        constexpr std::size_t piece = 4096;  // positions, so at most as many wraps
        std::size_t wrapped[piece];
        for (std::size_t done = 0; done < size;) {
            const std::size_t length = std::min(piece, size - done);
            std::size_t wraps = 0;
            tallies.positions += scan_key_strings(
                counter, codes + done, length,
                [&](std::uint32_t row, std::int64_t start, std::int64_t previous,
                    std::int64_t run_start) {
                    if (previous < run_start) return;
                    const std::int64_t distance = start - previous;
                    if (distance <= max_distance) {
                        const std::size_t at = static_cast<std::size_t>(row) * window +
                                               static_cast<std::size_t>(distance);
                        if (__builtin_expect(++cells[at] == 0, 0)) wrapped[wraps++] = at;
                    } else {
                        ++beyond;
                    }
                });
            for (std::size_t i = 0; i < wraps; ++i) carry_add(tallies.carries, wrapped[i]);
            done += length;
        }
        tallies.beyond_window += beyond;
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
    const std::uint32_t row_width = static_cast<std::uint32_t>(window);
    const std::uintptr_t buffer_mask = buckets.capacity * sizeof(increment_note) - 1;
    increment_note** const cursor = buckets.cursor.data();
    scan_codes(counter, tallies.positions, tallies.beyond_window, codes, size,
               [&, cursor](std::uint32_t row, std::int64_t distance, bool counted) {
                   const std::uint32_t cell =
                       row * row_width + (static_cast<std::uint32_t>(distance) & distance_mask);
                   const std::uint32_t bucket = cell >> increment_region_shift;
                   increment_note* const at = cursor[bucket];
                   *at = static_cast<increment_note>(cell);
                   increment_note* const next = at + counted;
                   cursor[bucket] = next;
                   // A buffer is full when its cursor reaches the next multiple of its size.
                   if ((reinterpret_cast<std::uintptr_t>(next) & buffer_mask) == 0 && counted) {
                       increment_buckets_empty(buckets, cells, cell_count, bucket);
                   }
               });
}

void counter_replay(recurrence_counter& counter, const base_code* codes, std::size_t size) {
    (void)scan_key_strings(counter, codes, size,
                           [](std::uint32_t, std::int64_t, std::int64_t, std::int64_t) {});
}

void counter_finish(recurrence_counter& counter, recurrence_table& table) {
    if (counter.deferred) {
        increment_buckets_flush(counter.buckets, table.cells.data(), table.cells.size());
        carries_merge(table.carries, counter.buckets.carries);
        counter.buckets.carries.clear();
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
    if (table.sparse) {
        const std::uint32_t distance_mask = (std::uint32_t{1} << table.note_shift) - 1;
        for (std::size_t i = 0; i < table.note_count; ++i) ++totals[table.notes[i] & distance_mask];
        return;
    }
    std::uint64_t* const sums = totals.data();
    for (std::int32_t row = 0; row < table.key_count; ++row) {
        add_row(sums, table.cells.data() + static_cast<std::size_t>(row) * window, window);
    }
    for (const cell_carry& carry : table.carries) {
        sums[carry.cell % window] += carry.wraps << table_cell_bits;
    }
}

}  // namespace keydist
