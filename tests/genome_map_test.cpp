// The genome map's bounded summary: every window lands in one column and one bin per distance,
// nothing is lost when columns are summed in pairs, and records beyond the budget are left out,
// shortest first.
#include "windows/genome_map.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/map_budget_reference.h"

namespace keydist {
namespace {

// Feeds randomly filled windows into a genome map and checks the summary it leaves against totals
// kept on the side. The feeding helper plays the caller's part: it adds a record's windows in
// order, ends the record, and finishes the map after the last one, while noting what went in. One
// test compares those totals with the columns and bins of records that all stay. The other two set
// a cell budget and check which records survive, first on six records worked out by hand, then on
// thousands against a separate reference.
struct fed_record {
    std::string name;
    std::uint64_t positions = 0;
    std::vector<std::uint64_t> by_distance;  // summed over the record's windows
};

// Feeds `windows` windows of random spectra for every record, ending each.
std::vector<fed_record> feed(genome_map& map, const std::vector<std::int64_t>& windows,
                             std::mt19937& random) {
    std::vector<fed_record> fed;
    // Indexed by distance itself, so slot 0 exists but is never filled; the sums in by_distance
    // have the same shape.
    std::vector<std::uint64_t> counts(static_cast<std::size_t>(map.max_distance) + 1);
    for (std::size_t r = 0; r < windows.size(); ++r) {
        fed_record record{"rec" + std::to_string(r), 0, std::vector<std::uint64_t>(counts.size())};
        for (std::int64_t w = 0; w < windows[r]; ++w) {
            window_spectrum window;
            window.record = r;
            window.start = w * map.step;
            window.end = window.start + map.window_length;
            window.positions = random() % 1000;
            for (std::size_t d = 1; d < counts.size(); ++d) {
                // About two thirds of the distances get zero, so windows are sparse and differ
                // from one another.
                counts[d] = random() % 3 == 0 ? random() % 50 : 0;
                record.by_distance[d] += counts[d];
            }
            // The one buffer is refilled for every window, so this pointer describes the current
            // window only until the next round of the loop.
            window.counts = &counts;
            record.positions += window.positions;
            genome_map_add_window(map, record.name, window);
        }
        genome_map_end_record(map);
        fed.push_back(record);
    }
    genome_map_finish(map);
    return fed;
}

TEST(GenomeMap, ColumnsAndBinsKeepEveryCount) {
    std::mt19937 random(1);
    for (const std::int32_t max_distance : {1, 7, 300, 3999}) {
        genome_map map;
        genome_map_start(map, 4, max_distance, 1000, 500);
        map.max_columns = 16;
        ASSERT_EQ(map.bin_first.front(), 1);
        // Strictly rising first distances leave no bin empty or repeated, so the range checks
        // below pin each distance to exactly one bin.
        for (std::size_t b = 1; b < map.bin_first.size(); ++b)
            ASSERT_GT(map.bin_first[b], map.bin_first[b - 1]);
        for (std::int32_t d = 1; d <= max_distance; ++d) {
            const std::size_t bin =
                static_cast<std::size_t>(map.bin_of[static_cast<std::size_t>(d)]);
            ASSERT_GE(d, map.bin_first[bin]);
            // The last bin has no successor to bound it.
            if (bin + 1 < map.bin_first.size()) {
                ASSERT_LT(d, map.bin_first[bin + 1]);
            }
        }
        // Sizes around the limit of 16 columns: 16 windows fit one to a column, 17 need two to a
        // column and give 9 columns, 100 need 8 and give 13, 1000 need 64 and fill all 16.
        const std::vector<std::int64_t> windows = {1, 16, 17, 100, 1000};
        const std::vector<fed_record> fed = feed(map, windows, random);
        // The loop pairs map and fed records by index, which holds only if none was dropped.
        ASSERT_EQ(map.records.size(), fed.size());
        for (std::size_t r = 0; r < fed.size(); ++r) {
            const map_record& record = map.records[r];
            SCOPED_TRACE(record.name + ", D = " + std::to_string(max_distance));
            EXPECT_EQ(record.name, fed[r].name);
            EXPECT_LE(record.columns, map.max_columns);
            // As few windows to a column as fit: a power of two.
            EXPECT_EQ(record.columns,
                      (windows[r] + record.windows_per_column - 1) / record.windows_per_column);
            // Half as many windows to a column must not fit. For 17 windows at 2 to a column, the
            // last window would land in column 16 / 1 = 16, one past the last allowed index.
            EXPECT_TRUE(record.windows_per_column == 1 ||
                        (windows[r] - 1) / (record.windows_per_column / 2) >= map.max_columns);
            std::uint64_t positions = 0;
            for (const std::uint64_t p : record.positions) positions += p;
            EXPECT_EQ(positions, fed[r].positions);
            // The expected side folds the per-distance totals through bin_of, so a count put in
            // the wrong bin shows even when the grand total is right.
            std::vector<std::uint64_t> by_bin(map.bin_first.size(), 0);
            for (std::size_t d = 1; d < fed[r].by_distance.size(); ++d)
                by_bin[static_cast<std::size_t>(map.bin_of[d])] += fed[r].by_distance[d];
            std::vector<std::uint64_t> summed(map.bin_first.size(), 0);
            // Counts lie column after column, one cell per bin, so bin b of column c is at c *
            // bins + b.
            for (std::int32_t c = 0; c < record.columns; ++c) {
                for (std::size_t b = 0; b < summed.size(); ++b)
                    summed[b] += record.counts[static_cast<std::size_t>(c) * summed.size() + b];
            }
            EXPECT_EQ(summed, by_bin);
        }
    }
}

TEST(GenomeMap, RecordsBeyondTheBudgetAreLeftOutShortestFirst) {
    std::mt19937 random(2);
    genome_map map;
    genome_map_start(map, 4, 50, 100, 100);
    map.max_columns = 8;
    // The bin count is known only once the map has been started, so the budget is set after that.
    map.cell_budget = 3 * 8 * map.bin_first.size();  // three full records
    feed(map, {8, 2, 8, 1, 8, 8}, random);
    std::vector<std::string> kept;
    for (const map_record& record : map.records) kept.push_back(record.name);
    // In columns the records take 8, 2, 8, 1, 8 and 8, against room for 24. The fifth brings the
    // sum to 27, so rec3 and then rec1 go; the sixth brings it to 32, and rec0 goes as the
    // earliest of the equally long ones.
    EXPECT_EQ(kept, (std::vector<std::string>{"rec2", "rec4", "rec5"}));
    EXPECT_EQ(map.records_dropped, 3u);
    EXPECT_LE(map.cells, map.cell_budget);
}

// Many records against the literal rule (after every record, drop the shortest, the earliest
// of equal length, while over the budget): the same records are kept, in genome order, with
// their contents, whether the map is read at the end or after any record.
TEST(GenomeMap, BudgetKeepsWhatTheLiteralRuleKeeps) {
    std::mt19937 random(3);
    // With 1 every record ties, so only age decides; 3 mixes ties with differing lengths; 40 also
    // brings records whose windows must share columns.
    for (const int lengths : {1, 3, 40}) {
        genome_map map;
        genome_map_start(map, 4, 20, 100, 100);
        map.max_columns = 8;
        const std::uint64_t bins = map.bin_first.size();
        map.cell_budget = 50 * bins;
        std::vector<std::int64_t> windows;
        for (int r = 0; r < 3000; ++r)
            windows.push_back(1 +
                              static_cast<std::int64_t>(random() % static_cast<unsigned>(lengths)));
        std::vector<map_budget_record> literal;
        for (const std::int64_t w : windows) {
            std::int64_t per_column = 1;  // the fewest windows to a column that fit
            while ((w - 1) / per_column >= map.max_columns) per_column *= 2;
            const std::int64_t columns = (w + per_column - 1) / per_column;
            // Step and window length are both 100, so w windows end at base w * 100, the length by
            // which records are ranked.
            literal.push_back({w * 100, static_cast<std::uint64_t>(columns) * bins});
        }
        const map_budget_result expected = literal_map_budget(literal, map.cell_budget);
        const std::vector<fed_record> fed = feed(map, windows, random);
        SCOPED_TRACE("lengths up to " + std::to_string(lengths));
        std::vector<std::string> kept;
        for (const map_record& record : map.records) kept.push_back(record.name);
        std::vector<std::string> expected_names;
        for (const std::size_t r : expected.kept) expected_names.push_back(fed[r].name);
        EXPECT_EQ(kept, expected_names);
        EXPECT_EQ(map.records_dropped, expected.dropped);
        EXPECT_EQ(map.cells, expected.cells);
        for (const map_record& record : map.records) {
            std::uint64_t positions = 0;
            for (const std::uint64_t p : record.positions) positions += p;
            // Dropped records shift the indices, so the number in the name leads back to what was
            // fed.
            const std::size_t r = static_cast<std::size_t>(std::stoul(record.name.substr(3)));
            EXPECT_EQ(positions, fed[r].positions) << record.name;
        }
    }
}

}  // namespace
}  // namespace keydist
