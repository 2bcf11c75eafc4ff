/*
 * Counts, for each key-string occurrence, its distance to every earlier occurrence within reach,
 * by walking a linked chain of positions kept in a ring. all_pairs_start sizes the ring from the
 * table and must come before any feeding; the counter then carries its state from one block to the
 * next, so pairs may span blocks. count_genome_all_pairs drives this from a reader and puts a
 * break at record starts when asked to.
 */
#include "counting/all_pairs_counter.h"

#include <algorithm>

#include "counting/key_string_scan.h"

namespace keydist {

void all_pairs_start(all_pairs_counter& counter, const recurrence_table& table) {
    key_string_scan_start(counter, table.key_length, table.key_count, table.window - 1);
    counter.previous.assign(static_cast<std::size_t>(table.window), never_seen_position);
    counter.pairs = 0;
}

void all_pairs_break(all_pairs_counter& counter) {
    // Old positions stay in the ring and need no clearing: moving run_start up puts them below the
    // reach of later walks.
    counter.valid = 0;
    counter.run_start = counter.position;
}

double all_pairs_estimate(std::uint64_t bases, int key_length, std::int32_t max_distance) {
    // Doubles keep the product from overflowing; a million bases at K = 6 and D = 3999 give about
    // 976,000 pairs.
    return static_cast<double>(bases) * static_cast<double>(max_distance) /
           static_cast<double>(key_count_for(key_length));
}

namespace {

// Counts one piece of codes.
void count_piece(all_pairs_counter& counter, recurrence_table& table, const base_code* codes,
                 std::size_t size) {
    const std::int64_t max_distance = counter.max_distance;
    const std::int64_t window = max_distance + 1;
    const std::size_t row_width = static_cast<std::size_t>(table.window);
    std::int64_t* const previous = counter.previous.data();
    table_cell* const cells = table.cells.data();
    cell_carries& carries = table.carries;
    std::uint64_t beyond = 0;
    std::uint64_t within = 0;
    std::uint64_t pairs = 0;
    const std::uint64_t positions = scan_key_strings(
        counter, codes, size,
        [&](std::uint32_t rolling, std::int64_t start, std::int64_t last, std::int64_t run_start) {
            // A slot is reused after `window` positions: with D = 3999, start 4000 overwrites
            // position 0, which is just out of reach. The walk below therefore reads only slots
            // that still belong to the positions it visits.
            previous[start % window] = last;
            const std::int64_t reach = std::max(run_start, start - max_distance);
            if (last >= run_start && start - last > max_distance) ++beyond;
            // This adds at most one per position, however many pairs follow. For occurrences at
            // 10, 12 and 15 in one run, start 15 adds 1 here but counts two pairs, at distances 3
            // and 5.
            within += last >= reach;
            const std::size_t row = static_cast<std::size_t>(rolling) * row_width;
            for (std::int64_t earlier = last; earlier >= reach;
                 earlier = previous[earlier % window]) {
                const std::size_t at = row + static_cast<std::size_t>(start - earlier);
                // A cell that becomes 0 after an increment has wrapped, so the carry must be
                // recorded or a full cell's worth of counts would be lost.
                if (__builtin_expect(++cells[at] == 0, 0)) carry_add(carries, at);
                ++pairs;
            }
        });
    table.positions += positions;
    table.beyond_window += beyond;
    table.every_pair = true;
    table.within_window += within;
    counter.pairs += pairs;
}

}  // namespace

void count_all_pairs(all_pairs_counter& counter, recurrence_table& table, const base_code* codes,
                     std::size_t size) {
    count_piece(counter, table, codes, size);
}

bool count_genome_all_pairs(genome_reader& reader, recurrence_table& table,
                            const counting_options& options, std::uint64_t* pairs_progress,
                            std::string& error) {
    all_pairs_counter counter;
    all_pairs_start(counter, table);
    int status;
    while ((status = genome_reader_next(reader)) > 0) {
        const base_code* const codes = reader.codes.data();
        std::size_t done = 0;
        if (options.split_records) {
            // Starts are offsets into this block. With starts 0 and 500 in 800 codes, the pieces
            // fed are 0, 500 and 300 long, the last one after the loop.
            for (const std::size_t record_start : reader.record_starts) {
                count_all_pairs(counter, table, codes + done, record_start - done);
                all_pairs_break(counter);
                done = record_start;
            }
        }
        count_all_pairs(counter, table, codes + done, reader.codes.size() - done);
        if (pairs_progress != nullptr) *pairs_progress = counter.pairs;
        if (options.progress != nullptr) options.progress(options.progress_context, reader.stats);
    }
    if (status < 0) {
        error = reader.error;
        return false;
    }
    return true;
}

}  // namespace keydist
