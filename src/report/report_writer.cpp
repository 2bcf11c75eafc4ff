#include "report/report_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "sequence/base_codes.h"

namespace keydist {

namespace {

void put(report_sink& sink, const char* literal) {
    report_sink_write(sink, literal, std::strlen(literal));
}

void put_key_string(report_sink& sink, key_index index, int key_length) {
    char letters[max_key_length];
    key_string_letters(index, key_length, letters);
    report_sink_write(sink, letters, static_cast<std::size_t>(key_length));
}

const char* const separator_table_1 =
    "\n======================-------------------------------------------------------";
const char* const separator_table_2 =
    "\n=========----========================----------------------------------------";
const char* const separator_table_3 =
    "\n===========----======================----------------------------------------";
const char* const rule_75 =
    "\n===========================================================================";

void write_table_block_head(report_sink& sink, const char* column_heads, const char* separator) {
    put(sink, rule_75);
    put(sink, "\n\nTable of Results:");
    put(sink, "\n-----------------");
    put(sink, column_heads);
    put(sink, separator);
}

// Whether any of `values` exceeds its floor; written so that the compiler vectorises it.
template <std::size_t run>
bool any_above(const std::uint32_t* __restrict values, const std::uint32_t* __restrict floors) {
    unsigned any = 0;
    for (std::size_t j = 0; j < run; ++j) any |= values[j] > floors[j];
    return any != 0;
}

}  // namespace

void rank_key_strings_by_distance(const recurrence_table& table,
                                  std::vector<top_twelve>& by_distance) {
    const std::size_t window = static_cast<std::size_t>(table.window);
    by_distance.assign(window, top_twelve{});
    // floor[d]: the twelfth value so far at distance d; only a larger count can enter.
    std::vector<std::uint64_t> floor(window, 0);
    // The same, capped to 32 bits, for comparing with the 32-bit cells.
    std::vector<std::uint32_t> narrow_floor(window, 0);
    const bool folded = !table.folded.empty();
    const auto offer = [&](std::size_t base, std::size_t d, key_index row) {
        const std::uint64_t value = table.cells[base + d] + (folded ? table.folded[base + d] : 0);
        top_twelve& top = by_distance[d];
        top_twelve_offer(top, value, row);
        floor[d] = top.entries[ranked_entries - 1].value;
        narrow_floor[d] = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(floor[d], std::numeric_limits<std::uint32_t>::max()));
    };
    const key_index filling_rows = std::min<key_index>(ranked_entries, table.key_count);
    for (key_index row = 0; row < filling_rows; ++row) {
        const std::size_t base = static_cast<std::size_t>(row) * window;
        for (std::size_t d = 0; d < window; ++d) offer(base, d, row);
    }
    if (folded) {
        for (key_index row = filling_rows; row < table.key_count; ++row) {
            const std::size_t base = static_cast<std::size_t>(row) * window;
            for (std::size_t d = 0; d < window; ++d) {
                if (table.cells[base + d] + table.folded[base + d] > floor[d]) offer(base, d, row);
            }
        }
        return;
    }
    // Nearly every cell is below its floor: test a run of cells at once (the compiler
    // vectorises it) and look closer only at a run that holds a candidate.
    constexpr std::size_t run = 16;
    for (key_index row = filling_rows; row < table.key_count; ++row) {
        const std::size_t base = static_cast<std::size_t>(row) * window;
        const std::uint32_t* const cells = table.cells.data() + base;
        std::size_t d = 0;
        for (; d + run <= window; d += run) {
            if (!any_above<run>(cells + d, narrow_floor.data() + d)) continue;
            for (std::size_t j = d; j < d + run; ++j) {
                if (cells[j] > floor[j]) offer(base, j, row);
            }
        }
        for (; d < window; ++d) {
            if (cells[d] > floor[d]) offer(base, d, row);
        }
    }
}

