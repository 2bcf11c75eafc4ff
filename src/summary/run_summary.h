// What one run did, gathered once for the run summary (JSON) and the MultiQC files: where the
// genome came from and how it was read, what was counted (including the key-string positions
// that found no recurrence within the window), what the analyses found, and what the run cost.
//
// The front end fills the provenance and the resources; summarise_reading and summarise_counts
// fill the rest from the reader and the counted table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "sequence/decompression.h"
#include "sequence/genome_reader.h"
#include "sequence/record_catalog.h"

namespace keydist {

// One option of the command line with its effective value.
enum class option_value_kind { text, integer, flag };

struct summary_option {
    std::string name;  // long option name without the dashes, e.g. "max-distance"
    option_value_kind kind = option_value_kind::text;
    std::string text;  // kind text; empty when the option was not given
    std::int64_t integer = 0;
    bool flag = false;
};

// An option of each kind, for the front end's list.
summary_option summary_text_option(const char* name, const std::string& value);
summary_option summary_integer_option(const char* name, std::int64_t value);
summary_option summary_flag_option(const char* name, bool value);

// The genome file as found before reading.
struct input_facts {
    std::string name;              // as given; "-" is standard input
    std::int64_t size_bytes = -1;  // -1 when not a regular file
    std::string format;            // "plain", "gzip" or "bgzf"
};

struct distance_count {
    std::int32_t distance = 0;
    std::uint64_t count = 0;
};

// A period found in the distance spectrum (filled when period calling ran).
struct summary_period {
    std::int32_t period = 0;  // bases
    std::string kind;         // "fundamental", "harmonic" or "higher_order"
    std::int32_t family = 0;  // the fundamental it belongs to
    double strength = 0;      // observed/expected at the peak
    double score = 0;         // significance when a baseline exists, else 0
    std::uint64_t recurrences = 0;
};

// A key-string and distance whose count departs most from its expectation (filled when an
// expectation was computed).
struct summary_cell {
    std::string key_string;
    std::int32_t distance = 0;
    std::uint64_t observed = 0;
    double expected = 0;
    double score = 0;
};

struct run_summary {
    // Provenance.
    std::string program;
    std::string version;
    std::vector<std::string> arguments;  // the command line as given, program first
    std::string start_time;              // ISO 8601, UTC
    int key_length = 0;
    std::int32_t max_distance = 0;
    bool split_records = false;
    int threads = 0;
    std::vector<summary_option> options;
    input_facts input;

    // Reading.
    std::uint64_t bytes = 0;  // FASTA text, after decompression
    std::uint64_t bases = 0;  // N included
    std::uint64_t n_bases = 0;
    std::uint64_t records = 0;                   // header lines
    std::vector<catalogued_record> record_list;  // the first records, with names and lengths
    bool record_list_truncated = false;

    // Counting: positions = recurrences + beyond_window + never_recurring, in either mode.
    std::uint64_t positions = 0;    // N-free key-string positions
    std::uint64_t recurrences = 0;  // positions whose next occurrence is within the window
    // What the tables hold: one pair per recurrence when the nearest recurrence is counted,
    // every pair within the window when every pair is (then pairs >= recurrences).
    std::uint64_t pairs = 0;
    std::uint64_t beyond_window = 0;    // next occurrence in the same stretch, but further away
    std::uint64_t never_recurring = 0;  // no later occurrence in the same N-free stretch
    std::vector<distance_count> top_distances;  // most frequent distances, most frequent first

    // Analyses; the lists are meaningful only when the analysis ran.
    bool periods_called = false;
    std::vector<summary_period> periods;  // in listing order (order_summary_periods)
    bool cells_scored = false;
    std::vector<summary_cell> significant_cells;  // most significant first

    // Resources.
    double wall_seconds = 0;
    double cpu_seconds = 0;
    std::uint64_t peak_memory_bytes = 0;
};

// How many of the most frequent distances summarise_counts keeps.
constexpr std::size_t summary_top_distance_count = 10;

// Copies the reader's statistics and, when a catalogue was kept, the listed records (their
// lengths must have been set by record_catalog_finish).
void summarise_reading(const genome_stats& stats, const record_catalog* catalog,
                       run_summary& summary);

// Fills the counts of `summary` from a counted table and its totals (sum_distance_totals).
void summarise_counts(const recurrence_table& table, const std::vector<std::uint64_t>& totals,
                      run_summary& summary);

// Orders periods for listing: fundamentals first, then higher-order periods, then harmonics,
// each strongest first (ties by shorter period), so that the first listed is the strongest
// period that is not a multiple of another.
void order_summary_periods(std::vector<summary_period>& periods);

// Size and format ("plain", "gzip", "bgzf", "xz", "bzip2" or "zstd") of an open genome file.
// A regular file's first bytes are read with pread, so the file offset does not move; a pipe
// or terminal has no size and the format is the one the reader recognised (`read_as`; BGZF
// shows as gzip there).
input_facts describe_input(int fd, const std::string& name, compression read_as);

// CPU time of all threads and peak resident memory of the process so far.
struct process_usage {
    double cpu_seconds = 0;
    std::uint64_t peak_memory_bytes = 0;
};
process_usage measure_process_usage();

// The command line as one string a POSIX shell reads back into the same words.
std::string shell_command_line(const std::vector<std::string>& arguments);

// The current time as ISO 8601 in UTC, to the second ("2024-05-01T12:00:00Z").
std::string iso_time_now();

}  // namespace keydist
