// keydist: the console program. Asks for a genome file, a report file and a key length,
// counts the nearest recurrences of every key-string and writes the frequency report.
// All input comes from the dialogue; the environment is ignored, and so are arguments other than
// --help and --version.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>

#include "console/command_line.h"
#include "console/dialogue.h"
#include "counting/genome_counting.h"
#include "counting/memory_ceiling.h"
#include "report/output_file.h"
#include "report/ranking.h"
#include "report/report_writer.h"
#include "sequence/file_identity.h"
#include "sequence/genome_reader.h"
#include "sequence/standard_streams.h"

namespace {

// The exit status of a run whose report could not be written or closed.
constexpr int status_report_failed = 255;
constexpr int status_failed = 1;

void complain(const std::string& message) {
    // The prompt before it ends without a line feed; on a terminal start a fresh line.
    std::fprintf(stderr, "%skeydist: %s\n", isatty(STDERR_FILENO) ? "\n" : "", message.c_str());
}

// What a run that ends early did to the report file: nothing, whether or not one was there.
std::string report_left_alone(const std::string& report_name) {
    struct stat info {};
    if (::stat(report_name.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        return "the report file '" + report_name + "' was left as it was";
    }
    return "no report was written";
}

int run(keydist::output_file& report) {
    using namespace keydist;

    run_parameters parameters;
    std::string missing;
    if (!ask_run_parameters(stdin, stdout, parameters, missing)) {
        complain("end of input before the " + missing + " was given; nothing was written");
        return status_failed;
    }
    // The reader takes "-" for standard input, but here standard input holds the dialogue:
    // a file named "-" is the file of that name.
    const std::string& genome_name = parameters.genome_file_name;
    const std::string& report_name = parameters.report_file_name;
    const std::string report_path = report_name == "-" ? "./-" : report_name;

    std::string message;
    if (!counting_fits_in_memory(parameters.key_length, default_max_distance, message)) {
        complain(message + "; choose a smaller key length; " + report_left_alone(report_path));
        return status_failed;
    }
    genome_reader reader;
    if (!genome_reader_open(reader, genome_name == "-" ? "./-" : genome_name)) {
        complain(reader.error);
        return status_failed;
    }
    if (is_same_file(reader.fd, report_path)) {
        complain("the report file '" + report_name +
                 "' is the genome file; refusing to overwrite it");
        return status_failed;
    }
    // The report goes to a temporary file beside its target and replaces it only when complete:
    // a failed or interrupted run leaves an earlier report as it was.
    remove_temporary_files_on_signals();
    std::string error;
    if (!open_output_file(report, report_path, error)) {
        complain(error);
        return status_failed;
    }
    const std::string untouched =
        report.earlier_file ? "the earlier report '" + report_name + "' was left as it was"
                            : "no report was written";

    recurrence_table table;
    recurrence_table_init(table, parameters.key_length);
    counting_options options;
    options.threads = default_thread_count();
    options.sparse_allowed = true;  // the report reads totals and rankings only
    if (!count_genome(reader, table, options, error) || !genome_reader_close(reader)) {
        complain((error.empty() ? reader.error : error) + "; " + untouched);
        discard_output_file(report);
        return status_failed;
    }

    std::vector<std::uint64_t> totals;
    sum_distance_totals(table, totals);
    report_rankings rankings;
    rank_report_tables(table, rankings, options.threads);
    write_report(report.sink, genome_name, table, totals, rankings);
    if (!finish_output_file(report, error) || !put_output_file_in_place(report, error)) {
        // A device or pipe was written directly: what reached it stays there.
        complain(report.temp_path.empty() ? error : error + "; " + untouched);
        discard_output_file(report);
        return status_report_failed;
    }
    return 0;
}

// Prints the help or the version on standard output; exit status 0 once it is written.
int answer(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : status_failed;
}

}  // namespace

int main(int argc, char** argv) {
    switch (keydist::read_console_command_line(argc, argv)) {
        case keydist::console_request::help:
            return answer(keydist::console_help_text());
        case keydist::console_request::version:
            return answer(keydist::console_version_text());
        case keydist::console_request::dialogue:
            break;
    }
    // A closed standard input reads as the end of the dialogue; closed output streams write
    // nowhere. Either way no file the run opens may take their numbers.
    (void)keydist::occupy_closed_standard_streams();
    keydist::output_file report;
    try {
        return run(report);
    } catch (const std::bad_alloc&) {
        keydist::discard_output_file(report);
        complain("out of memory; " + (report.target.empty() ? std::string("nothing was written")
                                                            : report_left_alone(report.target)));
        return status_failed;
    }
}
