// The figures that README.md and docs/ quote about the example genome and the program's sizes,
// recomputed with the built programs: a change that moves one fails here until the text follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "counting/cell_carries.h"
#include "sequence/base_codes.h"
#include "support/batch_program.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

using json = nlohmann::json;

// Picks figures out of the documents with regular expressions and compares them with values taken
// from a fresh run of the batch program or from the size of a table cell. quoted finds the
// sentence, while megabytes and with_commas write computed values the way the documents do, so
// that they can be compared as text. A sentence that no longer matches is already a failure inside
// quoted. The check for an empty match that follows in the tests keeps them from reading groups
// that do not exist.
const std::string source = KEYDIST_SOURCE_DIR;
const std::string example = source + "/examples/lambda_virus.fa";

// Callers keep the returned string in a named variable, because the matches made from it hold
// iterators into it.
std::string document(const std::string& name) { return file_text(source + "/" + name); }

// The first match of `pattern` in `text` (which must outlive the match), its groups; fails the
// test when there is none.
std::smatch quoted(const std::string& text, const std::string& pattern, const std::string& where) {
    std::smatch match;
    // Records the failure without stopping, since a function that returns a value cannot use
    // ASSERT. The caller receives an empty match and has to test for it.
    EXPECT_TRUE(std::regex_search(text, match, std::regex(pattern)))
        << where << " no longer quotes /" << pattern << "/";
    return match;
}

// As the docs write sizes: decimal megabytes to three significant digits ("32.8 MB", "524 MB").
std::string megabytes(double bytes) {
    char text[32];
    const double value = bytes / 1e6;
    // The number of decimals follows from the size: 32,768,000 bytes are 32.768, which is under
    // 100 and gets one decimal, "32.8 MB". From 100 on there are none, and below 10 there are two.
    std::snprintf(text, sizeof text, "%.*f MB", value < 10 ? 2 : value < 100 ? 1 : 0, value);
    return text;
}

