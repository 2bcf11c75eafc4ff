// The run summary's parts the front end fills: provenance before counting, resources at the
// end, and the closing line on standard error.
#include <cstdio>

#include "batch/batch_stages.h"

namespace keydist {

// Call this once the genome's first block has been read, because the description of the input
// takes the reader's descriptor and its recognised format. Bases, records, times and memory are
// not set here; later stages fill them in.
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
    // These are the values in force: `threads` is the resolved count, so a run with
    // options.threads at 0 and a default of 8 is listed with 8. The rate is blanked when no
    // expected model is set, even if the options hold one.
    summary.options = {
        summary_integer_option("key-length", options.key_length),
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
        summary_text_option("rate",
                            options.expected_model.empty() ? std::string() : options.expected_rate),
        summary_integer_option("shuffles", options.shuffles),
        summary_integer_option("shuffle-preserve", options.shuffle_preserve),
        summary_integer_option("shuffle-window", options.shuffle_window),
        summary_integer_option("seed", static_cast<std::int64_t>(options.seed)),
        summary_flag_option("progress", options.progress),
        summary_flag_option("quiet", options.quiet)};
    summary.input = describe_input(reader.fd, options.genome, reader.format);
}

void measure_resources(run_results& results) {
    // The first call fixes the figures. A second measurement would give later times, and the
    // closing line would then disagree with a summary already written.
    if (results.resources_measured) return;
    const process_usage usage = measure_process_usage();
    // Counted from the start of run_stages, so opening the genome and planning the outputs are
    // included.
    results.summary.wall_seconds = seconds_since(results.start);
    results.summary.cpu_seconds = usage.cpu_seconds;
    results.summary.peak_memory_bytes = usage.peak_memory_bytes;
    results.resources_measured = true;
}

// Call after measure_resources, which puts the times and the peak memory into the summary printed
// here.
void show_closing_line(const run_summary& summary, const batch_options& options) {
    // With several genomes each line needs a name to tell it from the others; with one the prefix
    // stays empty.
    const std::string genome =
        options.genomes.size() > 1 ? "'" + options.genome + "': " : std::string();
    // Standard error keeps this line out of an output sent to standard output. A count of 1 prints
    // "1 record", while 0 or 2 take the plural.
    std::fprintf(stderr,
                 "keydist-batch: %s%llu bases read, %llu N, %llu record%s, K = %d; wall %.2f s, "
                 "CPU %.2f s, peak memory %s\n",
                 genome.c_str(), static_cast<unsigned long long>(summary.bases),
                 static_cast<unsigned long long>(summary.n_bases),
                 static_cast<unsigned long long>(summary.records), summary.records == 1 ? "" : "s",
                 summary.key_length, summary.wall_seconds, summary.cpu_seconds,
                 megabytes(summary.peak_memory_bytes).c_str());
}

}  // namespace keydist
