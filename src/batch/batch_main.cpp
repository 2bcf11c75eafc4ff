// keydist-batch: the scriptable front end. Reads FASTA or FASTQ genomes (plain or compressed, files
// or standard input), counts the nearest recurrences of every key-string and writes the report of
// keydist, tab-separated tables and/or an HTML page, as the command line asks, for each genome.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "batch/batch_run.h"
#include "sequence/genome_reader.h"
#include "sequence/standard_streams.h"

namespace {

// A stream that was closed at start reads as empty or writes nowhere: refuses to use it.
bool closed_stream_refused(const keydist::batch_options& options,
                           const keydist::closed_standard_streams& closed) {
    using namespace keydist;
    const char* refusal = nullptr;
    for (const output_target& target : planned_outputs(options)) {
        if (closed.output && target.path == "-") {
            refusal = "standard output is closed: there is nowhere to write the output -";
        }
    }
    if (closed.input && options.genome == "-") {
        refusal = "standard input is closed: there is no genome to read";
    }
    if (refusal == nullptr) return false;
    std::fprintf(stderr, "keydist-batch: %s; nothing was written\n", refusal);
    return true;
}

bool genome_opens(const std::string& genome) {
    if (genome == "-") return true;
    keydist::genome_reader reader;
    if (keydist::genome_reader_open(reader, genome)) return true;
    std::fprintf(stderr, "keydist-batch: %s\n", reader.error.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace keydist;
    const closed_standard_streams closed = occupy_closed_standard_streams();
    if (argc <= 1) {
        std::fputs(batch_help_text().c_str(), stderr);
        return batch_status_usage;
    }
    // Keep freed memory for reuse instead of handing it back to the system after every large
    // free: period calls along the windows allocate and free their work space thousands of
    // times, and each return would cost a flush of the address translation caches.
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    batch_options options;
    std::string text;
    switch (parse_batch_options(argc, argv, options, text)) {
        case batch_parse_result::show_text:
            std::fputs(text.c_str(), stdout);
            return std::fflush(stdout) == 0 ? batch_status_ok : batch_status_failed;
        case batch_parse_result::usage_error:
            std::fprintf(stderr, "keydist-batch: %s\nTry 'keydist-batch --help' for more.\n",
                         text.c_str());
            return batch_status_usage;
        case batch_parse_result::run:
            break;
    }
    if (options.memory_estimate) {
        // One figure for all: it does not depend on the genome; every named genome must open.
        for (std::size_t i = 1; i < options.genomes.size(); ++i) {
            if (!genome_opens(options.genomes[i])) return batch_status_failed;
        }
        return run_batch(options);
    }
    // Each genome is a run of its own: a failure on one leaves the others to finish.
    int status = batch_status_ok;
    std::vector<std::string> failed;
    for (const std::string& genome : options.genomes) {
        const batch_options run = batch_genome_options(options, genome);
        const int run_status =
            closed_stream_refused(run, closed) ? batch_status_failed : run_batch(run);
        if (run_status == batch_status_ok) continue;
        status = std::max(status, run_status);
        failed.push_back(genome);
    }
    if (options.genomes.size() > 1 && !failed.empty()) {
        std::string names;
        for (const std::string& genome : failed)
            names += (names.empty() ? "'" : ", '") + genome + "'";
        std::fprintf(stderr,
                     "keydist-batch: %zu of %zu genomes failed (%s); the others were counted\n",
                     failed.size(), options.genomes.size(), names.c_str());
    }
    return status;
}
