// Fuzz target: the recurrence counter against the literal forward scan of the tests. Arbitrary
// code sequences (N included), key lengths 1 to 6, any window, counted along one of the paths a
// run takes:
//  - counts added where they fall, fed in blocks of arbitrary size;
//  - counts held back in buckets (the path of every K = 6 run), with tiny regions and buffers
//    so that small tables fill, hand over and flush buckets all the time, fed the same way;
//  - the whole driver of the programs (count_genome) over the codes written as FASTA text, with
//    a reader thread and a thread that applies the held-back counts;
//  - the FASTA text counted in two chunks on two threads (count_genome_in_chunks_at, the way of
//    a large seekable file), cut at a place the input chooses: the second chunk replays the
//    bases before it and the chunks' tallies are settled afterwards. Where a chunk cannot be
//    cut there (too few bases before it to replay) the text streams instead. How often the
//    chunks ran is printed when the fuzzer ends ("fuzz_counter: N of M inputs counted in two
//    chunks"), so a run shows that the path is reached.
//
// Half of the inputs start from cells just below 2^16, so that every path carries past 16 bits.
//
// Input: key length, two bytes of window, a byte that chooses the blocks (bits 0-1; for the
// chunks, bits 0-3 choose the cut) and the start of the cells (bits 4-7), a byte that chooses
// the path (bits 0-1), the text's line length (bits 2-4) and the buckets' layout (bits 5-7),
// then one base code per byte (the byte modulo 5).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "counting/chunked_counting.h"
#include "counting/genome_counting.h"
#include "counting/recurrence_counter.h"
#include "fuzz_check.h"
#include "sequence/genome_reader.h"
#include "support/reference.h"

namespace {

// The driver and the chunks each cost a reader and threads per input and take one choice in
// four; the driver's one-thread form adds nothing to what the counter paths cover.
enum class counting_path { direct, held_back, chunks, driver_threads };

std::uint64_t inputs_counted = 0;
std::uint64_t inputs_in_chunks = 0;

void report_chunks() {
    std::fprintf(stderr, "fuzz_counter: %llu of %llu inputs counted in two chunks\n",
                 static_cast<unsigned long long>(inputs_in_chunks),
                 static_cast<unsigned long long>(inputs_counted));
}

// Feeds `codes` to the counter in blocks chosen by `choice`.
void count_in_blocks(keydist::recurrence_counter& counter, keydist::recurrence_table& table,
                     const std::vector<keydist::base_code>& codes, std::uint8_t choice) {
    std::uint32_t state = choice | 0x100u;
    const std::size_t largest_block[4] = {1, 5, 100, codes.size() + 1};
    const std::size_t limit = largest_block[choice & 3];
    std::size_t done = 0;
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
        done += block;
    }
    keydist::counter_finish(counter, table);
}