// "48,502"
std::string with_commas(std::uint64_t number) {
    std::string digits = std::to_string(number);
    // Works from the right, so an inserted comma does not shift the places still to come. 1000000
    // becomes "1000,000" at 4 and "1,000,000" at 1. The index is signed because it runs below zero
    // for short numbers, and stopping at 0 avoids a leading comma in "100000".
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

json example_summary(int key_length) {
    temp_folder folder;
    const process_result run =
        run_batch({"-q", "-k", std::to_string(key_length), "--summary", "-", example}, folder.path);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // Standard output must hold the JSON and nothing else. After a failed run the parse throws on
    // incomplete text, which gtest reports as a failure of the calling test.
    return json::parse(run.out);
}

TEST(DocumentedFigures, TheExampleGenomesCountsAndFates) {
    const json summary = example_summary(6);
    // cohorts.md: the summary's position fields for the example genome at K = 6.
    const std::string cohorts = document("docs/cohorts.md");
    for (const char* field : {"positions", "recurrences", "beyond_window", "never_recurring"}) {
        const std::smatch match =
            quoted(cohorts, "\"" + std::string(field) + "\": ([0-9]+),", "docs/cohorts.md");
        // Goes on to the next field, so one run names every figure that has lost its sentence.
        if (match.empty()) continue;
        EXPECT_EQ(std::stoull(match[1]), summary[field].get<std::uint64_t>()) << field;
    }
    // README.md: the example genome's length.
    const std::string readme = document("README.md");
    const std::smatch length = quoted(readme, "NC_001416.1,\\s+([0-9,]+) bases", "README.md");
    if (!length.empty()) {
        // Compared as text, so a missing or misplaced comma in the README fails as well as a wrong
        // digit.
        EXPECT_EQ(length[1], with_commas(summary["bases"]));
    }
}

TEST(DocumentedFigures, TheReportsLengthInLines) {
    const std::string readme = document("README.md");
    const std::smatch lines =
        quoted(readme, "plain text with LF line ends, ([0-9]+) \\+ 4\\^K lines", "README.md");
    ASSERT_FALSE(lines.empty());
    temp_folder folder;
    const process_result run = run_batch({"-q", "-k", "3", "-o", "-", example}, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // Counts line feeds, which equals the number of lines only when the last line ends with one
    // too.
    const auto count = std::count(run.out.begin(), run.out.end(), '\n');
    // 64 is 4^3, the part that depends on K in this run at K = 3. The README supplies the fixed
    // part.
    EXPECT_EQ(count, std::stol(lines[1]) + 64);
}

TEST(DocumentedFigures, TableSizesAndTheMemoryEstimate) {
    temp_folder folder;
    // keydist-batch.md: the counting table alone, 4^K x (D + 1) cells, at K = 6, 7 and 8.
    const std::string manual = document("docs/keydist-batch.md");
    const std::smatch cells =
        quoted(manual,
               "4\\^K x \\(D \\+ 1\\) x ([0-9]) bytes:\\s+(\\S+ MB) at K = 6, (\\S+ MB) at K = 7 "
               "and (\\S+ MB) at K = 8",
               "docs/keydist-batch.md");
    if (!cells.empty()) {
        EXPECT_EQ(std::stoi(cells[1]), static_cast<int>(sizeof(table_cell)));
        for (int k = 6; k <= 8; ++k) {
            // Group 1 is the cell size and groups 2 to 4 are the sizes for K = 6 to 8, hence k -
            // 4. The factor 4000 takes the place of D + 1 in the quoted formula: at K = 6 that
            // makes 4096 x 4000 = 16,384,000 cells.
            EXPECT_EQ(cells[static_cast<std::size_t>(k - 4)],
                      megabytes(static_cast<double>(key_count_for(k)) * 4000 * sizeof(table_cell)))
                << "K = " << k;
        }
    }
    // --help and keydist-batch.md: the whole run at K = 6, 7 and 8, and the cell size.
    const process_result help = run_batch({"--help"}, folder.path);
    const std::smatch in_help = quoted(
        help.out,
        "x \\(D\\+1\\) x ([0-9])\\s+bytes, and counting buffers come on top: (\\S+ MB) in all "
        "at\\s+K = 6, (\\S+ MB) at K = 7 and (\\S+ MB) at K = 8",
        "keydist-batch --help");
    const std::smatch in_manual = quoted(
        manual, "a run needs (\\S+ MB) at K = 6, (\\S+ MB) at K = 7 and (\\S+ MB) at\\s+K = 8",
        "docs/keydist-batch.md");
    if (!in_help.empty() && !in_manual.empty()) {
        EXPECT_EQ(std::stoi(in_help[1]), static_cast<int>(sizeof(table_cell)));
        // The help text has the cell size as its first group, so its sizes start one group later
        // than the manual's. They are compared as strings and must agree to the last digit.
        for (std::size_t i = 1; i <= 3; ++i) EXPECT_EQ(in_help[i + 1], in_manual[i]);
    }
    // cohorts.md: the memory a workflow job reserves at K = 6 with the default settings, in MB.
    const process_result estimate = run_batch({"--memory-estimate", "-k", "6", "-t", "2", "--tsv",
                                               "x", "--multiqc", "x", "--html", "x.html"},
                                              folder.path);
    ASSERT_EQ(estimate.exit_status, 0) << estimate.err;
    const std::string cohorts = document("docs/cohorts.md");
    const std::smatch reserved =
        quoted(cohorts, "in MB, whatever the genome's length: ([0-9]+) MB\\s+for a job at K = 6",
               "docs/cohorts.md");
    if (!reserved.empty()) {
        // Rounded up to whole megabytes, so that the quoted reservation is not below the estimate:
        // 100,000,001 bytes would call for 101 MB.
        EXPECT_EQ(std::stoull(reserved[1]),
                  static_cast<std::uint64_t>(std::ceil(std::stod(estimate.out) / 1e6)));
    }
}

TEST(DocumentedFigures, ThePowerSpectrumsPeakInTheExampleGenome) {
    const std::string guide = document("docs/html-report.md");
    const std::smatch claim = quoted(
        guide, "example genome at K = 4 one peak of power ([0-9]+) stands at period ([0-9]+)",
        "docs/html-report.md");
    ASSERT_FALSE(claim.empty());
    temp_folder folder;
    const process_result run =
        run_batch({"-q", "-k", "4", "--periods", "--tsv", "t", example}, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    std::istringstream lines(file_text(folder.file("t.power.tsv")));
    std::string line;
    // If no row is accepted, both values stay 0 and cannot match a peak quoted with a positive
    // power and period.
    double best_power = 0;
    double best_period = 0;
    while (std::getline(lines, line)) {
        // Searching backwards from position 0 tests the start of the line only, which leaves out
        // the heading and the rows of anything but "all".
        if (line.rfind("all\t", 0) != 0) continue;
        // Position 4 is just past "all" and its tab, so this finds the end of the period column.
        // In a row such as "all", 3.02, 57.4 the tab is at 8, the period is the four characters
        // from 4, and the power starts at 9.
        const std::size_t tab = line.find('\t', 4);
        const double power = std::stod(line.substr(tab + 1));
        if (power > best_power) {
            best_power = power;
            best_period = std::stod(line.substr(4, tab - 4));
        }
    }
    // The guide quotes whole numbers, so both values are rounded to the nearest one before the
    // comparison: a period of 3.02 would match a quoted 3.
    EXPECT_EQ(std::lround(best_power), std::stol(claim[1]));
    EXPECT_EQ(std::lround(best_period), std::stol(claim[2]));
}

}  // namespace
}  // namespace keydist
