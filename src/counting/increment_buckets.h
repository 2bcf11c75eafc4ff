// Counts for a large recurrence table, held back and applied a region at a time.
//
// At K = 6 the table holds 32 MB and nearly every count lands on a cache line that is not in any
// cache, so counting is bound by memory traffic. Instead of adding each count where it falls,
// the counter notes the cell in the bucket of its region (128 KB of the table) and applies a
// bucket when it is full: the region is then brought in once for thousands of counts. A note is
// the cell's offset in its region, 16 bits. The order of the additions changes, the sums do not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "counting/cell_carries.h"
#include "counting/last_occurrences.h"
#include "sequence/large_memory.h"

namespace keydist {

// Buffers of counts that a threaded run keeps in flight beyond one per bucket.
constexpr std::size_t counting_spare_buffers = 8;

// A region covers 2^16 cells, so that a note fits 16 bits.
constexpr std::uint32_t increment_region_shift = 16;

using increment_note = std::uint16_t;

// How counts are held back. The defaults suit real tables; tests and fuzz targets choose tiny
// buffers and no size threshold, so that small tables take the same path.
struct bucket_layout {
    std::size_t smallest_table_bytes = std::size_t{16} << 20;  // smaller tables: counted directly
    // Notes one buffer holds, a power of two, or 0 for the default: 32768 notes (64 KB, half a
    // region) bring in each of the 2048 cache lines of a region for about sixteen counts on
    // average; half as many cost 7% more time at 100 Mb K = 6, a quarter as many 10% more
    // again. Tables over 64 MB (K = 7 and 8) take 16384, so that their buffers (a quarter of
    // the table per counter) stay within bounds.
    std::uint32_t capacity = 0;
};

struct increment_buckets {
    std::uint32_t capacity = 0;  // notes one buffer holds (a power of two)
    // Every bucket's buffer, then the spare buffers; each buffer starts at a multiple of its
    // size, so a cursor that reaches the end of its buffer is a multiple of it.
    large_array<increment_note> storage;
    // per bucket: where its next note goes; moved at every base, so on lines of its own (see
    // last_occurrences.h)
    std::vector<increment_note*, cache_line_allocator<increment_note*>> cursor;
    std::vector<increment_note*> spare;  // buffers not in use, handed out by `hand_over`
    // When set, a full buffer goes to this hook instead of being applied at once; the hook has
    // it applied (now or on another thread) and returns an empty buffer of `capacity` notes.
    increment_note* (*hand_over)(void* context, std::uint32_t region, increment_note* notes,
                                 std::uint32_t count) = nullptr;
    // With `hand_over`: waits until every buffer handed over so far has been applied.
    void (*drain)(void* context) = nullptr;
    void* hand_over_context = nullptr;
    cell_carries carries;  // of the buffers applied here (not those handed over)
};

// Whether holding counts back pays for a table of `key_count` rows and `window` columns: only
// when it is far larger than the caches (layout.smallest_table_bytes).
bool increment_buckets_pay(std::uint64_t key_count, std::uint64_t window,
                           const bucket_layout& layout = {});

// Bytes the buckets of a table of `key_count` rows and `window` columns take (0 when the table
// is counted directly), with `spare_buffers` extra buffers.
std::uint64_t increment_buckets_bytes(std::uint64_t key_count, std::uint64_t window,
                                      std::size_t spare_buffers);

// Sets up empty buckets for a table of `key_count` rows and `window` columns, with
// `spare_buffers` extra buffers for a hand-over hook.
void increment_buckets_init(increment_buckets& buckets, std::uint64_t key_count,
                            std::uint64_t window, std::size_t spare_buffers = 0,
                            const bucket_layout& layout = {});

// Adds 1 to the cell of each of notes[0 .. count-1] in region `region` of `cells` (`cell_count`
// cells), noting in `carries` the cells that wrap.
void apply_increments(table_cell* cells, std::size_t cell_count, std::uint32_t region,
                      const increment_note* notes, std::size_t count, cell_carries& carries);

// Applies (or hands over) the full buffer of bucket `bucket`, whose cursor has just reached its
// end, to `cells` and starts it afresh.
void increment_buckets_empty(increment_buckets& buckets, table_cell* cells, std::size_t cell_count,
                             std::size_t bucket);

// Waits for every buffer handed over (see `drain`), then applies every count still held in the
// buckets to `cells` in the calling thread: afterwards the cells are complete, but for the
// carries, which stay in `buckets.carries`.
void increment_buckets_flush(increment_buckets& buckets, table_cell* cells, std::size_t cell_count);

// Hands every partly filled buffer to the hand-over hook, which must apply it before it
// returns; afterwards the buckets are empty.
void increment_buckets_hand_over_rest(increment_buckets& buckets);

}  // namespace keydist
