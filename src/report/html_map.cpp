/*
 * Writes the genome map as a JSON member appended to an object already begun in the caller's
 * string. Scalars are written as plain numbers, while long arrays of counts go through one packer
 * that is emptied each time its text is appended. Each record carries its columns' positions and
 * counts, then its tandem arrays, both as packed numbers and as display text.
 */
#include "report/html_map.h"

#include <cstdio>

#include "report/html_data.h"

namespace keydist {

namespace {

// Ends with a comma, so another member must always follow.
void append_number(std::string& out, const char* name, std::uint64_t value) {
    out += "\"";
    out += name;
    out += "\":";
    out += std::to_string(value);
    out += ",";
}

// Adds no comma after itself, and leaves the packer empty for the next array. Base64 text needs no
// escaping inside the quotes.
void append_packed(std::string& out, const char* name, count_packer& packer) {
    out += "\"";
    out += name;
    out += "\":\"";
    count_packer_finish(packer, out);
    out += "\"";
}

}  // namespace

// Begins with a comma, so `out` must already hold an earlier member. `append_string` has to write
// the quotes itself, since none are added around its text. A null `expected_share` leaves that
// member out.
void append_genome_map(std::string& out, const genome_map& map,
                       void (*append_string)(std::string& out, const std::string& text),
                       const std::vector<double>* expected_share) {
    out += ",\"map\":{";
    if (expected_share != nullptr) {
        out += "\"expected_share\":[";
        for (std::size_t b = 0; b < expected_share->size(); ++b) {
            char text[32];
            std::snprintf(text, sizeof text, "%s%.6g", b == 0 ? "" : ",", (*expected_share)[b]);
            out += text;
        }
        out += "],";
    }
    append_number(out, "window", static_cast<std::uint64_t>(map.window_length));
    append_number(out, "step", static_cast<std::uint64_t>(map.step));
    append_number(out, "bin_count", map.bin_first.size());
    append_number(out, "consensus_shown", map_consensus_kept);
    append_number(out, "dropped", map.records_dropped);
    count_packer packer;
    for (const std::int32_t first : map.bin_first)
        count_packer_add(packer, static_cast<std::uint64_t>(first));
    append_packed(out, "bins", packer);
    out += ",\"records\":[";
    for (std::size_t r = 0; r < map.records.size(); ++r) {
        const map_record& record = map.records[r];
        out += r == 0 ? "{" : ",{";
        out += "\"name\":";
        append_string(out, record.name);
        out += ",";
        append_number(out, "length", static_cast<std::uint64_t>(record.length));
        // Bases covered by one column: 4 windows per column at a step of 500 make 2000.
        append_number(out, "column_bases",
                      static_cast<std::uint64_t>(record.windows_per_column * map.step));
        append_number(out, "columns", static_cast<std::uint64_t>(record.columns));
        append_number(out, "array_count", record.arrays.size());
        for (const std::uint64_t positions : record.positions) count_packer_add(packer, positions);
        append_packed(out, "positions", packer);
        out += ",";
        for (const std::uint64_t count : record.counts) count_packer_add(packer, count);
        append_packed(out, "counts", packer);
        out += ",";
        // Three numbers per array in a fixed order, so a reader must take them in threes: start,
        // end, period.
        for (const tandem_array& array : record.arrays) {
            count_packer_add(packer, static_cast<std::uint64_t>(array.start));
            count_packer_add(packer, static_cast<std::uint64_t>(array.end));
            count_packer_add(packer, static_cast<std::uint64_t>(array.period));
        }
        append_packed(out, "arrays", packer);
        // Each array's copies and identity as the arrays table writes them, and its consensus
        // (its first map_consensus_kept bases; the arrays table has it whole).
        out += ",\"array_details\":[";
        // Follows the order of the packed triples, so entry `a` describes the same array in both.
        // An array from 100 to 350 with period 100 has 250 / 100 = "2.5" copies; the cast keeps
        // the fraction.
        for (std::size_t a = 0; a < record.arrays.size(); ++a) {
            const tandem_array& array = record.arrays[a];
            char measures[64];
            std::snprintf(measures, sizeof measures, "%s[\"%.1f\",\"%.1f\",", a == 0 ? "" : ",",
                          static_cast<double>(array.end - array.start) / array.period,
                          array.identity);
            out += measures;
            append_string(out, array.consensus);
            out += "]";
        }
        // Closes the details list and the record.
        out += "]}";
    }
    out += "]}";
}

}  // namespace keydist