// Counts `codes` through count_genome, read back from FASTA text of lines of `line_length`
// bases in a file held in memory; with `cut_share` (1 to 16) in two chunks cut at that many
// 17ths of the text.
void count_through_driver(keydist::recurrence_table& table,
                          const std::vector<keydist::base_code>& codes,
                          keydist::counting_options options, std::size_t line_length,
                          int cut_share) {
    static const int fd = ::memfd_create("fuzz_counter_genome", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    std::string text = ">fuzz\n";
    for (std::size_t i = 0; i < codes.size(); ++i) {
        text.push_back("ACGTN"[codes[i]]);
        if (i % line_length == line_length - 1) text.push_back('\n');
    }
    FUZZ_CHECK(::ftruncate(fd, 0) == 0);
    FUZZ_CHECK(::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
    FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);
    // A fresh reader for every input (its buffers are sized to the small file, not cleared).
    keydist::genome_reader reader;
    FUZZ_CHECK(keydist::genome_reader_attach(reader, fd, "fuzz"));
    std::string error;
    int chunked = 0;
    if (cut_share > 0) {
        const auto cut = static_cast<std::int64_t>(text.size()) * cut_share / 17;
        chunked = keydist::count_genome_in_chunks_at(reader, table, options, {cut}, error);
        FUZZ_CHECK(chunked >= 0);
        inputs_in_chunks += chunked > 0;
        options.threads = 1;  // what a chunk could not take streams in the calling thread
    }
    if (chunked == 0) FUZZ_CHECK(keydist::count_genome(reader, table, options, error));
    FUZZ_CHECK(keydist::genome_reader_close(reader));
    FUZZ_CHECK(reader.stats.bases == codes.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(report_chunks);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    ++inputs_counted;
    // Key lengths 1 to 6. The core also takes 7 and 8, which only widen the key mask, but their
    // 4^7 and 4^8 rows would make every such input a hundred times slower to check.
    const int key_length = 1 + data[0] % 6;
    // Keep the table near 65536 cells so that each run stays fast (whole tables are cleared and
    // compared every time).
    std::int64_t window_limit = (std::int64_t{1} << 16) / keydist::key_count_for(key_length);
    if (window_limit > keydist::default_max_distance + 1) {
        window_limit = keydist::default_max_distance + 1;
    }
    const std::int32_t max_distance =
        static_cast<std::int32_t>((data[1] | data[2] << 8) % window_limit);
    const auto path = static_cast<counting_path>(data[4] & 3);
    // Regions of 8 to 1024 cells and buffers of 1 to 128 counts: small tables then take every
    // turn that large ones take (buckets filling, handed over, applied by the counter itself
    // when the other thread lags).
    keydist::bucket_layout layout;
    layout.smallest_table_bytes = 0;
    layout.capacity = 1u << (data[4] >> 5);
    std::vector<keydist::base_code> codes;
    for (std::size_t i = 5; i < size; ++i) {
        codes.push_back(static_cast<keydist::base_code>(data[i] % 5));
    }

    // Kept from one input to the next, as a front end that counts several genomes would: this
    // also spares the fuzzer fresh pages for every input.
    static keydist::recurrence_table table;
    static keydist::recurrence_counter counter;
    keydist::recurrence_table_init(table, key_length, max_distance);
    const std::uint64_t start = (data[3] & 0x80) != 0 ? 65534 - (data[3] >> 4 & 3) : 0;
    std::fill(table.cells.begin(), table.cells.end(), static_cast<keydist::table_cell>(start));
    if (path == counting_path::direct || path == counting_path::held_back) {
        keydist::counter_start(counter, table);
        if (path != counting_path::direct) {
            FUZZ_CHECK(keydist::counter_defer_counts(counter, table, 0, layout));
        }
        count_in_blocks(counter, table, codes, data[3]);
    } else {
        keydist::counting_options options;
        options.threads = path == counting_path::chunks ? 2 : 2 + (data[3] & 1);
        options.buckets = layout;
        const std::size_t line_lengths[8] = {1, 3, 7, 16, 61, 61, 200, 1000};
        count_through_driver(table, codes, options, line_lengths[data[4] >> 2 & 7],
                             path == counting_path::chunks ? 1 + (data[3] & 15) : 0);
    }

    // The reference's table is kept from one input to the next, cleared, while its shape stays.
    static keydist::reference_counts expected;
    if (expected.key_length != key_length || expected.window != max_distance + 1) {
        expected = keydist::reference_counts_for(key_length, max_distance);
    } else {
        std::fill(expected.cells.begin(), expected.cells.end(), 0);
    }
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
    static std::vector<std::uint64_t> expected_cells;
    expected_cells.assign(expected.cells.begin(), expected.cells.end());
    for (std::uint64_t& cell : expected_cells) cell += start;
    FUZZ_CHECK(cells == expected_cells);
    static std::vector<std::uint64_t> totals;
    keydist::sum_distance_totals(table, totals);
    static std::vector<std::uint64_t> expected_totals;
    expected_totals.assign(expected.totals.begin(), expected.totals.end());
    for (std::uint64_t& total : expected_totals) {
        total += start * static_cast<std::uint64_t>(expected.key_count);
    }
    FUZZ_CHECK(totals == expected_totals);
    // The literal fates look arbitrarily far ahead (quadratic): checked on short inputs only.
    if (codes.size() <= 256) {
        const keydist::reference_fates fates =
            keydist::reference_fates_of(codes, key_length, max_distance);
        FUZZ_CHECK(table.positions == fates.positions);
        FUZZ_CHECK(table.beyond_window == fates.beyond_window);
    }
    return 0;
}
