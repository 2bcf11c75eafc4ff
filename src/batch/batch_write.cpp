// Every output written from what the count and the analyses left.
#include <memory>
#include <system_error>
#include <thread>

#include "batch/batch_stages.h"
#include "report/bgzf_output.h"
#include "report/html_report.h"
#include "report/matrix_file.h"
#include "report/multiqc_content.h"
#include "report/period_bigwig.h"
#include "report/period_tables.h"
#include "report/report_writer.h"
#include "report/summary_json.h"
#include "report/tsv_tables.h"

namespace keydist {

namespace {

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
                write_recurrences_tsv(sink, results.table, &results.baseline, &results.significance,
                                      threads);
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
        case output_kind::period_bedgraph_index:
        case output_kind::arrays_bed_index:
        case output_kind::period_bigwig:
            break;  // made from finished outputs (write_from_outputs)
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
        case output_kind::matrix:
            break;  // written by the HDF5 library (write_matrix)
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

// The matrix, written into the output's temporary file by its name.
bool write_matrix(open_output& output, const batch_options& options, int threads,
                  const run_results& results, std::string& error) {
    matrix_provenance provenance;
    provenance.genome = options.genome;
    provenance.version = KEYDIST_VERSION;
    if (results.baseline.kind == baseline_kind::model) {
        provenance.baseline = markov_model_name(results.baseline.model_name);
    } else if (results.baseline.kind == baseline_kind::shuffles) {
        provenance.baseline = "shuffles";
        provenance.baseline_settings = {
            {"shuffles", static_cast<std::uint64_t>(options.shuffles)},
            {"shuffle_preserve", static_cast<std::uint64_t>(options.shuffle_preserve)},
            {"shuffle_window", static_cast<std::uint64_t>(options.shuffle_window)},
            {"seed", options.seed}};
    }
    return write_matrix_file(output.file->temp_path, output.target.path, results.table,
                             &results.baseline, provenance, threads, error);
}

// Where a finished output can be read back before it is put in place.
const std::string* finished_output(const std::vector<open_output>& outputs, output_kind kind) {
    for (const open_output& output : outputs) {
        if (output.target.kind != kind) continue;
        const output_file& file = *output.file;
        return file.temp_path.empty() ? &file.final_path : &file.temp_path;
    }
    return nullptr;
}

// The indexes and the bigWig, made over their temporary files by their libraries from the
// outputs written before them. False with `error` set. A bedGraph with no bigWig form (two
// records of one name) leaves the bigWig out with a warning rather than fail the run.
bool write_from_outputs(open_output& output, const std::vector<open_output>& outputs,
                        std::string& error) {
    const std::string& path = output.file->temp_path;
    const std::string& name = output.target.path;
    switch (output.target.kind) {
        case output_kind::period_bedgraph_index:
            return write_tabix_index(*finished_output(outputs, output_kind::period_bedgraph), path,
                                     indexed_layout::bedgraph, name, error);
        case output_kind::arrays_bed_index:
            return write_tabix_index(*finished_output(outputs, output_kind::arrays_bed), path,
                                     indexed_layout::bed, name, error);
        case output_kind::period_bigwig: {
            const bigwig_result result = write_period_bigwig(
                *finished_output(outputs, output_kind::period_bedgraph),
                *finished_output(outputs, output_kind::windows_tsv), path, name, error);
            if (result != bigwig_result::not_representable) return result == bigwig_result::written;
            batch_complain("warning: " + error + "; it is left out");
            error.clear();
            discard_output_file(*output.file);  // nothing is put in place
            return true;
        }
        default:
            return true;
    }
}

// The sync of one finished output, run on a thread of its own while the next outputs are
// written: a sync mostly waits for the disk.
struct output_sync {
    output_file* file = nullptr;
    bool synced = false;
    std::string error;
    std::thread thread;
};

// Every sync started; each is waited for before this is gone, whatever the way out.
struct output_syncs {
    std::vector<std::unique_ptr<output_sync>> started;
    output_syncs() = default;
    output_syncs(const output_syncs&) = delete;
    output_syncs& operator=(const output_syncs&) = delete;
    ~output_syncs() {
        for (const std::unique_ptr<output_sync>& sync : started) {
            if (sync->thread.joinable()) sync->thread.join();
        }
    }
};

// Syncs and closes `file` on a thread of its own, or here when no thread can be started.
// `syncs.started` has room reserved for it.
void start_sync(output_syncs& syncs, output_file& file) {
    syncs.started.push_back(std::make_unique<output_sync>());
    output_sync& sync = *syncs.started.back();
    sync.file = &file;
    try {
        sync.thread =
            std::thread([&sync] { sync.synced = sync_output_file(*sync.file, sync.error); });
    } catch (const std::system_error&) {
        sync.synced = sync_output_file(file, sync.error);
    }
}

// Waits for every sync. False with `error` set to the first failure, in the outputs' order.
bool wait_for_syncs(output_syncs& syncs, std::string& error) {
    bool synced = true;
    for (const std::unique_ptr<output_sync>& sync : syncs.started) {
        if (sync->thread.joinable()) sync->thread.join();
        if (synced && !sync->synced) {
            error = sync->error;
            synced = false;
        }
    }
    return synced;
}

}  // namespace

bool write_outputs(std::vector<open_output>& outputs, const batch_options& options, int threads,
                   run_results& results) {
    std::string error;
    // Each output is synced while the next ones are written; all are synced before any is put
    // in place.
    output_syncs syncs;
    syncs.started.reserve(outputs.size());
    for (open_output& output : outputs) {
        if (output.target.kind == output_kind::matrix &&
            !write_matrix(output, options, threads, results, error)) {
            batch_complain(error);
            return false;
        }
        write_output(output.file->sink, output.target.kind, options, threads, results);
        if (!write_from_outputs(output, outputs, error) ||
            !complete_output_file(*output.file, error)) {
            batch_complain(error);
            return false;
        }
        start_sync(syncs, *output.file);
    }
    if (!wait_for_syncs(syncs, error)) {
        batch_complain(error);
        return false;
    }
    for (open_output& output : outputs) {
        if (!put_output_file_in_place(*output.file, error)) {
            batch_complain(error);
            return false;
        }
    }
    return true;
}

}  // namespace keydist
