// End to end: the console program on the bundled lambda phage genome, for every key length,
// against expected reports stored in tests/data/lambda_k<K>.txt.gz.
//
// How the expected reports were made: the disabled test WriteExpectedReports below reads
// examples/lambda_virus.fa with the reference FASTA reading, counts with the literal forward scan
// and writes with the plain printf writer (support/reference.cpp), none of which uses the
// product's code. Run it again only when the report is meant to change:
//   keydist_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteExpectedReports'
// The reports were also checked against a separate script that counted and ranked the genome
// on its own, before they were committed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "support/reference.h"
#include "support/run_process.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

const std::string source_dir = KEYDIST_SOURCE_DIR;
// Typed as the first answer, with the source folder as the working folder: the report prints it.
const std::string genome_answer = "examples/lambda_virus.fa";

std::string expected_report_path(int k) {
    return source_dir + "/tests/data/lambda_k" + std::to_string(k) + ".txt.gz";
}

bool read_gzip_file(const std::string& path, std::string& bytes) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char buffer[65536];
    int got;
    while ((got = gzread(file, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(got));
    return gzclose(file) == Z_OK && got == 0;
}

TEST(ExampleReports, LambdaGenomeForEveryKeyLength) {
    temp_folder folder;
    ASSERT_FALSE(folder.path.empty());
    for (int k = 3; k <= 6; ++k) {
        SCOPED_TRACE("K " + std::to_string(k));
        std::string expected;
        ASSERT_TRUE(read_gzip_file(expected_report_path(k), expected)) << expected_report_path(k);

        const std::string report_path = folder.file("lambda_k" + std::to_string(k) + ".txt");
        process_options options;
        options.working_directory = source_dir;
        const process_result run = run_process(
            KEYDIST_BINARY, genome_answer + "\n" + report_path + "\n" + std::to_string(k) + "\n",
            options);
        ASSERT_TRUE(run.failure.empty()) << run.failure;
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out,
                  "\n     The name of input data file =? "
                  "\nThe name of output frequecy file =? "
                  "\nNumber of bases (3,4,5 or 6) in key-strings  =? ");

        std::string report;
        ASSERT_TRUE(read_file_bytes(report_path, report));
        // Whole-report comparison; on a difference, name the first line that differs.
        if (report != expected) {
            std::size_t at = 0, line = 1;
            while (at < report.size() && at < expected.size() && report[at] == expected[at]) {
                if (report[at] == '\n') ++line;
                ++at;
            }
            ADD_FAILURE() << "report differs from " << expected_report_path(k) << " at byte " << at
                          << ", line " << line << "; sizes " << report.size() << " and "
                          << expected.size();
        }
    }
}

TEST(ExampleReports, DISABLED_WriteExpectedReports) {
    std::string fasta;
    ASSERT_TRUE(read_file_bytes(source_dir + "/" + genome_answer, fasta));
    const std::vector<std::uint8_t> codes = reference_codes_of_fasta(fasta);
    for (int k = 3; k <= 6; ++k) {
        reference_counts counts = reference_counts_for(k);
        reference_scan(codes, counts);
        reference_sum_totals(counts);
        const std::string report = reference_report(genome_answer, counts);
        // Level 9 and no name or time in the header, so the files are reproducible.
        gzFile file = gzopen(expected_report_path(k).c_str(), "wb9");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(gzwrite(file, report.data(), static_cast<unsigned>(report.size())),
                  static_cast<int>(report.size()));
        ASSERT_EQ(gzclose(file), Z_OK);
    }
}

}  // namespace
}  // namespace keydist
