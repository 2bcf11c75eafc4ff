// keydist: the console program. Asks for a genome file, a report file and a key length,
// counts the nearest recurrences of every key-string and writes the frequency report.
// Arguments and environment are ignored; all input comes from the dialogue.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "console/dialogue.h"
#include "counting/genome_counting.h"
#include "report/ranking.h"
#include "report/report_writer.h"
#include "sequence/file_identity.h"
#include "sequence/genome_reader.h"

namespace {

// The exit status of a run whose report could not be written or closed.
constexpr int status_report_failed = 255;
constexpr int status_failed = 1;

void complain(const std::string& message) {
    // The prompt before it ends without a line feed; on a terminal start a fresh line.
    std::fprintf(stderr, "%skeydist: %s\n", isatty(STDERR_FILENO) ? "\n" : "", message.c_str());
}

}  // namespace

int main() {
    using namespace keydist;

    run_parameters parameters;
    std::string missing;
    if (!ask_run_parameters(stdin, stdout, parameters, missing)) {
        complain("end of input before the " + missing + " was given; nothing was written");
        return status_failed;
    }

    genome_reader reader;
    // The reader takes "-" for standard input, but here standard input holds the dialogue:
    // a genome named "-" is the file of that name.
    const std::string& genome_name = parameters.genome_file_name;
    if (!genome_reader_open(reader, genome_name == "-" ? "./-" : genome_name)) {
        complain(reader.error);
        return status_failed;
    }
    if (is_same_file(reader.fd, parameters.report_file_name)) {
        complain("the report file '" + parameters.report_file_name +
                 "' is the genome file; refusing to overwrite it");
        return status_failed;
    }
    report_sink sink;
    if (!report_sink_open(sink, parameters.report_file_name)) {
        complain(sink.error);
        return status_failed;
    }

    recurrence_table table;
    recurrence_table_init(table, parameters.key_length);
    counting_options options;
    options.threads = default_thread_count();
    options.sparse_allowed = true;  // the report reads totals and rankings only
    std::string error;
    if (!count_genome(reader, table, options, error)) {
        complain(error + "; the report was not written");
        (void)report_sink_close(sink);
        return status_failed;
    }
    if (!genome_reader_close(reader)) {
        complain(reader.error + "; the report was not written");
        (void)report_sink_close(sink);
        return status_failed;
    }

    std::vector<std::uint64_t> totals;
    sum_distance_totals(table, totals);
    report_rankings rankings;
    rank_report_tables(table, rankings, options.threads);
    write_report(sink, parameters.genome_file_name, table, totals, rankings);
    if (!report_sink_close(sink)) {
        complain(sink.error);
        return status_report_failed;
    }
    return 0;
}
