/*
 * Turns one genome's results into JSON documents, each built in memory and written to the caller's
 * sink as a single line. The three public functions are independent of each other and can be
 * called in any order, each given its own sink. The spectrum and the periods table start from the
 * same section skeleton and add their plot type, settings and data, while the general statistics
 * document is built without it. Measured fractions are rounded before they are stored; counts go
 * in as exact integers.
 */
#include "report/multiqc_content.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace keydist {

namespace {

using json = nlohmann::ordered_json;

// Every keydist section of a MultiQC report sits under this one heading.
json keydist_section(const char* id, const char* name, const char* description) {
    // A braced list of pairs that each start with a string becomes a JSON object, and the ordered
    // type keeps the keys in the order written here. The result is incomplete on its own: callers
    // still have to add plot_type, pconfig and data.
    return {{"id", id},
            {"parent_id", "keydist"},
            {"parent_name", "keydist"},
            {"parent_description",
             "Distances at which key-strings (k-mers) recur along each genome, counted by "
             "keydist-batch."},
            {"section_name", name},
            {"description", description}};
}

// `value` to six significant digits, which keeps the files small and is more than a chart shows.
double rounded(double value) {
    // The number goes through text and back, so the JSON writer later prints the short form:
    // 12.3456789 becomes 12.3457. Both calls use the same locale, so the decimal mark that is
    // printed is also the one parsed.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return std::strtod(text, nullptr);
}

// An empty whole gives 0 instead of a division by zero, which would put a NaN in the document. 1
// of 8 gives 12.5.
double percent(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// An indent of -1 keeps the document on one line. With the replace handler, a sample name that is
// not valid UTF-8 gets replacement characters; the default handler would throw.
void write_document(report_sink& sink, const json& document) {
    report_sink_write(sink, document.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
}

// A period as the periods table lists it: a fundamental as its number, a multiple of another
// period marked as such ("93 (harmonic of 31)"), which MultiQC shows as text.
json listed_period(const summary_period& period) {
    // Returns a JSON number here but a string below, so one column can hold both. A period that is
    // its own family is listed plainly whatever its kind, and any kind other than fundamental or
    // harmonic is worded as higher-order.
    if (period.kind == "fundamental" || period.family == period.period) return period.period;
    return std::to_string(period.period) + " (" +
           (period.kind == "harmonic" ? "harmonic" : "higher-order") + " of " +
           std::to_string(period.family) + ")";
}

json column(const char* title, const char* description, const char* format) {
    return {{"title", title},
            {"description", description},
            {"namespace", "keydist"},
            {"format", format}};
}

}  // namespace

void write_multiqc_spectrum(report_sink& sink, const std::string& sample,
                            const run_summary& summary, const std::vector<std::uint64_t>& totals,
                            const std::vector<double>* expected) {
    // The sizes must match because the loop below indexes both vectors with the same d. A baseline
    // of another length is ignored, and the chart then shows percentages.
    const bool ratio = expected != nullptr && expected->size() == totals.size();
    json document = keydist_section(
        "keydist_spectrum", "Distance spectrum",
        ratio ? "Observed over expected recurrences at each distance, one line per genome."
              : "Share of key-string positions whose nearest recurrence lies at each distance, "
                "one line per genome. The positions with no recurrence within the window are "
                "the overflow in the general statistics.");
    document["plot_type"] = "linegraph";
    json pconfig = {{"id", "keydist_spectrum_plot"},
                    {"title", ratio ? "keydist: observed / expected recurrences by distance"
                                    : "keydist: recurrences by distance"},
                    {"xlab", "Distance (bases)"},
                    {"ylab", ratio ? "Observed / expected" : "% of key-string positions"},
                    {"xDecimals", false},
                    {"ymin", 0},
                    {"tt_decimals", 4}};
    if (!ratio) pconfig["tt_suffix"] = "%";
    document["pconfig"] = pconfig;
    json points = json::object();
    // Starts at 1, so the entry for distance 0 is never plotted; the last index is D.
    for (std::size_t d = 1; d < totals.size(); ++d) {
        const std::string x = std::to_string(d);
        if (!ratio) {
            // 250 of 1,000,000 positions are stored as 0.025.
            points[x] = rounded(percent(totals[d], summary.positions));
        } else if ((*expected)[d] > 0) {
            // 30 observed where 20 were expected gives 1.5. A distance expecting nothing gets no
            // point, since the quotient would not be finite.
            points[x] = rounded(static_cast<double>(totals[d]) / (*expected)[d]);
        }
    }
    document["data"] = {{sample, points}};
    write_document(sink, document);
}

void write_multiqc_general_stats(report_sink& sink, const std::string& sample,
                                 const run_summary& summary) {
    // An array of one-key objects, one for each column. Each key must be spelled as in the row
    // below, which is how a value finds its column.
    json headers = json::array();
    headers.push_back({{"keydist_bases", column("Bases", "Bases read, N included", "{:,.0f}")}});
    json n_percent = column("N %", "Share of the bases that are N", "{:,.2f}");
    n_percent["min"] = 0;
    n_percent["max"] = 100;
    n_percent["suffix"] = "%";
    headers.push_back({{"keydist_n_percent", n_percent}});
    headers.push_back(
        {{"keydist_records", column("Records", "FASTA records (header lines)", "{:,.0f}")}});
    headers.push_back({{"keydist_recurrences",
                        column("Recurrences",
                               "Key-string positions whose next occurrence lies within the "
                               "window (distance 1 to D)",
                               "{:,.0f}")}});
    json overflow = column("Overflow %",
                           "Share of key-string positions with no recurrence within the window: "
                           "the next occurrence lies beyond D, or there is none in the N-free "
                           "stretch",
                           "{:,.2f}");
    overflow["min"] = 0;
    overflow["max"] = 100;
    overflow["suffix"] = "%";
    headers.push_back({{"keydist_overflow_percent", overflow}});

    // The overflow adds two separate counts: with 150 positions beyond the window and 50 never
    // recurring, out of 1,000, it is 20.
    json row = {
        {"keydist_bases", summary.bases},
        {"keydist_n_percent", rounded(percent(summary.n_bases, summary.bases))},
        {"keydist_records", summary.records},
        {"keydist_recurrences", summary.recurrences},
        {"keydist_overflow_percent",
         rounded(percent(summary.beyond_window + summary.never_recurring, summary.positions))}};
    // The column is declared whenever periods were called, even if none was found; the row then
    // simply has no value for it.
    if (summary.periods_called) {
        headers.push_back(
            {{"keydist_top_period",
              column("Top period",
                     "Strongest fundamental period of the distance spectrum (not a multiple of "
                     "another), in bases",
                     "{:,.0f}")}});
        if (!summary.periods.empty()) row["keydist_top_period"] = summary.periods.front().period;
    }
    // MultiQC 1.14 reads the column descriptions from pconfig, later releases from headers.
    json document = {{"id", "keydist_general_stats"},
                     {"plot_type", "generalstats"},
                     {"pconfig", headers},
                     {"headers", headers},
                     {"data", {{sample, row}}}};
    write_document(sink, document);
}

void write_multiqc_periods(report_sink& sink, const std::string& sample,
                           const run_summary& summary) {
    // Returns before touching the sink, so nothing at all is written, not even an empty document.
    if (!summary.periods_called) return;
    json document = keydist_section(
        "keydist_periods", "Periods",
        "The periods of each genome's distance spectrum (in bases): fundamentals first, then "
        "higher-order periods and harmonics (marked with the period they are a multiple of), "
        "each strongest first, with their strength (observed over expected at the peak).");
    document["plot_type"] = "table";
    document["pconfig"] = {{"id", "keydist_periods_table"},
                           {"title", "keydist: strongest periods"},
                           {"namespace", "keydist"}};
    json headers = json::object();
    json row = json::object();
    // All the column pairs are declared however many periods there are, so genomes with different
    // numbers of periods share the same columns. Two periods fill the first two pairs and leave
    // the others without values; periods past the limit are dropped.
    for (std::size_t i = 0; i < multiqc_period_columns; ++i) {
        const std::string n = std::to_string(i + 1);
        headers["period_" + n] = {{"title", "Period " + n},
                                  {"description", "Period listed " + n + ", in bases"},
                                  {"format", "{:,.0f}"}};
        headers["strength_" + n] = {{"title", "Strength " + n},
                                    {"description", "Strength of period " + n},
                                    {"format", "{:,.3f}"}};
        if (i < summary.periods.size()) {
            row["period_" + n] = listed_period(summary.periods[i]);
            row["strength_" + n] = rounded(summary.periods[i].strength);
        }
    }
    document["headers"] = headers;
    document["data"] = {{sample, row}};
    write_document(sink, document);
}

}  // namespace keydist
