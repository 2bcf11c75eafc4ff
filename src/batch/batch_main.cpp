// keydist-batch: the scriptable front end. Reads a FASTA genome (plain or compressed, a file or
// standard input), counts the nearest recurrences of every key-string and writes the report of
// keydist, tab-separated tables and/or an HTML page, as the command line asks.
#include <malloc.h>

#include <cstdio>
#include <string>

#include "batch/batch_options.h"
#include "batch/batch_run.h"
#include "sequence/standard_streams.h"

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
    // A stream that was closed at start reads as empty or writes nowhere: refuse to use it.
    const char* refusal = nullptr;
    for (const output_target& target : planned_outputs(options)) {
        if (closed.output && target.path == "-") {
            refusal = "standard output is closed: there is nowhere to write the output -";
        }
    }
    if (closed.input && options.genome == "-") {
        refusal = "standard input is closed: there is no genome to read";
    }
    if (refusal != nullptr) {
        std::fprintf(stderr, "keydist-batch: %s; nothing was written\n", refusal);
        return batch_status_failed;
    }
    return run_batch(options);
}
