#include "batch/batch_run.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_along.h"
#include "batch/batch_output.h"
#include "counting/genome_counting.h"
#include "report/html_report.h"
#include "report/ranking.h"
#include "report/report_writer.h"
#include "report/tsv_tables.h"
#include "sequence/file_identity.h"
#include "sequence/genome_reader.h"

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

// What a run may use: the least of physical memory, the address-space and data ulimits and a
// control-group limit, with where that least comes from.
struct memory_ceiling {
    std::uint64_t bytes = UINT64_MAX;
    const char* source = "";
};

void lower_ceiling(memory_ceiling& ceiling, std::uint64_t bytes, const char* source) {
    if (bytes < ceiling.bytes) ceiling = memory_ceiling{bytes, source};
}

void lower_ceiling_by_file(memory_ceiling& ceiling, const char* path) {
    std::ifstream file(path);
    std::uint64_t value = 0;
    if (file >> value) lower_ceiling(ceiling, value, "the control group's memory limit");
}

memory_ceiling memory_available() {
    memory_ceiling ceiling;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0) {
        lower_ceiling(ceiling,
                      static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size),
                      "physical memory");
    }
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        lower_ceiling(ceiling, limit.rlim_cur, "the address-space limit (ulimit -v)");
    }
    if (::getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        lower_ceiling(ceiling, limit.rlim_cur, "the data-size limit (ulimit -d)");
    }
    lower_ceiling_by_file(ceiling, "/sys/fs/cgroup/memory.max");  // "max" when unlimited
    lower_ceiling_by_file(ceiling, "/sys/fs/cgroup/memory/memory.limit_in_bytes");
    return ceiling;
}

// Room beside the tables for the reader's buffers, the output buffers, the counter's state
// and the program itself.
constexpr std::uint64_t working_margin = std::uint64_t{64} << 20;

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
    std::fprintf(stderr, "keydist-batch: %.1f M bases read%s, %.0f s\n",
                 static_cast<double>(stats.bases) / 1e6, share, seconds_since(progress.start));
}

std::string iso_date_now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

void show_summary(const genome_stats& stats, int key_length, clock_type::time_point start) {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    const double cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    const std::uint64_t peak = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // kB on Linux
    std::fprintf(stderr,
                 "keydist-batch: %llu bases read, %llu N, %llu records, K = %d; wall %.2f s, "
                 "CPU %.2f s, peak memory %s\n",
                 static_cast<unsigned long long>(stats.bases),
                 static_cast<unsigned long long>(stats.n_bases),
                 static_cast<unsigned long long>(stats.records), key_length, seconds_since(start),
                 cpu, megabytes(peak).c_str());
}

struct open_output {
    output_target target;
    std::unique_ptr<batch_output> file;
};

void discard_all(std::vector<open_output>& outputs) {
    for (open_output& output : outputs) {
        if (output.file) batch_output_discard(*output.file);
    }
}

// Refuses a K and D whose tables cannot fit, before anything is read.
bool check_memory(const batch_options& options) {
    std::uint64_t need = recurrence_table_bytes(options.key_length, options.max_distance);
    if (along_keeps_genome_table(options)) {  // the genome's table beside the record's
        need += static_cast<std::uint64_t>(key_count_for(options.key_length)) *
                (static_cast<std::uint64_t>(options.max_distance) + 1) * sizeof(std::uint32_t);
    }
    const memory_ceiling ceiling = memory_available();
    if (need + working_margin <= ceiling.bytes) return true;
    complain("K = " + std::to_string(options.key_length) + " with distances up to " +
             std::to_string(options.max_distance) + " needs " + megabytes(need) +
             " for its tables and buffers, more than the " + megabytes(ceiling.bytes) + " of " +
             ceiling.source + "; choose a smaller K or --max-distance");
    return false;
}

// Prepares every output before reading, so that an unwritable folder is found at once and not
// after the whole genome has been counted.
bool open_outputs(const batch_options& options, const genome_reader& reader,
                  std::vector<open_output>& outputs) {
    batch_output_remove_on_signals();
    for (const output_target& target : planned_outputs(options)) {
        outputs.push_back({target, std::make_unique<batch_output>()});
        if (target.path != "-" && is_same_file(reader.fd, target.path)) {
            complain("'" + target.path + "' is the genome file; refusing to overwrite it");
            return false;
        }
        std::string error;
        if (!batch_output_open(*outputs.back().file, target.path, error)) {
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
    const genome_map* map = nullptr;  // with --windows and --html
};

void write_output(report_sink& sink, output_kind kind, const batch_options& options, int threads,
                  const run_results& results) {
    switch (kind) {
        case output_kind::report:
            write_report(sink, options.genome, results.table, results.totals, results.rankings);
            break;
        case output_kind::totals_tsv:
            if (!options.per_record) write_totals_tsv(sink, results.totals);
            break;
        case output_kind::recurrences_tsv:
            if (!options.per_record) write_recurrences_tsv(sink, results.table);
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
            summary.date = iso_date_now();
            summary.map = results.map;
            write_html_report(sink, summary, results.table, results.totals, results.rankings);
            break;
        }
    }
}

bool ranks(output_kind kind) { return kind == output_kind::report || kind == output_kind::html; }

// Writes every output, then, only when all are complete, puts each in place.
bool write_outputs(std::vector<open_output>& outputs, const batch_options& options, int threads,
                   const run_results& results) {
    std::string error;
    for (open_output& output : outputs) {
        write_output(output.file->sink, output.target.kind, options, threads, results);
        if (!batch_output_finish(*output.file, error)) {
            complain(error);
            return false;
        }
    }
    for (open_output& output : outputs) {
        if (!batch_output_commit(*output.file, error)) {
            complain(error);
            return false;
        }
    }
    return true;
}

}  // namespace

int run_batch(const batch_options& options) {
    const clock_type::time_point start = clock_type::now();
    const int threads = options.threads > 0 ? options.threads : default_thread_count();
    if (!check_memory(options)) return batch_status_usage;

    genome_reader reader;
    if (!genome_reader_open(reader, options.genome)) {
        complain(reader.error);
        return batch_status_failed;
    }
    std::vector<open_output> outputs;
    if (!open_outputs(options, reader, outputs)) {
        discard_all(outputs);
        return batch_status_failed;
    }

    run_results results;
    recurrence_table_init(results.table, options.key_length, options.max_distance);
    counting_options counting;
    counting.threads = threads;
    counting.split_records = options.split_records;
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
    std::string error;
    const bool counted = count_genome(reader, results.table, counting, error);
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

    sum_distance_totals(results.table, results.totals);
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
    if (!options.quiet) show_summary(results.stats, options.key_length, start);
    return batch_status_ok;
}

}  // namespace keydist
