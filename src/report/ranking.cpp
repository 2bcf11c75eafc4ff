#include "report/ranking.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <thread>

namespace keydist {

namespace {

// Whether any of `values` exceeds its floor; written so that the compiler vectorises it.
template <std::size_t run>
bool any_above(const table_cell* __restrict values, const table_cell* __restrict floors) {
    unsigned any = 0;
    for (std::size_t j = 0; j < run; ++j) any |= values[j] > floors[j];
    return any != 0;
}

}  // namespace

namespace {

// rank_key_strings_by_distance over the rows first_row .. end_row-1 only, into
// by_distance[0 .. window-1], cleared first.
void rank_by_distance(const recurrence_table& table, key_index first_row, key_index end_row,
                      top_twelve* by_distance) {
    const std::size_t window = static_cast<std::size_t>(table.window);
    std::fill(by_distance, by_distance + window, top_twelve{});
    // floor[d]: the twelfth value so far at distance d; only a larger count can enter.
    std::vector<std::uint64_t> floor(window, 0);
    // The same, capped to the cells' width, for comparing with the cells of a row that holds
    // no carry.
    std::vector<table_cell> narrow_floor(window, 0);
    std::vector<std::uint64_t> counts(window);
    const auto offer = [&](std::uint64_t value, std::size_t d, key_index row) {
        top_twelve& top = by_distance[d];
        top_twelve_offer(top, value, row);
        floor[d] = top.entries[ranked_entries - 1].value;
        narrow_floor[d] = static_cast<table_cell>(
            std::min<std::uint64_t>(floor[d], std::numeric_limits<table_cell>::max()));
    };
    const key_index filling_rows = std::min<key_index>(first_row + ranked_entries, end_row);
    for (key_index row = first_row; row < filling_rows; ++row) {
        recurrence_row(table, row, counts.data());
        for (std::size_t d = 0; d < window; ++d) offer(counts[d], d, row);
    }
    // Nearly every cell is below its floor: test a run of cells at once (the compiler
    // vectorises it) and look closer only at a run that holds a candidate.
    constexpr std::size_t run = 32;
    for (key_index row = filling_rows; row < end_row; ++row) {
        if (recurrence_row_carries(table, row)) {
            recurrence_row(table, row, counts.data());
            for (std::size_t d = 0; d < window; ++d) {
                if (counts[d] > floor[d]) offer(counts[d], d, row);
            }
            continue;
        }
        const table_cell* const cells = table.cells.data() + static_cast<std::size_t>(row) * window;
        std::size_t d = 0;
        for (; d + run <= window; d += run) {
            if (!any_above<run>(cells + d, narrow_floor.data() + d)) continue;
            for (std::size_t j = d; j < d + run; ++j) {
                if (cells[j] > floor[j]) offer(cells[j], j, row);
            }
        }
        for (; d < window; ++d) {
            if (cells[d] > floor[d]) offer(cells[d], d, row);
        }
    }
}

}  // namespace

void rank_key_strings_by_distance(const recurrence_table& table,
                                  std::vector<top_twelve>& by_distance) {
    by_distance.resize(static_cast<std::size_t>(table.window));
    rank_by_distance(table, 0, table.key_count, by_distance.data());
}

void rank_distances_of_key_string(const recurrence_table& table, key_index row, top_twelve& top) {
    if (!recurrence_row_carries(table, row)) {
        const std::size_t base =
            static_cast<std::size_t>(row) * static_cast<std::size_t>(table.window);
        select_top_twelve(table.cells.data() + base, table.window, top);
        return;
    }
    std::vector<std::uint64_t> counts(static_cast<std::size_t>(table.window));
    recurrence_row(table, row, counts.data());
    select_top_twelve(counts.data(), table.window, top);
}

namespace {

// Completes a ranking that was offered only non-zero counts: the slots 0 .. slots-1 not among
// its entries count 0 and follow in ascending order, as a pass over every slot would take them.
void fill_with_zeros(top_twelve& top, std::int32_t slots) {
    const std::int32_t nonzero = top.filled;
    for (std::int32_t slot = 0; slot < slots && top.filled < ranked_entries; ++slot) {
        bool present = false;
        for (std::int32_t j = 0; j < nonzero; ++j) present |= top.entries[j].index == slot;
        if (!present) top_twelve_offer(top, 0, slot);
    }
}

// The notes of a sparse table grouped by row (a counting sort): the distances of row r are
// distances[row_end[r - 1] .. row_end[r] - 1] (from 0 for row 0). Distances take 16 bits
// wherever the window allows: half the memory to write and read.
template <typename Distance>
struct sparse_rows {
    std::vector<std::size_t> row_end;
    large_array<Distance> distances;
};

// Counts the notes[first .. end-1] of each row into row_count (cleared first).
void count_notes_by_row(const recurrence_table& table, std::size_t first, std::size_t end,
                        std::size_t* row_count) {
    std::fill(row_count, row_count + table.key_count, 0);
    const std::uint32_t* const notes = table.notes.data();
    for (std::size_t i = first; i < end; ++i) ++row_count[notes[i] >> table.note_shift];
}

// Writes the distances of notes[first .. end-1] to the slots row_next[row] onwards.
template <typename Distance>
void scatter_notes_by_row(const recurrence_table& table, std::size_t first, std::size_t end,
                          std::size_t* row_next, Distance* distances) {
    const std::uint32_t shift = table.note_shift;
    const std::uint32_t distance_mask = (std::uint32_t{1} << shift) - 1;
    const std::uint32_t* const notes = table.notes.data();
    for (std::size_t i = first; i < end; ++i) {
        distances[row_next[notes[i] >> shift]++] = static_cast<Distance>(notes[i] & distance_mask);
    }
}

// Groups the notes by row; with two threads each takes half of the notes, and within a row
// the first half's distances come first (the order within a row is never read).
template <typename Distance>
void group_notes_by_row(const recurrence_table& table, sparse_rows<Distance>& rows,
                        bool two_threads) {
    const std::size_t key_count = static_cast<std::size_t>(table.key_count);
    const std::size_t note_count = table.note_count;
    const std::size_t half = two_threads ? note_count / 2 : note_count;
    std::vector<std::size_t> first_next(key_count);
    std::vector<std::size_t> second_next(key_count);
    rows.distances = large_array<Distance>(note_count);
    std::thread helper;
    if (two_threads) {
        helper =
            std::thread(count_notes_by_row, std::cref(table), half, note_count, second_next.data());
    }
    count_notes_by_row(table, 0, half, first_next.data());
    if (helper.joinable()) helper.join();
    // first_next[row] and second_next[row] become where each half's distances of the row go.
    rows.row_end.resize(key_count);
    std::size_t at = 0;
    for (std::size_t row = 0; row < key_count; ++row) {
        const std::size_t first_count = first_next[row];
        const std::size_t second_count = two_threads ? second_next[row] : 0;
        first_next[row] = at;
        second_next[row] = at + first_count;
        at += first_count + second_count;
        rows.row_end[row] = at;
    }
    if (two_threads) {
        helper = std::thread(scatter_notes_by_row<Distance>, std::cref(table), half, note_count,
                             second_next.data(), rows.distances.data());
    }
    scatter_notes_by_row(table, 0, half, first_next.data(), rows.distances.data());
    if (helper.joinable()) helper.join();
}

// Both rankings of the rows first_row .. end_row-1 of a sparse table: each row counted in a
// small array, and only the non-zero cells offered, in ascending row and distance order. The
// zero counts of the rows' rankings are filled in; by_distance (over these rows only, cleared
// first) holds the non-zero counts alone.
template <typename Distance>
void rank_sparse_rows(const recurrence_table& table, const sparse_rows<Distance>& rows,
                      std::size_t first_row, std::size_t end_row, top_twelve* by_distance,
                      top_twelve* by_key_string) {
    const std::size_t window = static_cast<std::size_t>(table.window);
    std::fill(by_distance, by_distance + window, top_twelve{});
    const Distance* const distances = rows.distances.data();
    std::vector<std::uint32_t> counts(window, 0);
    std::vector<std::uint64_t> seen((window + 63) / 64, 0);
    // floor[d]: the count a key-string must pass to enter the ranking of distance d (-1 while
    // it has fewer than twelve entries); a small array the cache keeps, where the rankings
    // themselves would be fetched at every non-zero cell.
    std::vector<std::int64_t> floor(window, -1);
    std::size_t begin = first_row == 0 ? 0 : rows.row_end[first_row - 1];
    for (std::size_t row = first_row; row < end_row; ++row) {
        const std::size_t end = rows.row_end[row];
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint32_t d = distances[i];
            ++counts[d];
            seen[d / 64] |= std::uint64_t{1} << (d % 64);
        }
        begin = end;
        top_twelve& top = by_key_string[row];
        top = top_twelve{};
        for (std::size_t word = 0; word < seen.size(); ++word) {
            for (std::uint64_t bits = seen[word]; bits != 0; bits &= bits - 1) {
                const std::size_t d = word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
                const std::uint32_t value = counts[d];
                counts[d] = 0;
                top_twelve_offer(top, value, static_cast<std::int32_t>(d));
                if (static_cast<std::int64_t>(value) > floor[d]) {
                    top_twelve& column = by_distance[d];
                    top_twelve_offer(column, value, static_cast<key_index>(row));
                    if (column.filled == ranked_entries) {
                        floor[d] =
                            static_cast<std::int64_t>(column.entries[ranked_entries - 1].value);
                    }
                }
            }
            seen[word] = 0;
        }
        fill_with_zeros(top, table.window);
    }
}

}  // namespace

