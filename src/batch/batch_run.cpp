#include "batch/batch_run.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "counting/genome_counting.h"
#include "counting/memory_ceiling.h"
#include "report/html_report.h"
#include "report/multiqc_content.h"
#include "report/output_file.h"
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
    std::uint64_t file_bytes = 0;  // size of a plain genome file; 0 when unknown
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
    std::fprintf(stderr, "keydist-batch: %llu bases read%s, %.0f s\n",
                 static_cast<unsigned long long>(stats.bases), share,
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

// Refuses a K and D whose tables cannot fit, before anything is read.
bool check_memory(const batch_options& options) {
    std::string message;
    if (counting_fits_in_memory(options.key_length, options.max_distance, message)) return true;
    complain(message + "; choose a smaller K or --max-distance");
    return false;
}

// A genome this large may count more than 32-bit cells hold, and then needs 64-bit cells beside
// them: 2^32 bases of text, or a compressed file that may inflate to that much (at 8 to 1).
constexpr std::uint64_t large_plain_genome = std::uint64_t{1} << 32;
constexpr std::uint64_t large_compressed_genome = std::uint64_t{1} << 29;

// Prints the bytes a run with these options needs: the tables and buffers checked before
// reading, room for the rest of the program, and 64-bit cells for a genome that needs them.
int show_memory_estimate(const batch_options& options) {
    std::uint64_t need =
        recurrence_table_bytes(options.key_length, options.max_distance) + counting_working_margin;
    if (!options.genome.empty() && options.genome != "-") {
        genome_reader reader;
        if (!genome_reader_open(reader, options.genome)) {
            complain(reader.error);
            return batch_status_failed;
        }
        const input_facts input = describe_input(reader.fd, options.genome, compression::none);
        const std::uint64_t size =
            input.size_bytes < 0 ? 0 : static_cast<std::uint64_t>(input.size_bytes);
        const bool large =
            size >= (input.format == "plain" ? large_plain_genome : large_compressed_genome);
        if (large) {
            need += static_cast<std::uint64_t>(key_count_for(options.key_length)) *
                    (static_cast<std::uint64_t>(options.max_distance) + 1) * sizeof(std::uint64_t);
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
        std::string error;
        if (!open_output_file(*outputs.back().file, target.path, error)) {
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
}

// What every writer reads: the counted table and what is derived from it once.
struct run_results {
    recurrence_table table;
    std::vector<std::uint64_t> totals;
    report_rankings rankings;  // only when an output ranks
    genome_stats stats;
    run_summary summary;
    clock_type::time_point start;
    bool resources_measured = false;  // the times and memory in `summary` are final
};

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
                       summary_flag_option("progress", options.progress),
                       summary_flag_option("quiet", options.quiet)};
    summary.input = describe_input(reader.fd, options.genome, reader.format);
}

void write_output(report_sink& sink, output_kind kind, const batch_options& options, int threads,
                  run_results& results) {
    switch (kind) {
        case output_kind::report:
            write_report(sink, options.genome, results.table, results.totals, results.rankings);
            break;
        case output_kind::totals_tsv:
            write_totals_tsv(sink, results.totals);
            break;
        case output_kind::recurrences_tsv:
            write_recurrences_tsv(sink, results.table);
            break;
        case output_kind::html: {
            html_report_summary summary;
            summary.genome_name = options.genome;
            summary.stats = results.stats;
            summary.key_length = options.key_length;
            summary.max_distance = options.max_distance;
            summary.options = batch_options_line(options, threads);
            summary.version = KEYDIST_VERSION;
            summary.date = results.summary.start_time;
            write_html_report(sink, summary, results.table, results.totals, results.rankings);
            break;
        }
        case output_kind::multiqc_spectrum:
            write_multiqc_spectrum(sink, multiqc_sample_name(options.multiqc_prefix),
                                   results.summary, results.totals);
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
    reader.options.letters = options.ambiguous_skip ? base_table.data() : ambiguity_table.data();
    reader.options.recognise_fastq = true;
    reader.options.refuse_non_nucleotides = true;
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
    progress_state progress{start, start, &reader, 0};
    start_progress(options, reader, progress, counting);
    std::string error;
    if (!count_genome(reader, results.table, counting, error) || !genome_reader_close(reader)) {
        complain((error.empty() ? reader.error : error) + "; nothing was written");
        discard_all(outputs);
        return batch_status_failed;
    }
    results.stats = reader.stats;
    reader.catalog = nullptr;
    record_catalog_finish(catalog, reader.stats.bases);
    warn_if_empty(reader);

    sum_distance_totals(results.table, results.totals);
    summarise_reading(results.stats, &catalog, results.summary);
    summarise_counts(results.table, results.totals, results.summary);
    for (const open_output& output : outputs) {
        if (ranks(output.target.kind)) {
            rank_report_tables(results.table, results.rankings);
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
