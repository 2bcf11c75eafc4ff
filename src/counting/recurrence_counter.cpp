#include "counting/recurrence_counter.h"

#include <algorithm>
#include <limits>

namespace keydist {

namespace {
constexpr std::int64_t never_seen = std::numeric_limits<std::int64_t>::min() / 2;
constexpr std::uint64_t cell_limit = std::numeric_limits<std::uint32_t>::max();
}  // namespace

std::uint64_t recurrence_table_bytes(int key_length, std::int32_t max_distance) {
    const std::uint64_t window = static_cast<std::uint64_t>(max_distance) + 1;
    return static_cast<std::uint64_t>(key_count_for(key_length)) * window * sizeof(std::uint32_t) +
           window * sizeof(std::uint64_t);
}

void recurrence_table_init(recurrence_table& table, int key_length, std::int32_t max_distance) {
    table.key_length = key_length;
    table.key_count = static_cast<std::int32_t>(key_count_for(key_length));
    table.window = max_distance + 1;
    table.cells.assign(static_cast<std::size_t>(table.key_count) *
                           static_cast<std::size_t>(table.window),
                       0);
    table.folded.clear();
    table.folded.shrink_to_fit();
    table.counted_since_fold = 0;
}

void recurrence_table_fold(recurrence_table& table) {
    if (table.folded.empty()) table.folded.assign(table.cells.size(), 0);
    for (std::size_t i = 0; i < table.cells.size(); ++i) {
        table.folded[i] += table.cells[i];
        table.cells[i] = 0;
    }
    table.counted_since_fold = 0;
}

void counter_start(recurrence_counter& counter, const recurrence_table& table) {
    counter.key_length = table.key_length;
    counter.max_distance = table.window - 1;
    counter.key_mask = static_cast<std::uint32_t>(table.key_count - 1);
    counter.rolling = 0;
    counter.valid = 0;
    counter.position = 0;
    counter.run_start = 0;
    counter.last_seen.assign(static_cast<std::size_t>(table.key_count), never_seen);
}

void counter_break(recurrence_counter& counter) {
    counter.valid = 0;
    counter.run_start = counter.position;
}

void count_recurrences(recurrence_counter& counter, recurrence_table& table,
                       const base_code* codes, std::size_t size) {
    // Each position adds at most one count, so a cell can only wrap after 2^32 positions.
    if (table.counted_since_fold + size > cell_limit) recurrence_table_fold(table);
    table.counted_since_fold += size;

    const std::int32_t key_length = counter.key_length;
    const std::int64_t max_distance = counter.max_distance;
    const std::uint32_t key_mask = counter.key_mask;
    const std::size_t window = static_cast<std::size_t>(table.window);
    std::uint32_t* const cells = table.cells.data();
    std::int64_t* const last_seen = counter.last_seen.data();
    std::uint32_t rolling = counter.rolling;
    std::int32_t valid = counter.valid;
    std::int64_t run_start = counter.run_start;
    // start of the key-string that ends at codes[i]
    std::int64_t start = counter.position - key_length + 1;

    for (std::size_t i = 0; i < size; ++i, ++start) {
        const base_code code = codes[i];
        if (code > code_t) {
            valid = 0;
            run_start = start + key_length;
            continue;
        }
        rolling = ((rolling << 2) | code) & key_mask;
        if (valid < key_length) {
            if (++valid < key_length) continue;
        }
        const std::int64_t previous = last_seen[rolling];
        last_seen[rolling] = start;
        const std::int64_t distance = start - previous;
        if (previous >= run_start && distance <= max_distance) {
            ++cells[static_cast<std::size_t>(rolling) * window +
                    static_cast<std::size_t>(distance)];
        }
    }
    counter.rolling = rolling;
    counter.valid = valid;
    counter.run_start = run_start;
    counter.position += static_cast<std::int64_t>(size);
}

void sum_distance_totals(const recurrence_table& table, std::vector<std::uint64_t>& totals) {
    const std::size_t window = static_cast<std::size_t>(table.window);
    totals.assign(window, 0);
    for (std::int32_t row = 0; row < table.key_count; ++row) {
        const std::size_t base = static_cast<std::size_t>(row) * window;
        for (std::size_t d = 0; d < window; ++d) totals[d] += table.cells[base + d];
        if (!table.folded.empty()) {
            for (std::size_t d = 0; d < window; ++d) totals[d] += table.folded[base + d];
        }
    }
}

}  // namespace keydist
