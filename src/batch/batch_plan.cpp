// What a run will need and write: the memory of its tables and its output files, checked and
// prepared before the genome is counted.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "batch/batch_along.h"
#include "batch/batch_run.h"
#include "batch/batch_stages.h"
#include "counting/memory_ceiling.h"
#include "expectation/shuffle_baseline.h"
#include "report/matrix_file.h"
#include "sequence/file_identity.h"

namespace keydist {

int shuffle_threads(const batch_options& options) {
    const int threads = options.threads > 0 ? options.threads : default_thread_count();
    return std::max(1, std::min(threads, options.shuffles));
}

namespace {

// Tables beside the genome's own: the shuffled copies' (one per thread counting copies, with
// their sums and tallies), or the whole genome's beside each record's.
std::uint64_t extra_table_bytes(const batch_options& options) {
    std::uint64_t extra = 0;
    if (options.shuffles > 0) {
        extra += shuffle_baseline_bytes(options.key_length, options.max_distance,
                                        shuffle_threads(options));
    }
    if (along_keeps_genome_table(options)) {
        extra += static_cast<std::uint64_t>(key_count_for(options.key_length)) *
                 (static_cast<std::uint64_t>(options.max_distance) + 1) * sizeof(std::uint32_t);
    }
    return extra;
}

// The analyses' arrays along the distances: expected counts, the spectrum fit and the power
// spectrum of every thread calling periods, window spectra and arrays, the HTML page's data.
// Measured on real runs at D = 100000 (K = 3, where the table is small beside them): at most
// about 0.9 KB per distance and 80 bytes per distance for every thread.
constexpr std::uint64_t analysis_bytes_per_distance = 1024;
constexpr std::uint64_t analysis_bytes_per_distance_and_thread = 128;

bool runs_analyses(const batch_options& options) {
    return !options.html_path.empty() || options.periods || !options.expected_model.empty() ||
           options.shuffles > 0 || options.per_record || options.windows > 0 || options.arrays;
}

// The bytes a run with these options needs: every table and buffer checked before reading,
// the analyses' arrays and room for the rest of the program. The genome's length changes
// nothing (counts past 16 bits take a few bytes each, at most one per 65536 counts).
std::uint64_t run_memory_need(const batch_options& options) {
    std::uint64_t analyses = 0;
    if (runs_analyses(options)) {
        const int threads = options.threads > 0 ? options.threads : default_thread_count();
        analyses = (static_cast<std::uint64_t>(options.max_distance) + 1) *
                   (analysis_bytes_per_distance +
                    analysis_bytes_per_distance_and_thread * static_cast<std::uint64_t>(threads));
    }
    std::uint64_t matrix = 0;
    if (!options.matrix_path.empty()) {
        matrix = matrix_writing_bytes(
            options.max_distance, options.threads > 0 ? options.threads : default_thread_count());
    }
    return recurrence_table_bytes(options.key_length, options.max_distance) +
           extra_table_bytes(options) + analyses + matrix + counting_working_margin;
}

}  // namespace

bool check_memory(const batch_options& options) {
    std::string message;
    if (!counting_fits_in_memory(options.key_length, options.max_distance, message)) {
        batch_complain(message + "; choose a smaller K or --max-distance");
        return false;
    }
    if (extra_table_bytes(options) == 0) return true;
    const std::uint64_t need = run_memory_need(options);
    const memory_ceiling ceiling = memory_available();
    if (need <= ceiling.bytes) return true;
    batch_complain(std::string(options.shuffles > 0 ? "--shuffles" : "--per-record") +
                   " with K = " + std::to_string(options.key_length) + " and distances up to " +
                   std::to_string(options.max_distance) + " needs " + megabytes(need) +
                   " for the tables of the genome and of its " +
                   (options.shuffles > 0 ? "copies" : "records") + ", more than the " +
                   megabytes(ceiling.bytes) + " of " + ceiling.source +
                   "; choose fewer threads (-t), a smaller K or --max-distance");
    return false;
}

// The bytes a run with these options needs (a named genome must open).
int show_memory_estimate(const batch_options& options) {
    if (!options.genome.empty() && options.genome != "-") {
        genome_reader reader;
        if (!genome_reader_open(reader, options.genome)) {
            batch_complain(reader.error);
            return batch_status_failed;
        }
    }
    std::printf("%llu\n", static_cast<unsigned long long>(run_memory_need(options)));
    return std::fflush(stdout) == 0 ? batch_status_ok : batch_status_failed;
}

namespace {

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
            batch_complain(output_name(path) + " is the genome file; refusing to overwrite it");
            return batch_status_failed;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (known[j] && same_file(identities[j], identities[i])) {
                batch_complain("the outputs " + output_name(targets[j].path) + " and " +
                               output_name(path) +
                               " are one file; give every output a file of its own");
                return batch_status_usage;
            }
        }
    }
    return batch_status_ok;
}

// HDF5 seeks and reads back what it wrote: the matrix goes to a regular file (new, or one
// that is replaced), never directly to a pipe or device as the other outputs may. A folder is
// refused when the output is opened.
bool regular_file_or_none(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode);
}

// Indexes and the bigWig are written by their libraries over the temporary file.
bool written_by_library(output_kind kind) {
    return kind == output_kind::period_bedgraph_index || kind == output_kind::arrays_bed_index ||
           kind == output_kind::period_bigwig;
}

bool open_outputs(const batch_options& options, std::vector<open_output>& outputs) {
    remove_temporary_files_on_signals();
    std::string error;
    for (const output_target& target : planned_outputs(options)) {
        // As gzip does: compressed bytes are no use on a screen and can upset the terminal.
        if (options.compress && compressible_output(target.kind) && target.path == "-" &&
            ::isatty(STDOUT_FILENO)) {
            batch_complain(
                "--compress would write compressed data to the terminal; redirect standard "
                "output (> FILE, | zcat) or leave out --compress");
            return false;
        }
        if (target.kind == output_kind::matrix && !regular_file_or_none(target.path)) {
            batch_complain("cannot write '" + target.path +
                           "': an HDF5 file is written in place, not to a pipe or device; "
                           "give --matrix a regular file");
            return false;
        }
        outputs.push_back({target, std::make_unique<output_file>()});
        // The windows' tables take a row at a time while the genome is counted; the HDF5
        // library writes the matrix itself, by the temporary file's name.
        const bool small = target.kind == output_kind::windows_tsv ||
                           target.kind == output_kind::period_bedgraph ||
                           target.kind == output_kind::arrays_bed ||
                           target.kind == output_kind::matrix || written_by_library(target.kind);
        output_file& file = *outputs.back().file;
        if (!open_output_file(file, target.path, error,
                              small ? small_report_buffer_size : report_buffer_size)) {
            batch_complain(error);
            return false;
        }
        if (written_by_library(target.kind) && file.temp_path.empty()) {
            batch_complain("cannot write '" + target.path +
                           "': it must be a regular file (it is made beside the others)");
            return false;
        }
        if (options.compress && compressible_output(target.kind)) compress_sink(file.sink);
    }
    return true;
}

}  // namespace

int plan_outputs(const batch_options& options, const genome_reader& reader,
                 std::vector<open_output>& outputs) {
    const int refusal = check_output_identities(planned_outputs(options), reader);
    if (refusal != batch_status_ok) return refusal;
    if (!open_outputs(options, outputs)) {
        discard_all(outputs);
        return batch_status_failed;
    }
    return batch_status_ok;
}

}  // namespace keydist
