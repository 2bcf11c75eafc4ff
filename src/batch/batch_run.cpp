#include "batch/batch_run.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "batch/batch_along.h"
#include "counting/all_pairs_counter.h"
#include "counting/genome_counting.h"
#include "counting/memory_ceiling.h"
#include "expectation/genome_composition.h"
#include "expectation/recurrence_baseline.h"
#include "periods/table_periods.h"
#include "report/html_report.h"
#include "report/multiqc_content.h"
#include "report/output_file.h"
#include "report/period_tables.h"
#include "report/ranking.h"
#include "report/report_writer.h"
#include "report/summary_json.h"
#include "report/tsv_tables.h"
#include "sequence/file_identity.h"
#include "sequence/genome_reader.h"
#include "sequence/record_catalog.h"
#include "summary/run_summary.h"

namespace keydist {

namespace {

using clock_type = std::chrono::steady_clock;

void complain(const std::string& message) {
    std::fprintf(stderr, "keydist-batch: %s\n", message.c_str());
}

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

struct progress_state {
    clock_type::time_point start;
    clock_type::time_point last;
    const genome_reader* reader = nullptr;
    std::uint64_t file_bytes = 0;          // size of a plain genome file; 0 when unknown
    const std::uint64_t* pairs = nullptr;  // --pairs all: pairs counted so far
};

constexpr std::chrono::seconds progress_interval{2};

void show_progress(void* context, const genome_stats& stats) {
    progress_state& progress = *static_cast<progress_state*>(context);
    const clock_type::time_point now = clock_type::now();
    if (now - progress.last < progress_interval) return;
    progress.last = now;
    char share[32] = "";
    if (progress.file_bytes > 0 && !progress.reader->compressed) {
        std::snprintf(
            share, sizeof share, " (%.0f%%)",
            100.0 * static_cast<double>(stats.bytes) / static_cast<double>(progress.file_bytes));
    }
    char pairs[48] = "";
    if (progress.pairs != nullptr) {
        std::snprintf(pairs, sizeof pairs, ", %llu pairs",
                      static_cast<unsigned long long>(*progress.pairs));
    }
    std::fprintf(stderr, "keydist-batch: %llu bases read%s%s, %.0f s\n",
                 static_cast<unsigned long long>(stats.bases), share, pairs,
                 seconds_since(progress.start));
}

// The closing line, with the times and memory the run summary holds.
void show_summary(const run_summary& summary) {
    std::fprintf(stderr,
                 "keydist-batch: %llu bases read, %llu N, %llu record%s, K = %d; wall %.2f s, "
                 "CPU %.2f s, peak memory %s\n",
                 static_cast<unsigned long long>(summary.bases),
                 static_cast<unsigned long long>(summary.n_bases),
                 static_cast<unsigned long long>(summary.records), summary.records == 1 ? "" : "s",
                 summary.key_length, summary.wall_seconds, summary.cpu_seconds,
                 megabytes(summary.peak_memory_bytes).c_str());
}

struct open_output {
    output_target target;
    std::unique_ptr<output_file> file;
};

void discard_all(std::vector<open_output>& outputs) {
    for (open_output& output : outputs) {
        if (output.file) discard_output_file(*output.file);
    }
}

// Shuffled copies counted at once: one per thread, each with a table of its own.
int shuffle_threads(const batch_options& options) {
    const int threads = options.threads > 0 ? options.threads : default_thread_count();
    return std::max(1, std::min(threads, options.shuffles));
}

// Refuses a K and D whose tables cannot fit, before anything is read.
bool check_memory(const batch_options& options) {
    std::string message;
    if (!counting_fits_in_memory(options.key_length, options.max_distance, message)) {
        complain(message + "; choose a smaller K or --max-distance");
        return false;
    }
    // Tables beside the genome's own: the shuffled copies' (with their sums and tallies), or
    // the whole genome's beside each record's.
    std::uint64_t extra = 0;
    if (options.shuffles > 0) {
        extra += shuffle_baseline_bytes(options.key_length, options.max_distance,
                                        shuffle_threads(options));
    }
    if (along_keeps_genome_table(options)) {
        extra += static_cast<std::uint64_t>(key_count_for(options.key_length)) *
                 (static_cast<std::uint64_t>(options.max_distance) + 1) * sizeof(std::uint32_t);
    }
    if (extra == 0) return true;
    const std::uint64_t need = recurrence_table_bytes(options.key_length, options.max_distance) +
                               extra + counting_working_margin;
    const memory_ceiling ceiling = memory_available();
    if (need <= ceiling.bytes) return true;
    complain(std::string(options.shuffles > 0 ? "--shuffles" : "--per-record") +
             " with K = " + std::to_string(options.key_length) + " and distances up to " +
             std::to_string(options.max_distance) + " needs " + megabytes(need) +
             " for the tables of the genome and of its " +
             (options.shuffles > 0 ? "copies" : "records") + ", more than the " +
             megabytes(ceiling.bytes) + " of " + ceiling.source +
             "; choose fewer threads (-t), a smaller K or --max-distance");
    return false;
}

// Prints the bytes a run with these options needs: the tables and buffers checked before
// reading and room for the rest of the program. The genome's length changes nothing (counts
// past 16 bits take a few bytes each, at most one per 65536 counts), but a named genome must
// open.
int show_memory_estimate(const batch_options& options) {
    const std::uint64_t need =
        recurrence_table_bytes(options.key_length, options.max_distance) + counting_working_margin;
    if (!options.genome.empty() && options.genome != "-") {
        genome_reader reader;
        if (!genome_reader_open(reader, options.genome)) {
            complain(reader.error);
            return batch_status_failed;
        }
    }
    std::printf("%llu\n", static_cast<unsigned long long>(need));
    return std::fflush(stdout) == 0 ? batch_status_ok : batch_status_failed;
}

std::string output_name(const std::string& path) {
    return path == "-" ? "standard output" : "'" + path + "'";
}

// Compares every output with the genome and with each other by the file each name leads to,
// whatever its spelling (./name, symbolic or hard links, standard output redirected to a file).
// Returns the exit status of a refusal, or batch_status_ok. A device (a terminal, /dev/null)
// takes any number of writers.
int check_output_identities(const std::vector<output_target>& targets,
                            const genome_reader& reader) {
    file_identity genome;
    const bool genome_known = identify_descriptor(reader.fd, genome);
    std::vector<file_identity> identities(targets.size());
    std::vector<bool> known(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const std::string& path = targets[i].path;
        known[i] = path == "-" ? identify_descriptor(STDOUT_FILENO, identities[i])
                               : identify_path(path, identities[i]);
        if (!known[i] || identities[i].character_device) continue;
        if (genome_known && same_file(genome, identities[i])) {
            complain(output_name(path) + " is the genome file; refusing to overwrite it");
            return batch_status_failed;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (known[j] && same_file(identities[j], identities[i])) {
                complain("the outputs " + output_name(targets[j].path) + " and " +
                         output_name(path) + " are one file; give every output a file of its own");
                return batch_status_usage;
            }
        }
    }
    return batch_status_ok;
}

// Prepares every output before reading, so that an unwritable folder is found at once and not
// after the whole genome has been counted.
bool open_outputs(const batch_options& options, std::vector<open_output>& outputs) {
    remove_temporary_files_on_signals();
    for (const output_target& target : planned_outputs(options)) {
        outputs.push_back({target, std::make_unique<output_file>()});
        // The windows' tables take a row at a time while the genome is counted.
        const bool small = target.kind == output_kind::windows_tsv ||
                           target.kind == output_kind::period_bedgraph ||
                           target.kind == output_kind::arrays_bed;
        std::string error;
        if (!open_output_file(*outputs.back().file, target.path, error,
                              small ? small_report_buffer_size : report_buffer_size)) {
            complain(error);
            return false;
        }
    }
    return true;
}

void start_progress(const batch_options& options, const genome_reader& reader,
                    progress_state& progress, counting_options& counting) {
    if (options.quiet || !(options.progress || ::isatty(STDERR_FILENO))) return;
    struct stat info {};
    if (::fstat(reader.fd, &info) == 0 && S_ISREG(info.st_mode)) {
        progress.file_bytes = static_cast<std::uint64_t>(info.st_size);
    }
    counting.progress = show_progress;
    counting.progress_context = &progress;
    if (options.all_pairs) {
        std::fprintf(stderr,
                     "keydist-batch: counting every pair within %d bases: about %.3g pairs per "
                     "base at K = %d (D / 4^K), more on repeats\n",
                     options.max_distance,
                     all_pairs_estimate(1, options.key_length, options.max_distance),
                     options.key_length);
    }
}

// What every writer reads: the counted table and what is derived from it once.
struct run_results {
    recurrence_table table;
    std::vector<std::uint64_t> totals;
    report_rankings rankings;  // only when an output ranks
    genome_stats stats;
    table_periods periods;            // only with --periods
    recurrence_baseline baseline;     // kind none without --expected or --shuffles
    table_significance significance;  // with a baseline
    run_summary summary;
    clock_type::time_point start;
    bool resources_measured = false;         // the times and memory in `summary` are final
    const genome_map* map = nullptr;         // with --windows and --html
    std::vector<double> map_expected_share;  // with the map and a baseline
};

// How a run reads its genome (every pass over it reads it the same way).
genome_reader_options reading_options(const batch_options& options) {
    genome_reader_options reading;
    reading.letters = options.ambiguous_skip ? base_table.data() : ambiguity_table.data();
    reading.recognise_fastq = true;
    reading.refuse_non_nucleotides = true;
    reading.record_names = along_needed(options);  // records and windows are named
    return reading;
}

// --- Baselines (--expected, --shuffles) ---

// Both baselines read the genome again; only a regular file can be.
bool genome_rereadable(const batch_options& options, const genome_reader& reader) {
    if (options.expected_model.empty() && options.shuffles == 0) return true;
    struct stat info {};
    if (::fstat(reader.fd, &info) == 0 && S_ISREG(info.st_mode)) return true;
    complain(std::string(options.shuffles > 0 ? "--shuffles" : "--expected") +
             " reads the genome more than once; '" + options.genome + "' is not a regular file");
    return false;
}

bool fit_model_baseline(const batch_options& options, recurrence_baseline& baseline,
                        std::string& error) {
    parse_markov_model(options.expected_model, baseline.model_name);
    genome_reader reader;
    if (!genome_reader_open(reader, options.genome)) {
        error = reader.error;
        return false;
    }
    reader.options = reading_options(options);
    genome_composition composition;
    composition_init(composition, options.key_length, markov_model_order(baseline.model_name),
                     options.max_distance);
    if (!gather_composition(reader, options.split_records || options.per_record, composition,
                            error) ||
        !genome_reader_close(reader)) {
        if (error.empty()) error = reader.error;
        return false;
    }
    baseline.kind = baseline_kind::model;
    baseline.model = make_model_expectation(composition);
    // Counting every pair: the expected count at d is that of an occurrence at d.
    baseline.model.every_pair = options.all_pairs;
    return true;
}

struct shuffle_progress {
    clock_type::time_point start;
    int copies = 0;
};

void show_shuffle_progress(void* context, int done) {
    const shuffle_progress& progress = *static_cast<const shuffle_progress*>(context);
    std::fprintf(stderr, "keydist-batch: shuffled copy %d of %d counted, %.0f s\n", done,
                 progress.copies, seconds_since(progress.start));
}

bool count_shuffle_baseline(const batch_options& options, const counting_options& counting,
                            clock_type::time_point start, run_results& results,
                            std::string& error) {
    shuffle_options shuffling;
    shuffling.copies = options.shuffles;
    shuffling.preserve = options.shuffle_preserve;
    shuffling.window = options.shuffle_window;
    shuffling.seed = options.seed;
    shuffling.split_records = options.split_records;
    shuffling.all_pairs = options.all_pairs;
    shuffling.threads = shuffle_threads(options);
    shuffling.reading = reading_options(options);
    shuffle_progress progress{start, options.shuffles};
    if (counting.progress != nullptr) {
        shuffling.progress = show_shuffle_progress;
        shuffling.progress_context = &progress;
    }
    results.baseline.kind = baseline_kind::shuffles;
    return count_shuffled_copies(options.genome, results.table, shuffling,
                                 results.baseline.shuffles, error);
}

// The cells listed as most significant in the HTML report.
constexpr std::size_t significant_cells_listed = 100;

// Takes the wall time, CPU time and peak memory once, for every summary and the closing line.
void measure_resources(run_results& results) {
    if (results.resources_measured) return;
    const process_usage usage = measure_process_usage();
    results.summary.wall_seconds = seconds_since(results.start);
    results.summary.cpu_seconds = usage.cpu_seconds;
    results.summary.peak_memory_bytes = usage.peak_memory_bytes;
    results.resources_measured = true;
}

// The provenance part of the summary, known before reading.
void start_summary(run_summary& summary, const batch_options& options, int threads,
                   const genome_reader& reader) {
    summary.program = "keydist-batch";
    summary.version = KEYDIST_VERSION;
    summary.arguments = options.arguments;
    summary.start_time = iso_time_now();
    summary.key_length = options.key_length;
    summary.max_distance = options.max_distance;
    summary.split_records = options.split_records;
    summary.threads = threads;
    summary.options = {summary_integer_option("key-length", options.key_length),
                       summary_integer_option("max-distance", options.max_distance),
                       summary_flag_option("split-records", options.split_records),
                       summary_text_option("ambiguous", options.ambiguous_skip ? "skip" : "n"),
                       summary_integer_option("threads", threads),
                       summary_text_option("report", options.report_path),
                       summary_text_option("tsv", options.tsv_prefix),
                       summary_text_option("html", options.html_path),
                       summary_text_option("summary", options.summary_path),
                       summary_text_option("multiqc", options.multiqc_prefix),
                       summary_text_option("pairs", options.all_pairs ? "all" : "nearest"),
                       summary_flag_option("periods", options.periods),
                       summary_text_option("expected", options.expected_model),
                       summary_integer_option("shuffles", options.shuffles),
                       summary_integer_option("shuffle-preserve", options.shuffle_preserve),
                       summary_integer_option("shuffle-window", options.shuffle_window),
                       summary_integer_option("seed", static_cast<std::int64_t>(options.seed)),
                       summary_flag_option("progress", options.progress),
                       summary_flag_option("quiet", options.quiet)};
    summary.input = describe_input(reader.fd, options.genome, reader.format);
}

// The analyses' headline results in the run summary: the genome's periods and the most
// significant cells.
void summarise_analyses(run_results& results) {
    static const char* const kinds[] = {"fundamental", "harmonic", "higher_order"};
    constexpr std::size_t cells_listed = 20;
    if (!results.periods.scopes.empty()) {
        results.summary.periods_called = true;
        for (const called_period& period : results.periods.scopes.front().periods) {
            if (results.periods.scopes.front().key != -1) break;
            summary_period entry;
            entry.period = period.period;
            entry.kind = kinds[static_cast<int>(period.kind)];
            entry.family = period.family;
            entry.strength = period.strength;
            entry.score = period.score;
            entry.recurrences = period.recurrences;
            results.summary.periods.push_back(entry);
        }
    }
    if (results.baseline.kind != baseline_kind::none && !results.significance.lowest.empty()) {
        results.summary.cells_scored = true;
        for (const significant_cell& cell : results.significance.lowest) {
            if (results.summary.significant_cells.size() == cells_listed) break;
            summary_cell entry;
            entry.key_string = key_string_letters(cell.key, results.table.key_length);
            entry.distance = cell.distance;
            entry.observed = cell.count;
            entry.expected = cell.expected;
            entry.score = cell.q_value;
            results.summary.significant_cells.push_back(entry);
        }
    }
}

void write_output(report_sink& sink, output_kind kind, const batch_options& options, int threads,
                  run_results& results) {
    switch (kind) {
        case output_kind::report:
            write_report(sink, options.genome, results.table, results.totals, results.rankings);
            break;
        case output_kind::totals_tsv:
            if (!options.per_record) write_totals_tsv(sink, results.totals, &results.baseline);
            break;
        case output_kind::recurrences_tsv:
            if (!options.per_record) {
                write_recurrences_tsv(sink, results.table, &results.baseline,
                                      &results.significance);
            }
            break;
        case output_kind::periods_tsv:
            if (options.per_record) break;  // written along the genome, record by record
            write_periods_tsv(sink, results.periods, options.key_length);
            break;
        case output_kind::power_tsv:
            if (options.per_record) break;  // written along the genome, record by record
            write_power_tsv(sink, results.periods, options.key_length);
            break;
        case output_kind::windows_tsv:
        case output_kind::period_bedgraph:
        case output_kind::arrays_bed:
            break;  // written along the genome as the windows finished
        case output_kind::html: {
            html_report_summary summary;
            summary.genome_name = options.genome;
            summary.stats = results.stats;
            summary.key_length = options.key_length;
            summary.max_distance = options.max_distance;
            summary.options = batch_options_line(options, threads);
            summary.version = KEYDIST_VERSION;
            summary.date = results.summary.start_time;
            summary.map = results.map;
            if (!results.map_expected_share.empty())
                summary.map_expected_share = &results.map_expected_share;
            write_html_report(sink, summary, results.table, results.totals, results.rankings,
                              &results.baseline, &results.significance,
                              options.periods ? &results.periods : nullptr);
            break;
        }
        case output_kind::multiqc_spectrum:
            write_multiqc_spectrum(
                sink, multiqc_sample_name(options.multiqc_prefix), results.summary, results.totals,
                results.baseline.kind != baseline_kind::none ? &results.baseline.totals : nullptr);
            break;
        case output_kind::multiqc_periods:
            write_multiqc_periods(sink, multiqc_sample_name(options.multiqc_prefix),
                                  results.summary);
            break;
        case output_kind::multiqc_general_stats:
            write_multiqc_general_stats(sink, multiqc_sample_name(options.multiqc_prefix),
                                        results.summary);
            break;
        case output_kind::summary:
            measure_resources(results);
            write_summary_json(sink, results.summary);
            break;
    }
}

bool ranks(output_kind kind) { return kind == output_kind::report || kind == output_kind::html; }

// Writes every output, then, only when all are complete, puts each in place.
bool write_outputs(std::vector<open_output>& outputs, const batch_options& options, int threads,
                   run_results& results) {
    std::string error;
    for (open_output& output : outputs) {
        write_output(output.file->sink, output.target.kind, options, threads, results);
        if (!finish_output_file(*output.file, error)) {
            complain(error);
            return false;
        }
    }
    for (open_output& output : outputs) {
        if (!put_output_file_in_place(*output.file, error)) {
            complain(error);
            return false;
        }
    }
    return true;
}

// Reads the genome's first block before any output is created: its compression and format are
// recognised, and a text that is not nucleotides is refused.
bool start_reading(const batch_options& options, genome_reader& reader) {
    reader.options = reading_options(options);
    if (genome_reader_start(reader)) return true;
    reader.error += "; nothing was written";
    return false;
}

// A genome without bases gives all-zero outputs: say so, and why that may be.
void warn_if_empty(const genome_reader& reader) {
    if (reader.stats.bases > 0) return;
    std::string message = "warning: genome file '" + reader.name + "' holds no bases";
    const first_line_facts& line = reader.first_line;
    if (line.is_header && (line.lone_carriage_returns > 0 || line.length > 1000000)) {
        message += "; its first line is a header of " + std::to_string(line.length) + " bytes" +
                   (line.lone_carriage_returns > 0
                        ? " holding " + std::to_string(line.lone_carriage_returns) +
                              " lone carriage returns"
                        : std::string()) +
                   ": the file probably has CR-only line ends (old Mac text), which do not end "
                   "lines; convert them to LF (tr '\\r' '\\n')";
    }
    complain(message + "; the outputs count nothing");
}

}  // namespace

namespace {

int run_steps(const batch_options& options, std::vector<open_output>& outputs) {
    const clock_type::time_point start = clock_type::now();
    const int threads = options.threads > 0 ? options.threads : default_thread_count();
    if (options.memory_estimate) return show_memory_estimate(options);
    if (!check_memory(options)) return batch_status_usage;

    genome_reader reader;
    // Record names and lengths cost a second look at the text: only for a summary.
    record_catalog catalog;
    for (const output_target& target : planned_outputs(options)) {
        if (target.kind == output_kind::summary) reader.catalog = &catalog;
    }
    if (!genome_reader_open(reader, options.genome) || !start_reading(options, reader)) {
        complain(reader.error);
        return batch_status_failed;
    }
    const int refusal = check_output_identities(planned_outputs(options), reader);
    if (refusal != batch_status_ok) return refusal;
    if (!genome_rereadable(options, reader)) {
        static_cast<void>(genome_reader_close(reader));
        return batch_status_usage;
    }
    if (!open_outputs(options, outputs)) {
        discard_all(outputs);
        return batch_status_failed;
    }

    run_results results;
    results.start = start;
    start_summary(results.summary, options, threads, reader);
    recurrence_table_init(results.table, options.key_length, options.max_distance);
    counting_options counting;
    counting.threads = threads;
    counting.split_records = options.split_records;
    // A small genome may be counted sparsely when every output reads only totals and rankings.
    counting.sparse_allowed = true;
    for (const open_output& output : outputs) {
        const output_kind kind = output.target.kind;
        if (kind != output_kind::report && kind != output_kind::totals_tsv) {
            counting.sparse_allowed = false;
        }
    }
    // Period calling reads the cells of every key-string.
    // Period calling and the baselines read the cells of every key-string.
    if (options.periods || options.shuffles > 0 || !options.expected_model.empty()) {
        counting.sparse_allowed = false;
    }
    progress_state progress{start, start, &reader, 0};
    start_progress(options, reader, progress, counting);
    // Tables of every record and windows: written while the genome is counted.
    batch_along along;
    if (along_needed(options)) {
        along_sinks sinks;
        for (open_output& output : outputs) {
            report_sink* const sink = &output.file->sink;
            switch (output.target.kind) {
                case output_kind::totals_tsv:
                    sinks.totals = sink;
                    break;
                case output_kind::recurrences_tsv:
                    sinks.recurrences = sink;
                    break;
                case output_kind::periods_tsv:
                    if (options.per_record) sinks.periods = sink;
                    break;
                case output_kind::power_tsv:
                    if (options.per_record) sinks.power = sink;
                    break;
                case output_kind::windows_tsv:
                    sinks.windows = sink;
                    break;
                case output_kind::period_bedgraph:
                    sinks.bedgraph = sink;
                    break;
                case output_kind::arrays_bed:
                    sinks.arrays = sink;
                    break;
                default:
                    break;
            }
        }
        batch_along_start(along, options, threads, results.table, sinks);
        counting.observer = &along.observer;
        counting.split_records = options.split_records || options.per_record;
    }
    // With --per-record the counted table ends empty unless the genome's is kept (for -o and
    // --html): the genome's baseline and periods are needed only then.
    const bool genome_analysed = !options.per_record || along_keeps_genome_table(options);
    std::string error;
    if (!options.expected_model.empty() && genome_analysed &&
        !fit_model_baseline(options, results.baseline, error)) {
        complain(error + "; nothing was written");
        discard_all(outputs);
        return batch_status_failed;
    }
    std::uint64_t pairs = 0;
    if (options.all_pairs && counting.progress != nullptr) progress.pairs = &pairs;
    const bool counted =
        options.all_pairs ? count_genome_all_pairs(reader, results.table, counting, &pairs, error)
                          : count_genome(reader, results.table, counting, error);
    if (along_needed(options)) {
        batch_along_finish(along, counted);
        if (along.consumer.mapped) results.map = &along.consumer.map;
    }
    if (!counted || !genome_reader_close(reader)) {
        complain((error.empty() ? reader.error : error) + "; nothing was written");
        discard_all(outputs);
        return batch_status_failed;
    }
    results.stats = reader.stats;
    reader.catalog = nullptr;
    record_catalog_finish(catalog, reader.stats.bases);
    warn_if_empty(reader);
    if (options.shuffles > 0 && !count_shuffle_baseline(options, counting, start, results, error)) {
        complain(error + "; nothing was written");
        discard_all(outputs);
        return batch_status_failed;
    }
    if (results.baseline.kind != baseline_kind::none) {
        baseline_finish_totals(results.baseline);
        for (const open_output& output : outputs) {
            if (output.target.kind == output_kind::recurrences_tsv ||
                output.target.kind == output_kind::html) {
                compute_table_significance(results.baseline, results.table,
                                           significant_cells_listed, results.significance);
                break;
            }
        }
    }

    sum_distance_totals(results.table, results.totals);
    if (options.per_record && !along_keeps_genome_table(options))
        results.totals = along.genome_totals;
    if (results.map != nullptr && results.baseline.kind != baseline_kind::none) {
        results.map_expected_share = genome_map_expected_share(
            *results.map, results.baseline.totals, results.table.positions);
    }
    summarise_reading(results.stats, &catalog, results.summary);
    summarise_counts(results.table, results.totals, results.summary);
    if (options.periods && genome_analysed) {
        table_periods_options period_options;
        period_options.all_pairs = options.all_pairs;
        period_options.threads = threads;
        // Periods stand out from the baseline when there is one, else from a smooth fit.
        period_baseline baseline;
        if (results.baseline.kind != baseline_kind::none) {
            baseline.totals = &results.baseline.totals;
            baseline.row = [](const void* context, key_index key, std::vector<double>& expected) {
                baseline_expected_row(*static_cast<const recurrence_baseline*>(context), key,
                                      expected);
            };
            baseline.context = &results.baseline;
        }
        call_table_periods(results.table, results.totals, baseline, period_options,
                           results.periods);
    }
    summarise_analyses(results);
    for (const open_output& output : outputs) {
        if (ranks(output.target.kind)) {
            rank_report_tables(results.table, results.rankings, threads);
            break;
        }
    }
    if (!write_outputs(outputs, options, threads, results)) {
        discard_all(outputs);
        return batch_status_failed;
    }
    measure_resources(results);
    if (!options.quiet) show_summary(results.summary);
    return batch_status_ok;
}

}  // namespace

int run_batch(const batch_options& options) {
    std::vector<open_output> outputs;
    try {
        return run_steps(options, outputs);
    } catch (const std::bad_alloc&) {
        // The memory check leaves room for what a run needs; this is what remains when the
        // system still says no.
        complain("out of memory; nothing was written");
        discard_all(outputs);
        return batch_status_failed;
    }
}

}  // namespace keydist
