// Counts for a large recurrence table, held back and applied a region at a time.
//
// At K = 6 the table holds 64 MB and nearly every count lands on a cache line that is not in any
// cache, so counting is bound by memory traffic. Instead of adding each count where it falls,
// the counter notes the cell's number in the bucket of its region (a few hundred kilobytes of
// the table) and applies a bucket when it is full: the region is then brought in once for
// thousands of counts. The order of the additions changes, the sums do not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace keydist {

// Buffers of counts that a threaded run keeps in flight beyond one per bucket.
constexpr std::size_t counting_spare_buffers = 8;

// How counts are held back. The defaults suit real tables; tests and fuzz targets choose tiny
// regions and buffers and no size threshold, so that small tables take the same path.
struct bucket_layout {
    std::size_t smallest_table_bytes = std::size_t{32} << 20;  // smaller tables: counted directly
    std::uint32_t region_shift = 17;  // a bucket covers 2^region_shift cells
    std::uint32_t capacity = 32768;   // cell numbers one buffer holds, a power of two
};

struct increment_buckets {
    std::uint32_t region_shift = 0;  // a bucket covers 2^region_shift cells
    std::uint32_t capacity = 0;      // cell numbers one buffer holds
    // Every bucket's buffer, then the spare buffers; left uninitialised, so that the pages of
    // buffers a small genome never fills are never touched.
    std::unique_ptr<std::uint32_t[]> storage;
    std::vector<std::uint32_t*> current;  // per bucket: the buffer being filled
    std::vector<std::uint32_t> fill;      // per bucket: cell numbers in it
    std::vector<std::uint32_t*> spare;    // buffers not in use, handed out by `hand_over`
    // When set, a full buffer goes to this hook instead of being applied at once; the hook has
    // it applied (now or on another thread) and returns an empty buffer of `capacity` entries.
    std::uint32_t* (*hand_over)(void* context, std::uint32_t* entries,
                                std::uint32_t count) = nullptr;
    // With `hand_over`: waits until every buffer handed over so far has been applied.
    void (*drain)(void* context) = nullptr;
    void* hand_over_context = nullptr;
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

// Adds 1 to each of the cells numbered entries[0 .. count-1] of `cells` (`cell_count` cells),
// which lie in one region of 2^region_shift cells.
void apply_increments(std::uint32_t* cells, std::size_t cell_count, const std::uint32_t* entries,
                      std::size_t count, std::uint32_t region_shift);

// Applies (or hands over) the buffer of bucket `bucket` to `cells` and starts it afresh.
void increment_buckets_empty(increment_buckets& buckets, std::uint32_t* cells,
                             std::size_t cell_count, std::size_t bucket);

// Waits for every buffer handed over (see `drain`), then applies every count still held in the
// buckets to `cells` in the calling thread: afterwards the cells are complete.
void increment_buckets_flush(increment_buckets& buckets, std::uint32_t* cells,
                             std::size_t cell_count);

}  // namespace keydist
