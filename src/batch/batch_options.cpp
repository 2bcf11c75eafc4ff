#include "batch/batch_options.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <vector>

#include "counting/genome_counting.h"

namespace keydist {

namespace {

// Bytes in decimal units with three significant digits ("65.5 MB", "1.05 GB").
std::string decimal_size(std::uint64_t bytes) {
    const char* const units[] = {"bytes", "kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1000 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    } else {
        const int decimals = value < 10 ? 2 : (value < 100 ? 1 : 0);
        std::snprintf(text, sizeof text, "%.*f %s", decimals, value, units[unit]);
    }
    return text;
}

void replace_all(std::string& text, const std::string& placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

const char* const help_template = R"(Usage: keydist-batch [OPTIONS] GENOME

Measures how key-strings (k-mers) recur along a genome. For every position at which a
key-string of K bases free of N begins, keydist-batch finds the nearest later position, at
most D bases further on and with no N in between, at which the same key-string begins, and
counts that distance once. It writes the counts as the frequency report of keydist, as
tab-separated tables for analysis, or as an HTML page.

Arguments:
  GENOME                 FASTA file to read: plain, gzip or BGZF-compressed, recognised by
                         content, not by name; - reads standard input (a pipe works). Lines
                         that begin with > are headers; A, C, G, T and N in either case are
                         bases; every other character is passed over.

Outputs (at least one is required):
  -o, --report FILE      the frequency report of keydist, byte for byte: distance totals,
                         the twelve most frequent key-strings of every distance and the
                         twelve most frequent distances of every key-string. It covers
                         distances 0 to 3999, so it needs the default --max-distance.
                         - writes standard output.
  --tsv PREFIX           two tab-separated tables with one header line and LF line ends:
                         PREFIX.totals.tsv (distance, count; every distance from 0 to D,
                         zeros included) and PREFIX.recurrences.tsv (key_string, distance,
                         count; the non-zero counts, by key-string, then distance)
  --html FILE            a self-contained HTML report with charts; - writes standard output

Counting:
  -k, --key-length K     key-string length, @MIN_K@ to @MAX_K@ [@DEFAULT_K@]. The table takes 4^K x (D+1) x 4
                         bytes, and counting buffers come on top: @SIZE_6@ in all at
                         K = 6, @SIZE_7@ at K = 7 and @SIZE_8@ at K = 8 with the default D.
  --max-distance D       largest distance counted, 1 to @MAX_D@ [@DEFAULT_D@]
  --split-records        every FASTA record is a sequence of its own: no recurrence is
                         counted across a header line, as if an N stood there. By default
                         all records form one sequence.
  -t, --threads N        worker threads [one per core: @THREADS@]; the results are the
                         same for any N

Along the genome:
  --per-record           count every FASTA record apart (as --split-records) and give every
                         --tsv table a first column, record (the header's first word): one
                         block of rows per record, written as each record ends
  --windows L            recurrence spectra of windows of L bases along every record (0-based,
                         half-open, as in BED; the last window of a record ends with it): each
                         counts the key-strings that begin in the window, whose recurrence
                         may lie past its end, and its periods are called. With --tsv:
                         PREFIX.windows.tsv (record, start, end, bases, recurrences and the
                         three leading periods with kind and strength), PREFIX.period.bedgraph
                         (the leading period of every window that has one) and
                         PREFIX.arrays.bed (adjacent windows with the same fundamental period,
                         within one base, merged into satellite arrays). With --html: a map
                         of every record, windows by distance. Windows never span records.
  --step S               a window every S bases [L]; S must divide L

Messages:
  --progress             progress lines on standard error even when it is not a terminal
                         (on a terminal they are shown anyway)
  -q, --quiet            no progress lines and no closing summary line
  -h, --help             show this help on standard output and exit
  --version              show the version and exit

Every output is written to a temporary file beside its target and renamed into place only
once it is complete, so a failed run leaves no truncated file that looks finished and leaves
an earlier file of the same name as it was. An output that names the genome file is refused.
Standard output (-), devices and pipes are written directly.

A K and D whose tables would not fit in memory (physical memory, or a lower ulimit or
control-group limit) are refused before anything is read, with the size they need.

Unless -q is given, the run ends with one line on standard error: bases read, N bases,
records, K, wall time, CPU time and peak memory.

Exit status:
  0  success
  1  the genome or an output could not be read or written; the message names the file
  2  usage error: unknown option, value out of range, no output asked for; also a K and D
     whose tables would not fit in memory

Examples:
  keydist-batch -k 6 -o genome.report genome.fa.gz
  keydist-batch -k 2 --max-distance 500 --split-records --tsv dinucleotides genome.fa
  zcat chr*.fa.gz | keydist-batch -q --tsv all_chromosomes --html all_chromosomes.html -
  keydist-batch --windows 10000 --tsv chm13 --html chm13.html chm13.fa.gz
)";

}  // namespace

std::string batch_help_text() {
    std::string text = help_template;
    replace_all(text, "@MIN_K@", std::to_string(batch_min_key_length));
    replace_all(text, "@MAX_K@", std::to_string(batch_max_key_length));
    replace_all(text, "@DEFAULT_K@", std::to_string(batch_default_key_length));
    replace_all(text, "@MAX_D@", std::to_string(batch_max_max_distance));
    replace_all(text, "@DEFAULT_D@", std::to_string(default_max_distance));
    replace_all(text, "@THREADS@", std::to_string(default_thread_count()));
    for (const int k : {6, 7, 8}) {
        replace_all(text, "@SIZE_" + std::to_string(k) + "@",
                    decimal_size(recurrence_table_bytes(k, default_max_distance)));
    }
    return text;
}

std::string tsv_totals_path(const std::string& prefix) { return prefix + ".totals.tsv"; }
std::string tsv_recurrences_path(const std::string& prefix) { return prefix + ".recurrences.tsv"; }
std::string tsv_windows_path(const std::string& prefix) { return prefix + ".windows.tsv"; }
std::string period_bedgraph_path(const std::string& prefix) { return prefix + ".period.bedgraph"; }
std::string arrays_bed_path(const std::string& prefix) { return prefix + ".arrays.bed"; }

std::vector<output_target> planned_outputs(const batch_options& options) {
    std::vector<output_target> outputs;
    if (!options.report_path.empty()) outputs.push_back({output_kind::report, options.report_path});
    if (!options.tsv_prefix.empty()) {
        outputs.push_back({output_kind::totals_tsv, tsv_totals_path(options.tsv_prefix)});
        outputs.push_back({output_kind::recurrences_tsv, tsv_recurrences_path(options.tsv_prefix)});
        if (options.windows > 0) {
            outputs.push_back({output_kind::windows_tsv, tsv_windows_path(options.tsv_prefix)});
            outputs.push_back(
                {output_kind::period_bedgraph, period_bedgraph_path(options.tsv_prefix)});
            outputs.push_back({output_kind::arrays_bed, arrays_bed_path(options.tsv_prefix)});
        }
    }
    if (!options.html_path.empty()) outputs.push_back({output_kind::html, options.html_path});
    return outputs;
}

std::string batch_options_line(const batch_options& options, int threads) {
    std::string line = "-k " + std::to_string(options.key_length) + " --max-distance " +
                       std::to_string(options.max_distance) + " -t " + std::to_string(threads);
    if (options.split_records) line += " --split-records";
    if (options.per_record) line += " --per-record";
    if (options.windows > 0) {
        line += " --windows " + std::to_string(options.windows) + " --step " +
                std::to_string(options.step > 0 ? options.step : options.windows);
    }
    if (!options.report_path.empty()) line += " -o " + options.report_path;
    if (!options.tsv_prefix.empty()) line += " --tsv " + options.tsv_prefix;
    if (!options.html_path.empty()) line += " --html " + options.html_path;
    return line;
}

batch_parse_result parse_batch_options(int argc, const char* const* argv, batch_options& options,
                                       std::string& text) {
    CLI::App app{"", "keydist-batch"};
    app.set_help_flag("-h,--help");
    app.set_version_flag("--version", std::string("keydist-batch ") + KEYDIST_VERSION);
    app.add_option("-k,--key-length", options.key_length)
        ->check(CLI::Range(batch_min_key_length, batch_max_key_length));
    app.add_option("-o,--report", options.report_path);
    app.add_option("--tsv", options.tsv_prefix);
    app.add_option("--html", options.html_path);
    app.add_option("--max-distance", options.max_distance)
        ->check(CLI::Range(std::int32_t{1}, batch_max_max_distance));
    app.add_flag("--split-records", options.split_records);
    app.add_option("-t,--threads", options.threads)->check(CLI::Range(1, 4096));
    CLI::Option* progress = app.add_flag("--progress", options.progress);
    app.add_flag("-q,--quiet", options.quiet)->excludes(progress);
    app.add_flag("--per-record", options.per_record);
    CLI::Option* windows = app.add_option("--windows", options.windows)
                               ->check(CLI::Range(std::int64_t{1}, std::int64_t{1} << 40));
    app.add_option("--step", options.step)
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{1} << 40))
        ->needs(windows);
    app.add_option("GENOME", options.genome)->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        text = batch_help_text();
        return batch_parse_result::show_text;
    } catch (const CLI::CallForVersion& version) {
        text = std::string(version.what()) + "\n";
        return batch_parse_result::show_text;
    } catch (const CLI::ParseError& failure) {
        text = failure.what();
        return batch_parse_result::usage_error;
    }

    if (options.report_path.empty() && options.tsv_prefix.empty() && options.html_path.empty()) {
        text = "no output asked for: give at least one of -o, --tsv and --html";
        return batch_parse_result::usage_error;
    }
    if (!options.report_path.empty() && options.max_distance != default_max_distance) {
        text = "the report (-o) covers distances 0 to " + std::to_string(default_max_distance) +
               "; it cannot be written with --max-distance " +
               std::to_string(options.max_distance) + " (use --tsv or --html)";
        return batch_parse_result::usage_error;
    }
    if (options.windows > 0 && options.tsv_prefix.empty() && options.html_path.empty()) {
        text = "--windows writes its tables with --tsv and its map with --html; give either";
        return batch_parse_result::usage_error;
    }
    if (options.windows > 0 && options.step > 0 &&
        (options.step > options.windows || options.windows % options.step != 0)) {
        text = "--step " + std::to_string(options.step) + " must divide --windows " +
               std::to_string(options.windows);
        return batch_parse_result::usage_error;
    }
    if (options.tsv_prefix == "-") {
        text = "--tsv writes two files and needs a file name prefix, not -";
        return batch_parse_result::usage_error;
    }
    const std::vector<output_target> targets = planned_outputs(options);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        for (std::size_t j = i + 1; j < targets.size(); ++j) {
            if (targets[i].path == targets[j].path) {
                text = targets[i].path == "-" ? "only one output can go to standard output (-)"
                                              : "two outputs are named '" + targets[i].path + "'";
                return batch_parse_result::usage_error;
            }
        }
    }
    return batch_parse_result::run;
}

}  // namespace keydist
