// Fuzz target: the recurrence counter against the literal forward scan of the tests. Arbitrary
// code sequences (N included), key lengths 1 to 6, any window, fed in blocks of
// arbitrary size, with the 32-bit cells folded at arbitrary block ends.
//
// Input: key length, two bytes of window, a byte that chooses the blocks, then one base code per
// byte (the byte modulo 5).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "counting/recurrence_counter.h"
#include "fuzz_check.h"
#include "support/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    // Key lengths 1 to 6. The core also takes 7 and 8, which only widen the key mask, but their
    // 4^7 and 4^8 rows would make every such input a hundred times slower to check.
    const int key_length = 1 + data[0] % 6;
    // Keep the table near 65536 cells so that each run stays fast (whole tables are cleared,
    // folded and compared every time).
    std::int64_t window_limit = (std::int64_t{1} << 16) / keydist::key_count_for(key_length);
    if (window_limit > keydist::default_max_distance + 1) {
        window_limit = keydist::default_max_distance + 1;
    }
    const std::int32_t max_distance =
        static_cast<std::int32_t>((data[1] | data[2] << 8) % window_limit);
    std::uint32_t state = data[3] | 0x100u;
    std::vector<keydist::base_code> codes;
    for (std::size_t i = 4; i < size; ++i) {
        codes.push_back(static_cast<keydist::base_code>(data[i] % 5));
    }

    // Kept from one input to the next, as a front end that counts several genomes would: this
    // also spares the fuzzer fresh pages for every input.
    static keydist::recurrence_table table;
    static keydist::recurrence_counter counter;
    keydist::recurrence_table_init(table, key_length, max_distance);
    keydist::counter_start(counter, table);
    const std::size_t largest_block[4] = {1, 5, 100, codes.size() + 1};
    const std::size_t limit = largest_block[data[3] & 3];
    std::size_t done = 0;
    int folds = 0;
    while (done < codes.size()) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        std::size_t block = state % (limit + 1);
        if (block > codes.size() - done) block = codes.size() - done;
        // Exact-size copy, so that a read past the block is caught.
        std::vector<keydist::base_code> piece(codes.begin() + static_cast<long>(done),
                                              codes.begin() + static_cast<long>(done + block));
        keydist::count_recurrences(counter, table, piece.data(), piece.size());
        // A fold costs a pass over the whole table: two per input are enough.
        if ((state >> 8) % 32 == 0 && folds < 2) {
            keydist::recurrence_table_fold(table);
            ++folds;
        }
        done += block;
    }

    keydist::reference_counts expected = keydist::reference_counts_for(key_length, max_distance);
    keydist::reference_scan(codes, expected);
    keydist::reference_sum_totals(expected);
    // Whole tables are compared at once: a comparison per cell would be traced by the fuzzer.
    static std::vector<std::uint64_t> cells;
    cells.clear();
    for (std::int32_t row = 0; row < expected.key_count; ++row) {
        for (std::int32_t distance = 0; distance < expected.window; ++distance) {
            cells.push_back(keydist::recurrence_cell(table, row, distance));
        }
    }
    FUZZ_CHECK(cells == std::vector<std::uint64_t>(expected.cells.begin(), expected.cells.end()));
    std::vector<std::uint64_t> totals;
    keydist::sum_distance_totals(table, totals);
    FUZZ_CHECK(totals ==
               std::vector<std::uint64_t>(expected.totals.begin(), expected.totals.end()));
    return 0;
}
