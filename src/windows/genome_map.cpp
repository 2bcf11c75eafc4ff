/*
 * Accumulates windowed distance counts into a column-by-bin grid per record and holds the finished
 * grids to a shared cell budget. One record is open at a time: its first window opens it, later
 * windows add to `current`, and genome_map_end_record moves it into `records`. Only then are its
 * cells charged to the budget, which may push out the shortest records, the new one included.
 * Dropped records stay as emptied placeholders until genome_map_finish erases them, so `records`,
 * `dropped` and `shortest` refer to each other by ordinal, not by index.
 */
#include "windows/genome_map.h"

#include <algorithm>
#include <cmath>

namespace keydist {

namespace {

// Sums neighbouring columns in pairs: twice the windows per column, half the columns.
void halve_columns(map_record& record, std::size_t bins) {
    const std::int32_t columns = (record.columns + 1) / 2;
    // Works in place because columns go in ascending order: column c is built from 2c and 2c + 1,
    // which no earlier step has overwritten. Five columns become three, the last taking old column
    // 4 alone.
    for (std::int32_t c = 0; c < columns; ++c) {
        const std::size_t a = static_cast<std::size_t>(2 * c);
        const std::size_t b = a + 1;
        const bool pair = b < static_cast<std::size_t>(record.columns);
        record.positions[static_cast<std::size_t>(c)] =
            record.positions[a] + (pair ? record.positions[b] : 0);
        for (std::size_t j = 0; j < bins; ++j) {
            record.counts[static_cast<std::size_t>(c) * bins + j] =
                record.counts[a * bins + j] + (pair ? record.counts[b * bins + j] : 0);
        }
    }
    record.columns = columns;
    record.positions.resize(static_cast<std::size_t>(columns));
    record.counts.resize(static_cast<std::size_t>(columns) * bins);
    record.windows_per_column *= 2;
}

std::uint64_t cells_of(const map_record& record, std::size_t bins) {
    return static_cast<std::uint64_t>(record.columns) * bins;
}

// Over the budget: the shortest records go first (the earliest of equal length). Records are
// kept in genome order by their ordinals, so a dropped one is only marked and emptied here.
void drop_over_budget(genome_map& map, std::size_t bins) {
    while (map.cells > map.cell_budget && !map.shortest.empty()) {
        const std::uint64_t ordinal = map.shortest.top().second;
        map.shortest.pop();
        // Records are in ordinal order: find this one among those still held.
        const auto found = std::lower_bound(
            map.records.begin(), map.records.end(), ordinal,
            [](const map_record& record, std::uint64_t wanted) { return record.ordinal < wanted; });
        // The search finds its record because only records flagged below are ever erased, and
        // their ordinals have left `shortest` by then. The cells come off first, while `columns`
        // still holds its value.
        map.cells -= cells_of(*found, bins);
        *found = map_record{};  // its memory goes at once
        // The reset set the ordinal to 0, which would break the order the binary search needs and
        // make genome_map_finish read another record's flag.
        found->ordinal = ordinal;
        map.dropped[static_cast<std::size_t>(ordinal)] = true;
        ++map.dropped_held;
        ++map.records_dropped;
    }
}

}  // namespace

void genome_map_start(genome_map& map, int key_length, std::int32_t max_distance,
                      std::int64_t length, std::int64_t step, std::int32_t bins) {
    map.key_length = key_length;
    map.max_distance = max_distance;
    map.window_length = length;
    map.step = step;
    map.bin_first.clear();
    map.bin_of.assign(static_cast<std::size_t>(max_distance) + 1, 0);
    const double ratio = std::pow(static_cast<double>(std::max(2, max_distance)), 1.0 / bins);
    double edge = 1;
    for (std::int32_t first = 1; first <= max_distance;) {
        map.bin_first.push_back(first);
        // Pulling the edge up to first + 1 makes growth continue from the distance actually
        // reached, so narrow bins do not leave it lagging. With max_distance 1000 and 3 bins the
        // ratio is 10 and the bins start at 1, 10, 100 and 1000: one more than asked.
        edge = std::max(edge * ratio, static_cast<double>(first + 1));
        const std::int32_t next = std::max(first + 1, static_cast<std::int32_t>(std::lround(edge)));
        for (std::int32_t d = first; d < next && d <= max_distance; ++d)
            map.bin_of[static_cast<std::size_t>(d)] =
                static_cast<std::int32_t>(map.bin_first.size() - 1);
        first = next;
    }
    map.records.clear();
    map.cells = 0;
    map.records_dropped = 0;
    map.open = false;
    map.shortest = {};
    map.dropped.clear();
    map.dropped_held = 0;
}

void genome_map_add_window(genome_map& map, const std::string& record,
                           const window_spectrum& window) {
    const std::size_t bins = map.bin_first.size();
    map_record& current = map.current;
    // The name is read only here, so genome_map_end_record must be called before another record's
    // windows arrive, or they would be summed into this one.
    if (!map.open) {
        current = map_record{};
        current.name = record;
        map.open = true;
    }
    const std::int64_t index = window.start / map.step;
    std::int64_t column = index / current.windows_per_column;
    // With 1024 columns of one window each, window 1024 falls in column 1024; one halving leaves
    // 512 columns of two windows, and it lands in column 512.
    while (column >= map.max_columns) {
        halve_columns(current, bins);
        column = index / current.windows_per_column;
    }
    if (column >= current.columns) {
        current.columns = static_cast<std::int32_t>(column + 1);
        current.positions.resize(static_cast<std::size_t>(current.columns), 0);
        current.counts.resize(static_cast<std::size_t>(current.columns) * bins, 0);
    }
    current.length = std::max(current.length, window.end);
    current.positions[static_cast<std::size_t>(column)] += window.positions;
    // Taken after the resize above, which may move the storage.
    std::uint64_t* const cells = current.counts.data() + static_cast<std::size_t>(column) * bins;
    const std::vector<std::uint64_t>& counts = *window.counts;
    // Distance 0 has no bin. `counts` may reach max_distance at most, the last entry of `bin_of`.
    for (std::size_t d = 1; d < counts.size(); ++d) cells[map.bin_of[d]] += counts[d];
}

void genome_map_keep_array(std::vector<tandem_array>& arrays, const tandem_array& array) {
    if (arrays.size() >= map_arrays_per_record) return;
    arrays.push_back(array);
    std::string& consensus = arrays.back().consensus;
    if (consensus.size() > map_consensus_kept) {
        consensus.resize(map_consensus_kept);
        consensus.shrink_to_fit();
    }
}

void genome_map_add_array(genome_map& map, const tandem_array& array) {
    if (map.open) genome_map_keep_array(map.current.arrays, array);
}

void genome_map_end_record(genome_map& map) {
    if (!map.open) return;
    map.open = false;
    const std::size_t bins = map.bin_first.size();
    map.cells += cells_of(map.current, bins);
    // `dropped` gains one entry per ended record and is not shrunk by genome_map_finish, so its
    // size is the next ordinal; the size of `records` would repeat numbers after an erase.
    map.current.ordinal = map.dropped.size();
    map.shortest.push({map.current.length, map.current.ordinal});
    map.dropped.push_back(false);
    map.records.push_back(std::move(map.current));
    map.current = map_record{};
    drop_over_budget(map, bins);
    // Erasing only once the placeholders are at least half of `records` (3 of 6, say) keeps each
    // pass proportional to the records it removes.
    if (map.dropped_held > 0 && map.dropped_held >= map.records.size() - map.dropped_held)
        genome_map_finish(map);
}

// Also called between records, so the flags are kept: later ordinals still index them. An open
// record is not added here; it must be ended first.
void genome_map_finish(genome_map& map) {
    if (map.dropped_held == 0) return;
    const std::vector<bool>& dropped = map.dropped;
    map.records.erase(std::remove_if(map.records.begin(), map.records.end(),
                                     [&](const map_record& record) {
                                         return dropped[static_cast<std::size_t>(record.ordinal)];
                                     }),
                      map.records.end());
    map.dropped_held = 0;
}

std::vector<double> genome_map_expected_share(const genome_map& map,
                                              const std::vector<double>& expected_totals,
                                              std::uint64_t positions) {
    std::vector<double> share(map.bin_first.size(), 0.0);
    if (positions == 0) return share;
    for (std::size_t b = 0; b < share.size(); ++b) {
        const std::size_t first = static_cast<std::size_t>(map.bin_first[b]);
        const std::size_t last = b + 1 < share.size()
                                     ? static_cast<std::size_t>(map.bin_first[b + 1]) - 1
                                     : static_cast<std::size_t>(map.max_distance);
        // Distances beyond the end of `expected_totals` count as zero. Totals adding up to 500
        // over a bin, with 1000 positions, give a share of 0.5.
        for (std::size_t d = first; d <= last && d < expected_totals.size(); ++d)
            share[b] += expected_totals[d];
        share[b] /= static_cast<double>(positions);
    }
    return share;
}

}  // namespace keydist
