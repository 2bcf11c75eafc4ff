/*
 * Turns a finished run summary into a JSON tree and serialises that tree in one pass. Small
 * helpers build the parts that may be null, the main function places them with the plain fields in
 * one document, and the sink writer passes the resulting text on. The tree uses the ordered JSON
 * type, so the order of the assignments is the order of the fields in the output. Nothing is
 * shared between calls.
 */
#include "report/summary_json.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace keydist {

namespace {

using json = nlohmann::ordered_json;

// Integers and flags keep their JSON type instead of becoming strings. Text leaves the switch and
// is tested for emptiness, so an option with empty text appears as null, not "".
json option_value(const summary_option& option) {
    switch (option.kind) {
        case option_value_kind::integer:
            return option.integer;
        case option_value_kind::flag:
            return option.flag;
        case option_value_kind::text:
            break;
    }
    return option.text.empty() ? json(nullptr) : json(option.text);
}

// Seconds to the microsecond, as the clocks give them.
double microseconds(double seconds) { return std::round(seconds * 1e6) / 1e6; }

// Null means periods were not called at all; an empty array means they were called and none was
// found. Readers can tell the two apart, so keep the early return.
json periods_value(const run_summary& summary) {
    if (!summary.periods_called) return nullptr;
    json list = json::array();
    for (const summary_period& period : summary.periods) {
        list.push_back({{"period", period.period},
                        {"kind", period.kind},
                        {"family", period.family},
                        {"strength", period.strength},
                        {"score", period.score},
                        {"recurrences", period.recurrences}});
    }
    return list;
}

json cells_value(const run_summary& summary) {
    if (!summary.cells_scored) return nullptr;
    json list = json::array();
    for (const summary_cell& cell : summary.significant_cells) {
        list.push_back({{"key_string", cell.key_string},
                        {"distance", cell.distance},
                        {"observed", cell.observed},
                        {"expected", cell.expected},
                        {"score", cell.score}});
    }
    return list;
}

}  // namespace

std::string summary_json_text(const run_summary& summary) {
    // Starts as an object so that a run without options gives {} and not null. A repeated name
    // keeps its first place but takes the last value.
    json options = json::object();
    for (const summary_option& option : summary.options)
        options[option.name] = option_value(option);
    // A negative size becomes null, while an empty input still reports 0.
    json input = {{"name", summary.input.name},
                  {"size_bytes",
                   summary.input.size_bytes < 0 ? json(nullptr) : json(summary.input.size_bytes)},
                  {"format", summary.input.format}};
    json records = json::array();
    for (const catalogued_record& record : summary.record_list) {
        records.push_back({{"name", record.name}, {"length", record.length}});
    }
    json top_distances = json::array();
    for (const distance_count& entry : summary.top_distances) {
        top_distances.push_back({{"distance", entry.distance}, {"count", entry.count}});
    }

    // Starts as null and becomes an object at the first assignment by name.
    json document;
    document["format_version"] = summary_format_version;
    document["program"] = summary.program;
    document["version"] = summary.version;
    document["command"] = shell_command_line(summary.arguments);
    document["arguments"] = summary.arguments;
    document["start_time"] = summary.start_time;
    document["key_length"] = summary.key_length;
    document["max_distance"] = summary.max_distance;
    document["split_records"] = summary.split_records;
    document["threads"] = summary.threads;
    document["options"] = options;
    document["input"] = input;
    document["bytes"] = summary.bytes;
    document["bases"] = summary.bases;
    document["n_bases"] = summary.n_bases;
    document["records"] = summary.records;
    document["record_list"] = records;
    document["record_list_truncated"] = summary.record_list_truncated;
    document["positions"] = summary.positions;
    document["recurrences"] = summary.recurrences;
    document["pairs"] = summary.pairs;
    document["beyond_window"] = summary.beyond_window;
    document["never_recurring"] = summary.never_recurring;
    document["top_distances"] = top_distances;
    document["periods"] = periods_value(summary);
    document["significant_cells"] = cells_value(summary);
    // Rounded before storing: 1.23456789 becomes 1234568 millionths, then 1.234568.
    document["wall_seconds"] = microseconds(summary.wall_seconds);
    document["cpu_seconds"] = microseconds(summary.cpu_seconds);
    document["peak_memory_bytes"] = summary.peak_memory_bytes;
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// The text is complete before the sink receives its first byte, so an exception while building it
// writes nothing.
void write_summary_json(report_sink& sink, const run_summary& summary) {
    report_sink_write(sink, summary_json_text(summary));
}

}  // namespace keydist
