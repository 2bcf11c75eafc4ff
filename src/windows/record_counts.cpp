/*
 * Lists the distinct key-strings of a record as its codes arrive, and uses that list to sum, add
 * and clear only the table rows the record touched. When the list passes its limit, a null list
 * makes the same functions work on the whole table. Cells are narrow and wrap, with the wraps kept
 * apart in `carries`, so each operation handles both. For each record the order is codes,
 * record_rows_of, the work on the table, then record_rows_next, which empties the list that the
 * returned pointer refers to.
 */
#include "windows/record_counts.h"

#include <algorithm>

namespace keydist {

void recurrence_table_add(recurrence_table& into, const recurrence_table& from) {
    add_cells(into.cells.data(), from.cells.data(), from.cells.size(), into.carries);
    carries_merge(into.carries, from.carries);
    into.positions += from.positions;
    into.beyond_window += from.beyond_window;
}

void recurrence_table_clear(recurrence_table& table) {
    std::fill(table.cells.begin(), table.cells.end(), 0);
    table.carries.clear();
    table.positions = 0;
    table.beyond_window = 0;
}

void record_rows_start(record_rows& rows, int key_length) {
    rows.key_length = key_length;
    rows.key_mask = static_cast<std::uint32_t>(key_count_for(key_length) - 1);
    // With 4096 keys up to 1024 rows are listed, and the 1025th switches the record to the whole
    // table.
    rows.limit = std::max<std::size_t>(1, key_count_for(key_length) / 4);
    rows.listed.assign(key_count_for(key_length), 0);
    // Emptied before record_rows_next, which would otherwise use keys of an earlier, perhaps
    // longer, key length as indexes into the resized `listed`.
    rows.rows.clear();
    rows.rows.reserve(rows.limit);
    record_rows_next(rows);
}

void record_rows_codes(record_rows& rows, const base_code* codes, std::size_t size) {
    // The rolling state may go stale from here on, because record_rows_next resets it before it is
    // needed again.
    if (rows.whole) return;
    std::uint32_t rolling = rows.rolling;
    int valid = rows.valid;
    for (std::size_t i = 0; i < size; ++i) {
        const base_code code = codes[i];
        if (code > code_t) {
            // `rolling` needs no reset: no key is read until K further bases have pushed the old
            // ones out of the mask.
            valid = 0;
            continue;
        }
        rolling = (rolling << 2) | code;
        if (valid < rows.key_length) ++valid;
        if (valid < rows.key_length) continue;
        const key_index key = static_cast<key_index>(rolling & rows.key_mask);
        if (rows.listed[static_cast<std::size_t>(key)] != 0) continue;
        rows.listed[static_cast<std::size_t>(key)] = 1;
        rows.rows.push_back(key);
        if (rows.rows.size() > rows.limit) {
            rows.whole = true;
            break;
        }
    }
    // Kept between calls, so that a key-string spanning two pieces of codes is still listed.
    rows.rolling = rolling;
    rows.valid = valid;
}

const std::vector<key_index>* record_rows_of(record_rows& rows, const recurrence_table& table) {
    if (rows.whole || table.sparse || rows.key_length != table.key_length) return nullptr;
    // Sorted once per record, so ask for the rows only after the record's last codes: keys
    // appended later would not be put in order.
    if (!rows.sorted) {
        std::sort(rows.rows.begin(), rows.rows.end());
        rows.sorted = true;
    }
    return &rows.rows;
}

void record_rows_next(record_rows& rows) {
    // Unmarks only the keys listed, so a short record does not pay for a pass over every key.
    for (const key_index key : rows.rows) rows.listed[static_cast<std::size_t>(key)] = 0;
    if (rows.whole) std::fill(rows.listed.begin(), rows.listed.end(), 0);
    rows.rows.clear();
    rows.whole = false;
    rows.sorted = false;
    rows.rolling = 0;
    rows.valid = 0;
}

void sum_record_totals(const recurrence_table& table, const std::vector<key_index>* rows,
                       std::vector<std::uint64_t>& totals) {
    if (rows == nullptr) {
        sum_distance_totals(table, totals);
        return;
    }
    const std::size_t window = static_cast<std::size_t>(table.window);
    totals.assign(window, 0);
    for (const key_index key : *rows) {
        const table_cell* const cells = table.cells.data() + static_cast<std::size_t>(key) * window;
        for (std::size_t d = 0; d < window; ++d) totals[d] += cells[d];
    }
    for (const cell_carry& carry : table.carries) {
        // A cell's index is key * window + distance, so the remainder is its distance: with a
        // window of 101, cell 205 is key 2 at distance 3. Each wrap stands for 2^table_cell_bits
        // counts.
        totals[carry.cell % window] += carry.wraps << table_cell_bits;
    }
}

void recurrence_table_add_rows(recurrence_table& into, const recurrence_table& from,
                               const std::vector<key_index>* rows) {
    if (rows == nullptr) {
        recurrence_table_add(into, from);
        return;
    }
    const std::size_t window = static_cast<std::size_t>(from.window);
    for (const key_index key : *rows) {
        const std::size_t first = static_cast<std::size_t>(key) * window;
        for (std::size_t at = first; at < first + window; ++at) {
            // Summed in a wider type, so the overflow shows above the cell's bits. Two cells can
            // wrap once at most, hence a single carry; the wraps `from` already had are merged
            // after the loop.
            const unsigned sum = static_cast<unsigned>(into.cells[at]) + from.cells[at];
            into.cells[at] = static_cast<table_cell>(sum);
            if ((sum >> table_cell_bits) != 0) carry_add(into.carries, at);
        }
    }
    carries_merge(into.carries, from.carries);
    into.positions += from.positions;
    into.beyond_window += from.beyond_window;
}

void recurrence_table_clear_rows(recurrence_table& table, const std::vector<key_index>* rows) {
    if (rows == nullptr) {
        recurrence_table_clear(table);
        return;
    }
    const std::size_t window = static_cast<std::size_t>(table.window);
    for (const key_index key : *rows) {
        std::fill_n(table.cells.data() + static_cast<std::size_t>(key) * window, window, 0);
    }
    // Cleared whole rather than by row: the other rows are empty, so no carry belongs to them.
    table.carries.clear();
    table.positions = 0;
    table.beyond_window = 0;
}

}  // namespace keydist
