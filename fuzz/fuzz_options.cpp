// Fuzz target: the command line of keydist-batch. Arbitrary argument vectors must parse to one of
// the three results without throwing, and what a parse hands on must hold together:
//  - a usage error is one line (unless an argument itself holds a line feed); help and version
//    are the help text and the version line;
//  - a run's numbers lie in their ranges, --step divides --windows, and the command line is kept
//    as given;
//  - every genome's run plans at least one output, none names a folder, at most one goes to
//    standard output, the run summary is planned once per file name and comes last; with several
//    genomes no two genomes plan a file of the same name;
//  - parsing the same arguments again gives the same result (no state kept between parses).
//
// Input: the arguments after the program's name, separated by NUL bytes (as argv can hold no
// NUL); at most 64 of them.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "expectation/shuffle_baseline.h"
#include "fuzz_check.h"

namespace {

using keydist::batch_options;
using keydist::batch_parse_result;

constexpr std::size_t most_arguments = 64;

std::vector<std::string> split_arguments(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments{"keydist-batch"};
    std::string current;
    for (std::size_t i = 0; i < size && arguments.size() < most_arguments + 1; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (!current.empty() && arguments.size() < most_arguments + 1) arguments.push_back(current);
    return arguments;
}

bool holds_line_feed(const std::string& text) { return text.find('\n') != std::string::npos; }

void check_outputs_of_run(const batch_options& run, std::set<std::string>& every_path,
                          bool several_genomes) {
    const std::vector<keydist::output_target> outputs = keydist::planned_outputs(run);
    FUZZ_CHECK(!outputs.empty());
    int to_standard_output = 0;
    std::set<std::string> summaries;
    bool summary_seen = false;
    std::set<std::string> own_paths;
    for (const keydist::output_target& output : outputs) {
        FUZZ_CHECK(!output.path.empty());
        to_standard_output += output.path == "-";
        if (output.path != "-") FUZZ_CHECK(!keydist::names_folder(output.path));
        if (output.kind == keydist::output_kind::summary) {
            FUZZ_CHECK(summaries.insert(output.path).second);
            summary_seen = true;
        } else {
            FUZZ_CHECK(!summary_seen);  // the summary is written last
        }
        own_paths.insert(output.path);
    }
    FUZZ_CHECK(to_standard_output <= 1);
    if (several_genomes) {
        FUZZ_CHECK(to_standard_output == 0);
        for (const std::string& path : own_paths) FUZZ_CHECK(every_path.insert(path).second);
    }
}

void check_run(const batch_options& options, const std::vector<std::string>& arguments) {
    FUZZ_CHECK(options.arguments == arguments);
    FUZZ_CHECK(options.key_length >= keydist::batch_min_key_length &&
               options.key_length <= keydist::batch_max_key_length);
    FUZZ_CHECK(options.max_distance >= 1 &&
               options.max_distance <= keydist::batch_max_max_distance);
    FUZZ_CHECK(options.threads >= 0 && options.threads <= 4096);
    FUZZ_CHECK(options.shuffles >= 0 && options.shuffles <= keydist::max_shuffle_copies);
    FUZZ_CHECK(options.shuffle_preserve >= 1 && options.shuffle_preserve <= 3);
    FUZZ_CHECK(options.shuffle_window >= 2);
    FUZZ_CHECK(options.windows >= 0 && options.step >= 0);
    FUZZ_CHECK(options.step == 0 || options.windows > 0);
    FUZZ_CHECK(options.shuffles == 0 || options.expected_model.empty());
    FUZZ_CHECK(!options.progress || !options.quiet);
    const std::string line = keydist::batch_options_line(options, 1);
    FUZZ_CHECK(!line.empty());
    if (options.memory_estimate) return;

    FUZZ_CHECK(!options.genomes.empty());
    FUZZ_CHECK(options.genome == options.genomes.front());
    FUZZ_CHECK(options.windows == 0 || options.step == 0 || options.windows % options.step == 0);
    const bool several = options.genomes.size() > 1;
    std::set<std::string> every_path;
    for (const std::string& genome : options.genomes) {
        const batch_options run = keydist::batch_genome_options(options, genome);
        FUZZ_CHECK(run.genome == genome);
        FUZZ_CHECK(!keydist::genome_output_name(genome).empty());
        check_outputs_of_run(run, every_path, several);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments = split_arguments(data, size);
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);

    batch_options options;
    std::string text;
    const batch_parse_result result =
        keydist::parse_batch_options(argc, argv.data(), options, text);
    bool line_feed_given = false;
    for (const std::string& argument : arguments) line_feed_given |= holds_line_feed(argument);
    switch (result) {
        case batch_parse_result::usage_error:
            FUZZ_CHECK(!text.empty());
            FUZZ_CHECK(line_feed_given || !holds_line_feed(text));
            break;
        case batch_parse_result::show_text:
            FUZZ_CHECK(text == keydist::batch_help_text() ||
                       text == std::string("keydist-batch ") + KEYDIST_VERSION + "\n");
            break;
        case batch_parse_result::run:
            check_run(options, arguments);
            break;
        default:
            FUZZ_CHECK(false);
    }

    batch_options again;
    std::string again_text;
    FUZZ_CHECK(keydist::parse_batch_options(argc, argv.data(), again, again_text) == result);
    FUZZ_CHECK(again_text == text);
    return 0;
}