namespace {

// The ranking of two sets of candidates, each ranked on its own, where every slot of `low` is
// below every slot of `high`: the twelve first by count, ties by lower slot.
top_twelve merge_rankings(const top_twelve& low, const top_twelve& high) {
    top_twelve merged;
    std::int32_t a = 0;
    std::int32_t b = 0;
    while (merged.filled < ranked_entries && (a < low.filled || b < high.filled)) {
        const bool take_low =
            b == high.filled || (a < low.filled && low.entries[a].value >= high.entries[b].value);
        merged.entries[merged.filled++] = take_low ? low.entries[a++] : high.entries[b++];
    }
    return merged;
}

// Both rankings of a sparse table, its rows split between two threads when there are
// enough notes to pay for one; the rankings by distance of the two halves are then merged and
// completed with the zero counts.
template <typename Distance>
void rank_sparse_table_as(const recurrence_table& table, report_rankings& rankings, int threads) {
    const std::size_t key_count = static_cast<std::size_t>(table.key_count);
    const std::size_t window = static_cast<std::size_t>(table.window);
    constexpr std::size_t smallest_split_notes = std::size_t{1} << 18;
    const bool split = threads >= 2 && table.note_count >= smallest_split_notes && key_count >= 2;
    sparse_rows<Distance> rows;
    group_notes_by_row(table, rows, split);
    if (!split) {
        rank_sparse_rows(table, rows, 0, key_count, rankings.by_distance.data(),
                         rankings.by_key_string.data());
    } else {
        // Split where half of the notes lie, so that both threads have as much to do.
        const auto middle =
            std::lower_bound(rows.row_end.begin(), rows.row_end.end() - 1, table.note_count / 2);
        const std::size_t half =
            std::max<std::size_t>(1, static_cast<std::size_t>(middle - rows.row_end.begin()));
        large_array<top_twelve> upper(window);
        std::thread helper(rank_sparse_rows<Distance>, std::cref(table), std::cref(rows), half,
                           key_count, upper.data(), rankings.by_key_string.data());
        rank_sparse_rows(table, rows, 0, half, rankings.by_distance.data(),
                         rankings.by_key_string.data());
        helper.join();
        for (std::size_t d = 0; d < window; ++d) {
            rankings.by_distance[d] = merge_rankings(rankings.by_distance[d], upper[d]);
        }
    }
    for (top_twelve& top : rankings.by_distance) fill_with_zeros(top, table.key_count);
}

void rank_sparse_table(const recurrence_table& table, report_rankings& rankings, int threads) {
    if (table.window <= 65536) {
        rank_sparse_table_as<std::uint16_t>(table, rankings, threads);
    } else {
        rank_sparse_table_as<std::uint32_t>(table, rankings, threads);
    }
}

// Both rankings of the rows first_row .. end_row-1 of a dense table; by_distance over these
// rows only.
void rank_rows(const recurrence_table& table, key_index first_row, key_index end_row,
               top_twelve* by_distance, top_twelve* by_key_string) {
    rank_by_distance(table, first_row, end_row, by_distance);
    for (key_index s = first_row; s < end_row; ++s) {
        rank_distances_of_key_string(table, s, by_key_string[static_cast<std::size_t>(s)]);
    }
}

}  // namespace

