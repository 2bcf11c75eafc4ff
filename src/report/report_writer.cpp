/*
 * Lays out the title block and the three tables as text from figures already computed: it counts
 * and ranks nothing, and of the table itself reads only the key length and the number of
 * key-strings. Rows begin with their newline instead of ending in one, so a separator or row can
 * follow straight on the one before. Write failures are not looked at here; they stay in the sink
 * until it is flushed or closed.
 */
#include "report/report_writer.h"

#include <cstring>

#include "sequence/base_codes.h"

namespace keydist {

namespace {

void put(report_sink& sink, const char* literal) {
    report_sink_write(sink, literal, std::strlen(literal));
}

// `key_length` must not exceed max_key_length, the room in `letters`. The letters are written by
// count, so they need no terminating null.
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

// Shared by Tables 2 and 3; the head of Table 1 is part of the title block, under a longer rule.
void write_table_block_head(report_sink& sink, const char* column_heads, const char* separator) {
    put(sink, rule_75);
    put(sink, "\n\nTable of Results:");
    put(sink, "\n-----------------");
    put(sink, column_heads);
    put(sink, separator);
}

}  // namespace

void write_report(report_sink& sink, const std::string& genome, const recurrence_table& table,
                  const std::vector<std::uint64_t>& totals, const report_rankings& rankings) {
    const int key_length = table.key_length;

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

    // Table 1: row m holds distances m, m + 400, ..., m + 3600.
    for (std::int32_t m = 0; m < table_1_rows; ++m) {
        put(sink, "\n");
        for (std::int32_t t = 0; t < table_1_columns; ++t) {
            // Neighbouring cells are 400 distances apart: row 3 holds 3, 403, 803 and so on to
            // 3603, and the last row ends at 399 + 3600 = 3999, the highest entry read from
            // `totals`.
            const std::int32_t d = table_1_rows * t + m;
            // A cell takes 8 + 1 + 4 + 1 = 14 characters; a count of more than 8 digits widens it
            // and shifts the rest of its row.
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
    write_table_block_head(sink, "\n\nDistances    Frequencies(Key-strings) ...",
                           separator_table_2);
    for (std::int32_t d = 0; d < report_window; ++d) {
        put(sink, "\n");
        report_sink_number(sink, static_cast<std::uint64_t>(d), 4);
        const top_twelve& top = rankings.by_distance[static_cast<std::size_t>(d)];
        // Just the filled entries are printed, so a distance with fewer than twelve ranked
        // key-strings gets a shorter line, and one with none shows its number alone.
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
    write_table_block_head(sink, "\n\nKey-strings    Frequencies(Distances) ...",
                           separator_table_3);
    // Rows follow the key index, so by_key_string must hold an entry for each index below
    // key_count, even one with nothing filled.
    for (key_index s = 0; s < table.key_count; ++s) {
        put(sink, "\n");
        put_key_string(sink, s, key_length);
        const top_twelve& top = rankings.by_key_string[static_cast<std::size_t>(s)];
        for (std::int32_t r = 0; r < top.filled; ++r) {
            report_sink_number(sink, top.entries[r].value, 8);
            put(sink, "(");
            // Here an entry's index is a distance, while in Table 2 it is a key index. Both
            // rankings share the type top_twelve, so the compiler would not notice if they were
            // swapped.
            report_sink_number(sink, static_cast<std::uint64_t>(top.entries[r].index), 4);
            put(sink, ")");
        }
    }
    put(sink, separator_table_3);
    put(sink, "\n");
}

}  // namespace keydist