void rank_distances_of_key_string(const recurrence_table& table, key_index row, top_twelve& top) {
    const std::size_t base = static_cast<std::size_t>(row) * static_cast<std::size_t>(table.window);
    if (table.folded.empty()) {
        select_top_twelve(table.cells.data() + base, table.window, top);
        return;
    }
    top = top_twelve{};
    for (std::int32_t d = 0; d < table.window; ++d) {
        top_twelve_offer(top, table.cells[base + static_cast<std::size_t>(d)] +
                                  table.folded[base + static_cast<std::size_t>(d)],
                         d);
    }
}

void write_report(report_sink& sink, const run_parameters& parameters,
                  const recurrence_table& table, const std::vector<std::uint64_t>& totals) {
    const int key_length = parameters.key_length;
    const std::string& genome = parameters.genome_file_name;

    // Title block.
    put(sink, "\nFrequencies of Distances of Key-strings with ");
    report_sink_number(sink, static_cast<std::uint64_t>(key_length));
    put(sink, " Bases in Genome File ");
    report_sink_write(sink, genome);
    put(sink,
        "\n===================================================================================="
        "\n\nTable of Results:"
        "\n-----------------"
        "\n\nFrequencies(Distances) ...");
    put(sink, separator_table_1);

    // Table 1: 400 rows of ten cells; row m holds distances m, m + 400, ..., m + 3600.
    for (std::int32_t m = 0; m < 400; ++m) {
        put(sink, "\n");
        for (std::int32_t t = 0; t < 10; ++t) {
            const std::int32_t d = 400 * t + m;
            report_sink_number(sink, totals[static_cast<std::size_t>(d)], 8);
            put(sink, "(");
            report_sink_number(sink, static_cast<std::uint64_t>(d), 4);
            put(sink, ")");
        }
    }
    put(sink, separator_table_1);
    put(sink, "\n\n\n");

    // Table 2: for each distance, the twelve most frequent key-strings.
    put(sink, "\n");
    report_sink_number(sink, static_cast<std::uint64_t>(key_length));
    put(sink, "-bases Key-strings with Maximal Frequencies for Series of Distances");
    put(sink, "\n(in Genome File -");
    report_sink_write(sink, genome);
    put(sink, "-)");
    write_table_block_head(sink, "\n\nDistances    Frequencies(Key-strings) ...", separator_table_2);
    std::vector<top_twelve> by_distance;
    rank_key_strings_by_distance(table, by_distance);
    for (std::int32_t d = 0; d < report_window; ++d) {
        put(sink, "\n");
        report_sink_number(sink, static_cast<std::uint64_t>(d), 4);
        const top_twelve& top = by_distance[static_cast<std::size_t>(d)];
        for (std::int32_t r = 0; r < top.filled; ++r) {
            report_sink_number(sink, top.entries[r].value, 8);
            put(sink, "(");
            put_key_string(sink, top.entries[r].index, key_length);
            put(sink, ")");
        }
    }
    put(sink, separator_table_2);
    put(sink, "\n\n\n");

    // Table 3: for each key-string, the twelve most frequent distances.
    put(sink, "\nDistances with Maximal Frequencies for Series of Key-strings with ");
    report_sink_number(sink, static_cast<std::uint64_t>(key_length));
    put(sink, " Bases");
    put(sink, "\n(in Genome File -");
    report_sink_write(sink, genome);
    put(sink, "-)");
    write_table_block_head(sink, "\n\nKey-strings    Frequencies(Distances) ...", separator_table_3);
    top_twelve top;
    for (key_index s = 0; s < table.key_count; ++s) {
        put(sink, "\n");
        put_key_string(sink, s, key_length);
        rank_distances_of_key_string(table, s, top);
        for (std::int32_t r = 0; r < top.filled; ++r) {
            report_sink_number(sink, top.entries[r].value, 8);
            put(sink, "(");
            report_sink_number(sink, static_cast<std::uint64_t>(top.entries[r].index), 4);
            put(sink, ")");
        }
    }
    put(sink, separator_table_3);
    put(sink, "\n");
}

}  // namespace keydist
