// The count: the genome through the counter (with the baseline's own passes and the work along
// the genome), with progress on standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "batch/batch_stages.h"
#include "counting/all_pairs_counter.h"
#include "counting/genome_counting.h"
#include "expectation/genome_composition.h"
#include "expectation/shuffle_baseline.h"

namespace keydist {

namespace {

struct progress_state {
    batch_clock::time_point start;
    batch_clock::time_point last;
    const genome_reader* reader = nullptr;
    std::uint64_t file_bytes = 0;          // size of a plain genome file; 0 when unknown
    const std::uint64_t* pairs = nullptr;  // --pairs all: pairs counted so far
};

constexpr std::chrono::seconds progress_interval{2};

void show_progress(void* context, const genome_stats& stats) {
    progress_state& progress = *static_cast<progress_state*>(context);
    const batch_clock::time_point now = batch_clock::now();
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

// --- Baselines (--expected, --shuffles) ---

// The chain `baseline.model_name` fitted on the genome, for distances up to `max_distance`, with
// key-strings recurring at `rate`.
bool fit_chain_baseline(const batch_options& options, const file_version& genome_version,
                        std::int32_t max_distance, expectation_rate rate,
                        recurrence_baseline& baseline, std::string& error) {
    genome_reader reader;
    if (!genome_reader_open(reader, options.genome)) {
        error = reader.error;
        return false;
    }
    reader.options = reading_options(options, genome_version);
    genome_composition composition;
    composition_init(composition, options.key_length, markov_model_order(baseline.model_name),
                     max_distance);
    if (!gather_composition(reader, options.split_records || options.per_record, composition,
                            error) ||
        !genome_reader_close(reader)) {
        if (error.empty()) error = reader.error;
        return false;
    }
    baseline.kind = baseline_kind::model;
    baseline.model = make_model_expectation(composition, rate);
    // Counting every pair: the expected count at d is that of an occurrence at d.
    baseline.model.every_pair = options.all_pairs;
    return true;
}

bool fit_model_baseline(const batch_options& options, const file_version& genome_version,
                        recurrence_baseline& baseline, std::string& error) {
    parse_markov_model(options.expected_model, baseline.model_name);
    expectation_rate rate = expectation_rate::observed;
    parse_expectation_rate(options.expected_rate, rate);
    return fit_chain_baseline(options, genome_version, options.max_distance, rate, baseline, error);
}

// The chain of period calling's shortest distances (period_baseline.short_totals) for a run
// with --periods and no baseline: a first-order chain, fitted on the genome when it can be read
// again (a regular file). Returns false only when reading fails; `baseline` stays of kind none
// when the genome cannot be read again.
bool fit_short_baseline(const batch_options& options, const file_version& genome_version,
                        recurrence_baseline& baseline, std::string& error) {
    struct stat info {};
    if (options.genome == "-" || ::stat(options.genome.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode))
        return true;
    baseline.model_name = short_distance_model;
    const std::int32_t longest = short_expectation_distance(options.key_length, options.all_pairs,
                                                            period_options{}, options.max_distance);
    if (!fit_chain_baseline(options, genome_version, longest, short_distance_rate, baseline, error))
        return false;
    baseline_finish_totals(baseline);
    return true;
}

struct shuffle_progress {
    batch_clock::time_point start;  // of the run
    batch_clock::time_point copies_start;
    batch_clock::time_point last;
    int copies = 0;
};

// At most one line every two seconds (as while counting), with the time the copies left
// should take at the pace of those done; none for the last copy (the closing line follows).
void show_shuffle_progress(void* context, int done) {
    shuffle_progress& progress = *static_cast<shuffle_progress*>(context);
    const batch_clock::time_point now = batch_clock::now();
    if (done >= progress.copies || now - progress.last < progress_interval) return;
    progress.last = now;
    const double spent = std::chrono::duration<double>(now - progress.copies_start).count();
    const double left = spent / done * (progress.copies - done);
    std::fprintf(stderr,
                 "keydist-batch: shuffled copy %d of %d counted, %.0f s, about %.0f s left\n", done,
                 progress.copies, seconds_since(progress.start), left);
}

bool count_shuffle_baseline(const batch_options& options, const counting_options& counting,
                            batch_clock::time_point start, run_results& results,
                            std::string& error) {
    shuffle_options shuffling;
    shuffling.copies = options.shuffles;
    shuffling.preserve = options.shuffle_preserve;
    shuffling.window = options.shuffle_window;
    shuffling.seed = options.seed;
    shuffling.split_records = options.split_records;
    shuffling.all_pairs = options.all_pairs;
    shuffling.threads = shuffle_threads(options);
    shuffling.reading = reading_options(options, results.genome_version);
    const batch_clock::time_point now = batch_clock::now();
    shuffle_progress progress{start, now, now, options.shuffles};
    if (counting.progress != nullptr) {
        shuffling.progress = show_shuffle_progress;
        shuffling.progress_context = &progress;
    }
    results.baseline.kind = baseline_kind::shuffles;
    return count_shuffled_copies(options.genome, results.table, shuffling,
                                 results.baseline.shuffles, error);
}

// A genome without bases gives all-zero outputs: say so, and why that may be.
void warn_if_empty(const genome_reader& reader) {
    if (reader.stats.bases > 0) return;
    std::string message = "warning: genome file '" + reader.name + "' holds no bases";
    const first_line_facts& line = reader.first_line;
    if (line.is_header && line.lone_carriage_returns > 0) {
        message += "; its first line is a header of " + std::to_string(line.length) +
                   " bytes holding " + std::to_string(line.lone_carriage_returns) +
                   " lone carriage returns: the file probably has CR-only line ends (old Mac "
                   "text), which do not end lines; convert them to LF (tr '\\r' '\\n')";
    } else if (line.is_header && line.length > 1000000) {
        message += "; its first line is a header of " + std::to_string(line.length) +
                   " bytes: a header line is skipped whole up to its line feed, so bases on the "
                   "header's own line (no line feed after the name) are not read";
    }
    batch_complain(message + "; the outputs count nothing");
}

// Records renamed for the tables: said once, with the first as an example.
void warn_about_names(const record_walk& walk) {
    if (walk.renamed > 0) {
        batch_complain("warning: " + std::to_string(walk.renamed) + " record" +
                       (walk.renamed == 1 ? " has" : "s have") +
                       " the name of an earlier record and got a suffix in the tables (the "
                       "first: '" +
                       walk.first_renamed + "' is '" + walk.first_renamed_to + "')");
    }
    if (walk.names_cleaned > 0) {
        batch_complain("warning: " + std::to_string(walk.names_cleaned) + " record name" +
                       (walk.names_cleaned == 1 ? " holds" : "s hold") +
                       " control characters, written as '_' in the tables");
    }
}

// How the genome is counted: threads, records, and whether a small genome may be counted
// sparsely (only when every output reads totals and rankings alone).
counting_options plan_counting(const batch_options& options, int threads,
                               const std::vector<open_output>& outputs) {
    counting_options counting;
    counting.threads = threads;
    counting.split_records = options.split_records;
    counting.sparse_allowed = true;
    for (const open_output& output : outputs) {
        const output_kind kind = output.target.kind;
        if (kind != output_kind::report && kind != output_kind::totals_tsv) {
            counting.sparse_allowed = false;
        }
    }
    // Period calling and the baselines read the cells of every key-string.
    if (options.periods || options.shuffles > 0 || !options.expected_model.empty()) {
        counting.sparse_allowed = false;
    }
    return counting;
}

// The tables of every record and the windows, written while the genome is counted: the
// outputs they go to.
along_sinks sinks_along(const batch_options& options, std::vector<open_output>& outputs) {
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
    return sinks;
}

int fail_count(const std::string& error, std::vector<open_output>& outputs) {
    batch_complain(error + "; nothing was written");
    discard_all(outputs);
    return batch_status_failed;
}

}  // namespace

bool genome_analysed(const batch_options& options) {
    // With --per-record the counted table ends empty unless the genome's is kept (for -o, --html
    // and --matrix): the genome's baseline and periods are needed only then.
    return !options.per_record || along_keeps_genome_table(options);
}

int count_stage(const batch_options& options, int threads, batch_genome& genome,
                std::vector<open_output>& outputs, batch_along& along, run_results& results) {
    genome_reader& reader = genome.reader;
    recurrence_table_init(results.table, options.key_length, options.max_distance);
    counting_options counting = plan_counting(options, threads, outputs);
    progress_state progress{results.start, results.start, &reader, 0};
    start_progress(options, reader, progress, counting);
    std::string error;
    if (!options.expected_model.empty() && genome_analysed(options) &&
        !fit_model_baseline(options, results.genome_version, results.baseline, error)) {
        return fail_count(error, outputs);
    }
    if (options.periods && options.expected_model.empty() && options.shuffles == 0 &&
        genome_analysed(options) &&
        !fit_short_baseline(options, results.genome_version, results.short_baseline, error)) {
        return fail_count(error, outputs);
    }
    // Started once nothing but the count can fail: from here its thread is always ended.
    if (along_needed(options)) {
        batch_along_start(along, options, threads, results.table, sinks_along(options, outputs));
        counting.observer = &along.observer;
        counting.split_records = options.split_records || options.per_record;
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
        return fail_count(error.empty() ? reader.error : error, outputs);
    }
    results.stats = reader.stats;
    reader.catalog = nullptr;
    record_catalog_finish(genome.catalog, reader.stats.bases);
    warn_if_empty(reader);
    if (along_needed(options)) warn_about_names(along.walk);
    if (options.shuffles > 0 &&
        !count_shuffle_baseline(options, counting, results.start, results, error)) {
        return fail_count(error, outputs);
    }
    return batch_status_ok;
}

}  // namespace keydist
