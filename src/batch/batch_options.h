// Command line of keydist-batch: what one run is asked to do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "sequence/base_codes.h"

namespace keydist {

constexpr int batch_min_key_length = 2;
constexpr int batch_max_key_length = 8;
static_assert(min_key_length <= batch_min_key_length && batch_max_key_length <= max_key_length,
              "keydist-batch's key lengths must be ones the counter supports");
constexpr int batch_default_key_length = 6;
constexpr std::int32_t batch_max_max_distance = 100000;

struct batch_options {
    std::string genome;  // the genome of this run: a path, or "-" for standard input
    // Every GENOME of the command line; each is a run of its own (batch_genome_options), its
    // outputs in folders under its own name.
    std::vector<std::string> genomes;
    int key_length = batch_default_key_length;
    std::string report_path;  // -o; empty when not asked for
    std::string tsv_prefix;   // --tsv; empty when not asked for
    std::string html_path;    // --html; empty when not asked for
    std::string matrix_path;  // --matrix: the table as HDF5; empty when not asked for
    std::int32_t max_distance = default_max_distance;
    bool split_records = false;
    int threads = 0;        // 0: one per core
    bool progress = false;  // progress lines even when standard error is not a terminal
    bool quiet = false;
    // --ambiguous: how the ambiguity codes (and U) of sequence lines are read.
    bool ambiguous_skip = false;  // skip: as keydist reads them (passed over); default: as N
    // Periods and pair counting (--periods, --pairs)
    bool periods = false;    // call periods, write PREFIX.periods.tsv and PREFIX.power.tsv
    bool all_pairs = false;  // --pairs all: every later occurrence within D, not only the nearest
    // Baselines (docs/expected-counts.md): a Markov model or shuffled copies, not both.
    std::string expected_model;  // --expected: markov0, markov1, markov2; empty for none
    std::string expected_rate = "observed";  // --rate: observed or chain (with --expected)
    int shuffles = 0;                        // --shuffles R: shuffled copies counted; 0 for none
    int shuffle_preserve = 2;                // --shuffle-preserve: k-lets kept
    std::int32_t shuffle_window = 10000;     // --shuffle-window: bases per shuffled window
    std::uint64_t seed = 1;                  // --seed
    // Run summary, MultiQC files, memory estimate.
    std::string summary_path;            // --summary; empty when not asked for
    std::string multiqc_prefix;          // --multiqc; empty when not asked for
    bool memory_estimate = false;        // print the memory a run needs, count nothing
    std::vector<std::string> arguments;  // the command line as given, for the summary
    // Along the genome: tables record by record, and windows of `windows` bases every `step`.
    bool per_record = false;
    std::int64_t windows = 0;  // 0: no windows
    std::int64_t step = 0;     // 0: the window length
    bool arrays = false;       // --arrays: tandem arrays (also written with --windows)
    // --compress, or a --tsv prefix ending in .gz: the tables, BED and bedGraph as BGZF (.gz
    // added to their names), the BED and bedGraph with tabix indexes.
    bool compress = false;
};

enum class batch_parse_result {
    run,          // options are complete and consistent
    show_text,    // --help or --version: print `text` to standard output, exit 0
    usage_error,  // print `text` (one line) to standard error, exit 2
};

// Parses the arguments as main receives them (argv[0] is the program). Never prints.
batch_parse_result parse_batch_options(int argc, const char* const* argv, batch_options& options,
                                       std::string& text);

// The options of the run on `genome`, one of `options.genomes`: an output that names a folder
// (ends in /) becomes a file or prefix in it named after the genome (genome_output_name):
// --tsv d/ writes d/NAME.totals.tsv, -o d/ d/NAME.report.txt, --html d/ d/NAME.html,
// --summary d/ d/NAME.summary.json, --multiqc d/ d/NAME_keydist_spectrum_mqc.json and
// --matrix d/ d/NAME.h5.
batch_options batch_genome_options(const batch_options& options, const std::string& genome);

// A genome's name in output names: the file's last part without its compression and FASTA or
// FASTQ extensions ("genomes/ecoli.fa.gz" is "ecoli"); standard input is "stdin".
std::string genome_output_name(const std::string& genome);

// Whether an output names a folder: its last part is empty (it ends in /), "." or "..".
bool names_folder(const std::string& path);

// The whole help text: usage, every option with its default, outputs, exit status, examples.
std::string batch_help_text();

// The options of a run as one line, every value spelled out (for the HTML report).
std::string batch_options_line(const batch_options& options, int threads);

// The names of the tables --tsv writes. --tsv - writes the totals table alone, to standard
// output.
std::string tsv_totals_path(const std::string& prefix);
std::string tsv_recurrences_path(const std::string& prefix);
std::string tsv_periods_path(const std::string& prefix);
std::string tsv_power_path(const std::string& prefix);

// The run summary --tsv writes beside its tables; the MultiQC files of --multiqc and their
// sample name (the last part of the prefix).
std::string tsv_summary_path(const std::string& prefix);
std::string multiqc_spectrum_path(const std::string& prefix);
std::string multiqc_general_stats_path(const std::string& prefix);
std::string multiqc_periods_path(const std::string& prefix);
std::string multiqc_sample_name(const std::string& prefix);
// The three tables --tsv writes with --windows.
std::string tsv_windows_path(const std::string& prefix);
std::string period_bedgraph_path(const std::string& prefix);
std::string arrays_bed_path(const std::string& prefix);
// The bigWig written beside the period bedGraph.
std::string period_bigwig_path(const std::string& prefix);

// One file a run writes.
enum class output_kind {
    report,
    totals_tsv,
    recurrences_tsv,
    periods_tsv,
    power_tsv,
    html,
    matrix,
    multiqc_spectrum,
    multiqc_general_stats,
    multiqc_periods,
    windows_tsv,
    period_bedgraph,
    period_bedgraph_index,  // with --compress: the tabix index of the output before it
    period_bigwig,          // from the finished bedGraph and windows table
    arrays_bed,
    arrays_bed_index,  // with --compress
    summary,           // written last, so that its times cover the other outputs
};

struct output_target {
    output_kind kind;
    std::string path;  // as given; "-" is standard output
};

// Every file the options ask for, in the order they are written.
std::vector<output_target> planned_outputs(const batch_options& options);

// Whether an output of this kind is written as BGZF when the run compresses.
bool compressible_output(output_kind kind);

}  // namespace keydist