void rank_report_tables(const recurrence_table& table, report_rankings& rankings, int threads) {
    const std::size_t window = static_cast<std::size_t>(table.window);
    rankings.by_distance = large_array<top_twelve>(window);
    rankings.by_key_string = large_array<top_twelve>(static_cast<std::size_t>(table.key_count));
    if (table.sparse) {
        rank_sparse_table(table, rankings, threads);
        return;
    }
    // A large table is split by rows between two threads; the rankings by distance of the two
    // halves are then merged.
    constexpr std::size_t smallest_split_table = std::size_t{1} << 20;  // cells
    if (threads < 2 || table.cells.size() < smallest_split_table) {
        rank_rows(table, 0, table.key_count, rankings.by_distance.data(),
                  rankings.by_key_string.data());
        return;
    }
    const key_index half = table.key_count / 2;
    large_array<top_twelve> upper(window);
    std::thread helper(rank_rows, std::cref(table), half, table.key_count, upper.data(),
                       rankings.by_key_string.data());
    rank_rows(table, 0, half, rankings.by_distance.data(), rankings.by_key_string.data());
    helper.join();
    for (std::size_t d = 0; d < window; ++d) {
        rankings.by_distance[d] = merge_rankings(rankings.by_distance[d], upper[d]);
    }
}

}  // namespace keydist
