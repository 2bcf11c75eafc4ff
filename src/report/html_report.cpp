/*
 * Builds the HTML report in two steps: page_data gathers the run's results into one JSON object in
 * memory, then write_html_report walks the page template and replaces each marker with that object
 * or an embedded file. Large arrays of counts go through a count_packer and travel as packed
 * strings, while short or fractional data are plain JSON. The heatmap's rows, bin and column count
 * are chosen once in page_data and handed to baseline_data, so that observed and expected cells
 * line up. Each member after the first brings its own leading comma, which makes optional parts
 * easy to leave out.
 */
#include "report/html_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "report/html_assets.h"
#include "report/html_data.h"
#include "report/html_map.h"
#include "report/html_periods.h"
#include "report/ranking.h"

namespace keydist {

namespace {

// Distances the key-string profile of the finder covers for every key-string (1 to this, or the
// window's last).
constexpr std::int32_t profile_distances = 200;
// The heatmap shows every key-string up to this many; beyond, the busiest ones (those with the
// most recurrences in the window), so that each row stays a few pixels high.
constexpr std::int32_t heatmap_all_rows_up_to = 256;
// Must not exceed heatmap_all_rows_up_to, because heatmap_rows sorts and resizes to this many rows
// without checking that they exist. With the present values 256 key-strings are all shown, while
// 1024 are cut to 128.
constexpr std::int32_t heatmap_busiest_rows = 128;
// The heatmap covers the whole window; beyond this many distances, neighbours share a column.
constexpr std::int32_t heatmap_max_columns = 4000;

// The key-strings the heatmap shows, in alphabetical order.
std::vector<key_index> heatmap_rows(const std::vector<std::uint64_t>& row_totals) {
    // Row r of the table is key-string r, so the index itself serves as the alphabetical rank.
    const auto keys = static_cast<key_index>(row_totals.size());
    std::vector<key_index> rows(static_cast<std::size_t>(keys));
    for (key_index r = 0; r < keys; ++r) rows[static_cast<std::size_t>(r)] = r;
    if (keys <= heatmap_all_rows_up_to) return rows;
    // Busiest first, ties by alphabetical order; then the chosen ones alphabetically.
    std::partial_sort(rows.begin(), rows.begin() + heatmap_busiest_rows, rows.end(),
                      [&](key_index a, key_index b) {
                          const std::uint64_t ta = row_totals[static_cast<std::size_t>(a)];
                          const std::uint64_t tb = row_totals[static_cast<std::size_t>(b)];
                          // The tie rule gives a strict order over distinct rows, so equal totals
                          // at the cut always select the same key-strings and the report stays
                          // reproducible.
                          return ta != tb ? ta > tb : a < b;
                      });
    rows.resize(heatmap_busiest_rows);
    // partial_sort left the rows ordered by total; sorting the indices restores the row order of
    // the table.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A JSON string that is also safe inside a <script> element: no "</script", no "<!--".
void append_json_string(std::string& out, const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        // Plain char may be signed: a UTF-8 byte such as 0xc3 would then be negative, count as
        // less than 0x20 and index hex out of range. As unsigned it passes through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

// The leading comma requires an earlier member in the object. The name is written without
// escaping, so it has to be a plain literal; only the text is escaped.
void append_field(std::string& out, const char* name, const std::string& text) {
    out += ",\"";
    out += name;
    out += "\":";
    append_json_string(out, text);
}

void append_field(std::string& out, const char* name, std::uint64_t value) {
    out += ",\"";
    out += name;
    out += "\":";
    out += std::to_string(value);
}

// The packed text is put between the quotes unescaped, so it must hold no quote or backslash.
// page_data reuses one packer for totals and later by_distance, and so relies on
// count_packer_finish leaving it empty and ready for new counts.
void append_packed(std::string& out, const char* name, count_packer& packer) {
    out += ",\"";
    out += name;
    out += "\":\"";
    count_packer_finish(packer, out);
    out += '"';
}

// A JSON number with six significant digits; null when not finite.
void append_real(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Six significant digits need at most 13 characters, as in -1.23457e-308, so the conversion
    // cannot run out of room and its error code is not examined. to_chars also ignores the locale,
    // so the decimal point stays a point.
    char text[32];
    const std::to_chars_result end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    out.append(text, end.ptr);
}

void append_reals(std::string& out, const char* name, const std::vector<double>& values) {
    out += ",\"";
    out += name;
    out += "\":[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        append_real(out, values[i]);
    }
    out += ']';
}

// Expected counts travel as whole hundredths, packed like the counts.
std::uint64_t hundredths(double value) {
    // The comparison is false for NaN as well as for zero and negative values, so those give 0 and
    // never reach the cast. An expectation of 12.34 travels as 1234, and 0.004 rounds to 0.
    return value > 0 ? static_cast<std::uint64_t>(std::llround(value * 100)) : 0;
}

// The baseline's part of the page data: its name, the expected totals (and the shuffles' band),
// the expected profile of every key-string, the expected heatmap and the most significant cells.
void baseline_data(const recurrence_baseline& baseline, const table_significance* significance,
                   const recurrence_table& table, std::int32_t shown,
                   const std::vector<key_index>& heat_rows, std::int32_t bin, std::int32_t columns,
                   std::string& out) {
    append_field(out, "baseline",
                 std::string(baseline.kind == baseline_kind::shuffles
                                 ? "shuffles"
                                 : markov_model_name(baseline.model_name)));
    append_field(out, "baseline_rate",
                 std::string(baseline.kind == baseline_kind::model
                                 ? expectation_rate_name(baseline.model.rate)
                                 : ""));
    append_field(out, "shuffle_copies", static_cast<std::uint64_t>(baseline.shuffles.copies));
    append_reals(out, "expected_totals", baseline.totals);
    // The band exists only for shuffles; for a model both members are absent rather than empty.
    if (baseline.kind == baseline_kind::shuffles) {
        append_reals(out, "band_low", baseline.band_low);
        append_reals(out, "band_high", baseline.band_high);
    }
    std::vector<double> expected;
    count_packer profile;
    for (key_index row = 0; row < table.key_count; ++row) {
        // The vector is reused for each row and indexed by distance, so it must reach at least the
        // last distance read. Index 0 is skipped, as in the observed profile, which keeps the two
        // packed arrays in step.
        baseline_expected_row(baseline, row, expected);
        for (std::int32_t d = 1; d <= shown; ++d) {
            count_packer_add(profile, hundredths(expected[static_cast<std::size_t>(d)]));
        }
    }
    append_packed(out, "expected_profile", profile);
    const std::int32_t last = table.window - 1;
    count_packer heat;
    // Uses the same rows, bin and column limits as the observed heatmap in page_data; a change to
    // one loop needs the same change in the other, or cells would be compared with the wrong
    // expectation.
    for (const key_index row : heat_rows) {
        baseline_expected_row(baseline, row, expected);
        for (std::int32_t column = 0; column < columns; ++column) {
            double sum = 0;
            const std::int32_t end = std::min(last, (column + 1) * bin);
            for (std::int32_t d = column * bin + 1; d <= end; ++d) {
                sum += expected[static_cast<std::size_t>(d)];
            }
            // The sum is rounded once, after adding. Ten distances expecting 0.004 each give 0.04
            // and travel as 4, whereas rounding each distance first would give 0.
            count_packer_add(heat, hundredths(sum));
        }
    }
    append_packed(out, "expected_heat", heat);
    // [key, distance, count, expected, p, q] for each listed cell, most significant first.
    out += ",\"significant\":[";
    // Without significance the array is still written, but empty, so the member is present
    // whenever there is a baseline.
    if (significance != nullptr) {
        bool first = true;
        for (const significant_cell& cell : significance->lowest) {
            out += first ? "[" : ",[";
            first = false;
            out += std::to_string(cell.key) + "," + std::to_string(cell.distance) + "," +
                   std::to_string(cell.count) + ",";
            append_real(out, cell.expected);
            out += ',';
            append_real(out, cell.p_value);
            out += ',';
            append_real(out, cell.q_value);
            out += ']';
        }
    }
    out += ']';
}

// The data of the page as one JSON object; see page.js for how each array is laid out.
void page_data(const html_report_summary& summary, const recurrence_table& table,
               const std::vector<std::uint64_t>& totals, const report_rankings& rankings,
               const recurrence_baseline* baseline, const table_significance* significance,
               const table_periods* periods, std::string& out) {
    const std::int32_t keys = table.key_count;
    const std::int32_t window = table.window;
    // The window counts distance 0, so its last distance is window - 1. A window of 1001 gives 200
    // profile distances, a window of 51 gives 50.
    const std::int32_t shown = std::min(profile_distances, window - 1);
    // The ranked lists are packed without separators between rows, so their widths are sent along.
    // A list cannot be longer than the number of distances or key-strings it ranks.
    const std::int32_t by_key_width = std::min(ranked_entries, window);
    const std::int32_t by_distance_width = std::min(ranked_entries, keys);

    // Assigns rather than appends, dropping whatever the string held. This first member is what
    // allows the following ones to start with a comma.
    out = "{\"format\":1";
    append_field(out, "genome", summary.genome_name);
    append_field(out, "bases", summary.stats.bases);
    append_field(out, "n_bases", summary.stats.n_bases);
    append_field(out, "records", summary.stats.records);
    append_field(out, "key_length", static_cast<std::uint64_t>(table.key_length));
    append_field(out, "max_distance", static_cast<std::uint64_t>(window - 1));
    append_field(out, "options", summary.options);
    append_field(out, "version", summary.version);
    append_field(out, "date", summary.date);
    append_field(out, "profile_distances", static_cast<std::uint64_t>(shown));
    append_field(out, "by_key_width", static_cast<std::uint64_t>(by_key_width));
    append_field(out, "by_distance_width", static_cast<std::uint64_t>(by_distance_width));

    count_packer packer;
    for (std::int32_t d = 0; d < window; ++d)
        count_packer_add(packer, totals[static_cast<std::size_t>(d)]);
    append_packed(out, "totals", packer);

    count_packer profile;
    count_packer row_totals;
    count_packer by_key;
    // The row sums are kept because the heatmap's rows can be chosen only after the whole table
    // has been read. The counts buffer holds one row at a time.
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(keys));
    std::vector<std::uint64_t> counts(static_cast<std::size_t>(window));
    for (key_index row = 0; row < keys; ++row) {
        // The whole table is read here, a row at a time.
        recurrence_row(table, row, counts.data());
        std::uint64_t sum = 0;
        // The row total covers the whole window from index 0, while the profile below starts at
        // distance 1.
        for (std::int32_t d = 0; d < window; ++d) sum += counts[static_cast<std::size_t>(d)];
        for (std::int32_t d = 1; d <= shown; ++d) {
            count_packer_add(profile, counts[static_cast<std::size_t>(d)]);
        }
        count_packer_add(row_totals, sum);
        sums[static_cast<std::size_t>(row)] = sum;
        const top_twelve& top = rankings.by_key_string[static_cast<std::size_t>(row)];
        // Each entry is packed as two numbers, the distance and then its count, and only the
        // filled entries are written.
        for (std::int32_t r = 0; r < top.filled; ++r) {
            count_packer_add(by_key, static_cast<std::uint64_t>(top.entries[r].index));
            count_packer_add(by_key, top.entries[r].value);
        }
    }
    append_packed(out, "profile", profile);
    append_packed(out, "row_totals", row_totals);

    // The heatmap: the chosen rows over distances 1 .. max_distance, `bin` distances a column.
    const std::vector<key_index> rows = heatmap_rows(sums);
    const std::int32_t last = window - 1;
    // Rounds up, so that the columns stay within the limit. With last = 10000, bin is 13999 / 4000
    // = 3 and columns is 10002 / 3 = 3334. The window must be at least 2: with last = 0 the bin
    // would be 0, and the next line divides by it.
    const std::int32_t bin = (last + heatmap_max_columns - 1) / heatmap_max_columns;
    const std::int32_t columns = (last + bin - 1) / bin;
    count_packer chosen;
    count_packer heat;
    for (const key_index row : rows) {
        count_packer_add(chosen, static_cast<std::uint64_t>(row));
        // The chosen rows are read from the table a second time, since the first pass kept only
        // their sums; at most 256 rows are read again.
        recurrence_row(table, row, counts.data());
        for (std::int32_t column = 0; column < columns; ++column) {
            std::uint64_t sum = 0;
            // Column c covers distances c * bin + 1 to (c + 1) * bin, cut at the window's end.
            // With 10000 distances and a bin of 3, the first column holds 1 to 3 and the last one,
            // 3333, holds only 10000.
            const std::int32_t end = std::min(last, (column + 1) * bin);
            for (std::int32_t d = column * bin + 1; d <= end; ++d) {
                sum += counts[static_cast<std::size_t>(d)];
            }
            count_packer_add(heat, sum);
        }
    }
    append_field(out, "heat_row_count", static_cast<std::uint64_t>(rows.size()));
    append_field(out, "heat_all_rows", static_cast<std::uint64_t>(keys <= heatmap_all_rows_up_to));
    append_field(out, "heat_bin", static_cast<std::uint64_t>(bin));
    append_field(out, "heat_columns", static_cast<std::uint64_t>(columns));
    append_packed(out, "heat_rows", chosen);
    append_packed(out, "heat", heat);
    append_packed(out, "by_key", by_key);

    // Here the index of an entry is a key-string, where in by_key it is a distance. The lines
    // follow the order of rankings.by_distance.
    for (const top_twelve& line : rankings.by_distance) {
        for (std::int32_t r = 0; r < line.filled; ++r) {
            count_packer_add(packer, static_cast<std::uint64_t>(line.entries[r].index));
            count_packer_add(packer, line.entries[r].value);
        }
    }
    append_packed(out, "by_distance", packer);
    if (periods != nullptr) append_periods_json(out, *periods);
    // A baseline of kind none counts as no baseline. Significance is written only as part of a
    // baseline, so passing it alone has no effect.
    if (baseline != nullptr && baseline->kind != baseline_kind::none) {
        baseline_data(*baseline, significance, table, shown, rows, bin, columns, out);
    }
    if (summary.map != nullptr) {
        // The string writer is handed over as a function, so that text in the map gets the same
        // script-safe escaping as the rest of the page.
        append_genome_map(out, *summary.map, append_json_string, summary.map_expected_share);
    }
    out += '}';
}

}  // namespace

// Looks the name up by a linear search and returns a view of the embedded bytes without copying
// them. An unknown name gives an empty view, so a marker in the template that names no file is
// replaced by nothing.
std::string_view html_asset(std::string_view name) {
    for (std::size_t i = 0; i < html_asset_file_count; ++i) {
        const embedded_file& file = html_asset_files[i];
        if (name == file.name) {
            return {reinterpret_cast<const char*>(file.bytes), file.size};
        }
    }
    return {};
}

void write_html_report(report_sink& sink, const html_report_summary& summary,
                       const recurrence_table& table, const std::vector<std::uint64_t>& totals,
                       const report_rankings& rankings, const recurrence_baseline* baseline,
                       const table_significance* significance, const table_periods* periods) {
    // The JSON is complete in memory before the first byte goes to the sink. Write failures are
    // not examined here; they show when the caller closes the sink.
    std::string data;
    page_data(summary, table, totals, rankings, baseline, significance, periods, data);
    // The template names its parts as /*@name@*/: an embedded file, or "data".
    const std::string_view page = html_asset("page.html");
    std::size_t at = 0;
    while (at < page.size()) {
        const std::size_t open = page.find("/*@", at);
        // When there is no opening marker, close becomes npos too, so the one test below covers
        // both a page without further markers and a marker that is never closed. In either case
        // the rest is written as it stands.
        const std::size_t close =
            open == std::string_view::npos ? open : page.find("@*/", open + 3);
        if (close == std::string_view::npos) {
            report_sink_write(sink, page.data() + at, page.size() - at);
            break;
        }
        report_sink_write(sink, page.data() + at, open - at);
        const std::string_view name = page.substr(open + 3, close - open - 3);
        if (name == "data") {
            // Inserted parts go straight to the sink and are not scanned, so marker-like text
            // inside the data or an embedded script stays untouched.
            report_sink_write(sink, data);
        } else {
            const std::string_view part = html_asset(name);
            report_sink_write(sink, part.data(), part.size());
        }
        at = close + 3;
    }
}

}  // namespace keydist
