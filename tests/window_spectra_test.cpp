// Window spectra along records against the literal reference (support/window_reference.cpp) on
// many generated records fed in blocks of all sizes, and summed over the windows of a record
// against the counter's own spectrum of that record.
#include "windows/window_spectra.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "support/window_reference.h"

namespace keydist {
namespace {

using record_codes = std::vector<std::vector<std::uint8_t>>;

// Records of random bases with runs of N, stretches copied from a little earlier (recurrences at
// many distances) and short tandem repeats; some records empty or shorter than a key-string.
record_codes generated_records(std::mt19937& random, int count, std::size_t longest) {
    record_codes records;
    for (int r = 0; r < count; ++r) {
        const std::size_t size = random() % 7 == 0 ? random() % 4 : random() % longest;
        std::vector<std::uint8_t> codes;
        while (codes.size() < size) {
            const auto choice = random() % 12;
            if (choice == 0) {
                codes.insert(codes.end(), 1 + random() % 6, 4);
            } else if (choice == 1 && codes.size() > 60) {
                const std::size_t from = codes.size() - 1 - random() % 60;
                for (std::size_t i = 0, n = 5 + random() % 40; i < n; ++i)
                    codes.push_back(codes[from + i % (codes.size() - from)]);
            } else if (choice == 2) {
                const std::size_t unit = 1 + random() % 9;
                for (std::size_t i = 0, n = unit * (2 + random() % 8); i < n; ++i)
                    codes.push_back(i < unit ? static_cast<std::uint8_t>(random() % 4)
                                             : codes[codes.size() - unit]);
            } else {
                codes.push_back(static_cast<std::uint8_t>(random() % 4));
            }
        }
        codes.resize(size);
        records.push_back(codes);
    }
    return records;
}

struct scanned {
    std::vector<reference_window> windows;
    std::uint64_t ordering_faults = 0;
};

// Runs the scanner over `records`, each fed in random pieces, collecting the windows.
scanned scan(const record_codes& records, int key_length, std::int32_t max_distance,
             std::int64_t length, std::int64_t step, std::mt19937& random) {
    scanned result;
    window_scanner scanner;
    window_scanner_start(scanner, key_length, max_distance, length, step);
    scanner.context = &result;
    scanner.window_done = [](void* context, const window_spectrum& window) {
        scanned& into = *static_cast<scanned*>(context);
        if (!into.windows.empty()) {
            const reference_window& last = into.windows.back();
            if (window.record < last.record ||
                (window.record == last.record && window.start <= last.start))
                ++into.ordering_faults;
        }
        reference_window copy;
        copy.record = window.record;
        copy.start = window.start;
        copy.end = window.end;
        copy.bases = window.bases;
        copy.positions = window.positions;
        copy.counts = *window.counts;
        std::uint64_t sum = 0;
        for (const std::uint64_t count : copy.counts) sum += count;
        if (sum != window.recurrences) ++into.ordering_faults;
        into.windows.push_back(copy);
    };
    for (const std::vector<std::uint8_t>& codes : records) {
        std::size_t at = 0;
        while (at < codes.size()) {
            const std::size_t piece = std::min(codes.size() - at, 1 + random() % 700);
            window_scanner_feed(scanner, codes.data() + at, piece);
            at += piece;
        }
        window_scanner_end_record(scanner);
    }
    return result;
}

std::string describe(const reference_window& window) {
    return "record " + std::to_string(window.record) + " [" + std::to_string(window.start) + ", " +
           std::to_string(window.end) + ")";
}

TEST(WindowSpectra, MatchTheLiteralScan) {
    struct layout {
        int key_length;
        std::int32_t max_distance;
        std::int64_t length;
        std::int64_t step;
    };
    // Slices longer and shorter than the distances, windows of one slice and of several, and
    // windows shorter than a key-string.
    const layout layouts[] = {
        {3, 40, 100, 100},  {3, 40, 100, 50},     {2, 30, 20, 5},
        {4, 200, 150, 150}, {4, 200, 600, 200},   {5, 60, 7, 7},
        {1, 10, 33, 11},    {6, 300, 1000, 1000}, {3, 40, 2, 1},
    };
    std::mt19937 random(7);
    for (const layout& l : layouts) {
        for (int round = 0; round < 6; ++round) {
            const record_codes records = generated_records(random, 1 + round % 4, 3000);
            const std::vector<reference_window> expected =
                reference_windows(records, l.key_length, l.max_distance, l.length, l.step);
            const scanned got =
                scan(records, l.key_length, l.max_distance, l.length, l.step, random);
            SCOPED_TRACE("K " + std::to_string(l.key_length) + ", D " +
                         std::to_string(l.max_distance) + ", windows " + std::to_string(l.length) +
                         " every " + std::to_string(l.step) + ", round " + std::to_string(round));
            EXPECT_EQ(got.ordering_faults, 0u);
            ASSERT_EQ(got.windows.size(), expected.size());
            for (std::size_t w = 0; w < expected.size(); ++w) {
                const reference_window& a = got.windows[w];
                const reference_window& b = expected[w];
                ASSERT_EQ(describe(a), describe(b));
                EXPECT_EQ(a.bases, b.bases) << describe(b);
                EXPECT_EQ(a.positions, b.positions) << describe(b);
                ASSERT_EQ(a.counts, b.counts) << describe(b);
            }
        }
    }
}

// With step = length the windows of a record part its key-strings, so their spectra add up to
// the record's spectrum as the counter finds it with records apart.
TEST(WindowSpectra, AddUpToTheRecordSpectrum) {
    std::mt19937 random(11);
    for (const std::int64_t length : {1, 97, 1000, 4096, 50000}) {
        const record_codes records = generated_records(random, 3, 20000);
        const scanned got = scan(records, 4, 500, length, length, random);
        std::vector<std::vector<std::uint64_t>> sums(records.size(),
                                                     std::vector<std::uint64_t>(501, 0));
        for (const reference_window& window : got.windows) {
            for (std::size_t d = 0; d < window.counts.size(); ++d)
                sums[window.record][d] += window.counts[d];
        }
        for (std::size_t r = 0; r < records.size(); ++r) {
            recurrence_table table;
            recurrence_table_init(table, 4, 500);
            recurrence_counter counter;
            counter_start(counter, table);
            count_recurrences(counter, table, records[r].data(), records[r].size());
            counter_finish(counter, table);
            std::vector<std::uint64_t> totals;
            sum_distance_totals(table, totals);
            EXPECT_EQ(sums[r], totals) << "record " << r << ", windows of " << length;
        }
    }
}

}  // namespace
}  // namespace keydist
