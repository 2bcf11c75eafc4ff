// The stages of one keydist-batch run, in the order run_batch takes them, and what passes
// between them:
//  1. read the genome's start: its format, a text that is not nucleotides (batch_read.cpp);
//  2. plan the outputs: every output opened beside its target before anything is counted
//     (batch_plan.cpp, which also checks, before anything is read, that the tables fit);
//  3. count the genome, with the baseline and the work along the genome (batch_count.cpp);
//  4. analyse the counts once for every output (batch_analyse.cpp);
//  5. write the outputs and put them in place (batch_write.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_along.h"
#include "batch/batch_options.h"
#include "expectation/recurrence_baseline.h"
#include "periods/table_periods.h"
#include "report/bgzf_output.h"
#include "report/output_file.h"
#include "report/ranking.h"
#include "sequence/genome_reader.h"
#include "sequence/record_catalog.h"
#include "summary/run_summary.h"

namespace keydist {

using batch_clock = std::chrono::steady_clock;

// A message on standard error, prefixed "keydist-batch: ".
void batch_complain(const std::string& message);
double seconds_since(batch_clock::time_point start);
// "12.3 MB".
std::string megabytes(std::uint64_t bytes);

struct open_output {
    output_target target;
    std::unique_ptr<output_file> file;
};

// Removes every output's temporary file: nothing of a failed run appears.
void discard_all(std::vector<open_output>& outputs);

// --- 1. Read the genome's start ---

// The genome as the count reads it, with the record catalogue of the run summary.
struct batch_genome {
    genome_reader reader;
    record_catalog catalog;  // filled only when a summary is written
};

// How a run reads its genome (every pass over it reads it the same way); a later pass reads
// the `earlier` version of the file or fails.
genome_reader_options reading_options(const batch_options& options,
                                      const file_version& earlier = file_version{});
// Opens the genome and reads its first block: its compression and format are recognised and a
// text that is not nucleotides is refused before any output is created; a genome that must be
// read twice must be a regular file. Returns batch_status_ok, or the exit status after a message.
int start_genome(const batch_options& options, batch_genome& genome);
// Both baselines read the genome again; only a regular file can be. False after a message.
bool genome_rereadable(const batch_options& options, const genome_reader& reader);

// --- 2. Plan the outputs ---

// Shuffled copies counted at once: one per thread, each with a table of its own.
int shuffle_threads(const batch_options& options);
// Refuses a K and D whose tables cannot fit, before anything is read. False after a message.
bool check_memory(const batch_options& options);
// --memory-estimate: prints the bytes a run with these options needs. Returns the exit status.
int show_memory_estimate(const batch_options& options);
// Checks that no output is the genome or another output, then opens every output as a
// temporary file beside its target, so that an unwritable folder is found at once; with
// --compress the tables are set to compress. Returns batch_status_ok, or the exit status after a
// message (nothing is then left behind).
int plan_outputs(const batch_options& options, const genome_reader& reader,
                 std::vector<open_output>& outputs);

// --- 3. Count ---

// What every writer reads: the counted table and what is derived from it once.
struct run_results {
    recurrence_table table;
    std::vector<std::uint64_t> totals;
    report_rankings rankings;  // only when an output ranks
    genome_stats stats;
    table_periods periods;         // only with --periods
    recurrence_baseline baseline;  // kind none without --expected or --shuffles
    // With --periods and no baseline: the chain of the shortest distances (kind none when the
    // genome cannot be read again).
    recurrence_baseline short_baseline;
    table_significance significance;  // with a baseline
    run_summary summary;
    batch_clock::time_point start;
    bool resources_measured = false;         // the times and memory in `summary` are final
    const genome_map* map = nullptr;         // with --windows and --html
    std::vector<double> map_expected_share;  // with the map and a baseline
    file_version genome_version;             // the genome as the counting pass opened it
};

// The provenance part of the summary, known before counting.
void start_summary(run_summary& summary, const batch_options& options, int threads,
                   const genome_reader& reader);

// Counts the genome into results.table (with --expected, after fitting the model; with
// --shuffles, then the shuffled copies), the work along the genome going to `along`. Returns
// batch_status_ok, or the exit status after a message, the outputs discarded.
int count_stage(const batch_options& options, int threads, batch_genome& genome,
                std::vector<open_output>& outputs, batch_along& along, run_results& results);

// Whether the genome's own table is analysed (with --per-record only when it is kept).
bool genome_analysed(const batch_options& options);

// --- 4. Analyse ---

// Computes, each only when an output needs it: significance, totals, the map's expected
// share, the periods, the summary's counts and analyses, the rankings.
void analyse_stage(const batch_options& options, int threads,
                   const std::vector<open_output>& outputs, const batch_genome& genome,
                   const batch_along& along, run_results& results);

// --- 5. Write ---

// Takes the wall time, CPU time and peak memory once, for every summary and the closing line.
void measure_resources(run_results& results);
// The closing line on standard error: bases, N, records, time and memory (after the genome's
// name when several are given).
void show_closing_line(const run_summary& summary, const batch_options& options);
// Writes every output, then, only when all are complete, puts each in place. False after a
// message.
bool write_outputs(std::vector<open_output>& outputs, const batch_options& options, int threads,
                   run_results& results);

}  // namespace keydist
