/*
 * Takes one run through its stages in a fixed order and turns the outcome into an exit status. A
 * stage that returns anything but batch_status_ok ends the run at once. The list of outputs
 * belongs to run_batch, outside the stages, so the temporary files can still be found and removed
 * when an allocation fails halfway.
 */
#include "batch/batch_run.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "batch/batch_stages.h"

namespace keydist {

void batch_complain(const std::string& message) {
    std::fprintf(stderr, "keydist-batch: %s\n", message.c_str());
}

double seconds_since(batch_clock::time_point start) {
    return std::chrono::duration<double>(batch_clock::now() - start).count();
}

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

void discard_all(std::vector<open_output>& outputs) {
    for (open_output& output : outputs) {
        // An entry joins the list before its file is opened, so this also reaches the one whose
        // opening failed.
        if (output.file) discard_output_file(*output.file);
    }
}

namespace {

int run_stages(const batch_options& options, std::vector<open_output>& outputs) {
    const batch_clock::time_point start = batch_clock::now();
    const int threads = options.threads > 0 ? options.threads : default_thread_count();
    // The estimate comes before check_memory, so it is printed even for a K and D that the check
    // would refuse.
    if (options.memory_estimate) return show_memory_estimate(options);
    if (!check_memory(options)) return batch_status_usage;

    batch_genome genome;
    int status = start_genome(options, genome);
    if (status == batch_status_ok) {
        // Planning needs the reader already open: the outputs are compared with its descriptor, so
        // that none of them replaces the genome.
        status = plan_outputs(options, genome.reader, outputs);
    }
    if (status != batch_status_ok) return status;

    run_results results;
    results.start = start;
    results.genome_version = genome.reader.version;
    start_summary(results.summary, options, threads, genome.reader);
    batch_along along;
    status = count_stage(options, threads, genome, outputs, along, results);
    if (status != batch_status_ok) return status;

    analyse_stage(options, threads, outputs, genome, along, results);

    if (!write_outputs(outputs, options, threads, results)) {
        discard_all(outputs);
        return batch_status_failed;
    }
    measure_resources(results);
    if (!options.quiet) show_closing_line(results.summary, options);
    return batch_status_ok;
}

}  // namespace

int run_batch(const batch_options& options) {
    std::vector<open_output> outputs;
    try {
        return run_stages(options, outputs);
    } catch (const std::bad_alloc&) {
        // The memory check leaves room for what a run needs; this is what remains when the
        // system still says no.
        batch_complain("out of memory; nothing was written");
        discard_all(outputs);
        return batch_status_failed;
    }
}

}  // namespace keydist
