// keydist-batch on several genomes in one call, outputs that name a folder, and the totals table
// on standard output: each genome's files under its own name, the same bytes as a run of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "batch/batch_options.h"
#include "support/batch_program.h"
#include "support/gzip_bytes.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

// The records hold 21 and 16 bases, the 37 that a message checked below reports; a change here
// must change that number too.
const char* const genome_a = ">a1\nACGTACGTTTGACCAGTACGT\n>a2\nGGGCCCAAATTTACGT\n";
// 16 bases, two N and 11 bases: the program reports 29 bases read, 2 N, so N counts among the
// bases.
const char* const genome_b = ">b\nTTTTACGATCGATCGANNACGATCGTTTT\n";

// mkdir makes one level only and fails if the folder is there already, so each name can be made
// once per temporary folder.
bool make_folder(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }

// The folder goes first, then at most one compression ending, then at most one sequence ending, in
// either case of letters: genomes/ecoli.fa.gz becomes ecoli.fa and then ecoli. Other dots belong
// to the name, as in chm13.v2.0.
TEST(GenomeOutputName, DropsFolderCompressionAndSequenceExtensions) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ecoli.fa", "ecoli"},
        {"genomes/ecoli.fa.gz", "ecoli"},
        {"/data/chm13.v2.0.fasta.bgz", "chm13.v2.0"},
        {"reads.FASTQ.ZST", "reads"},
        {"reads.fq.xz", "reads"},
        {"lambda.fna.bz2", "lambda"},
        {"sample.txt", "sample.txt"},  // not an extension of sequence files
        {"plain", "plain"},
        {".fa", ".fa"},       // nothing would be left
        {"x.gz.fa", "x.gz"},  // compression comes last, if at all
        {"-", "stdin"},
        {"dir/", "genome"},
    };
    for (const auto& [genome, name] : cases) {
        EXPECT_EQ(genome_output_name(genome), name) << genome;
    }
}

// A path names a folder when it ends in a slash or when its last part is "." or "..". Files get
// the genome's name and their own ending, prefixes the bare name, and a missing slash is put in:
// ".." gives ../ecoli.html.
TEST(BatchGenomeOptions, OutputsThatNameAFolderTakeTheGenomesName) {
    batch_options options;
    options.report_path = "out/";
    options.tsv_prefix = "./";
    options.html_path = "..";
    options.summary_path = "s/.";
    options.multiqc_prefix = "mq/";
    const batch_options run = batch_genome_options(options, "in/ecoli.fa.gz");
    EXPECT_EQ(run.genome, "in/ecoli.fa.gz");
    EXPECT_EQ(run.report_path, "out/ecoli.report.txt");
    EXPECT_EQ(run.tsv_prefix, "./ecoli");
    EXPECT_EQ(run.html_path, "../ecoli.html");
    EXPECT_EQ(run.summary_path, "s/./ecoli.summary.json");
    EXPECT_EQ(run.multiqc_prefix, "mq/ecoli");
    // The sample name drops the folder again, so MultiQC shows ecoli and not mq/ecoli.
    EXPECT_EQ(multiqc_sample_name(run.multiqc_prefix), "ecoli");

    // Names that are not folders stay as given.
    options = batch_options();
    options.report_path = "r.txt";
    // As a prefix, "-" stands for standard output and must not be taken for a folder.
    options.tsv_prefix = "-";
    options.html_path = "dir/page";
    const batch_options same = batch_genome_options(options, "g.fa");
    EXPECT_EQ(same.report_path, "r.txt");
    EXPECT_EQ(same.tsv_prefix, "-");
    EXPECT_EQ(same.html_path, "dir/page");
}

TEST(BatchProgram, SeveralGenomesWriteUnderTheirOwnNamesAndAFailureLeavesTheOthers) {
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("a.fa"), genome_a));
    ASSERT_TRUE(write_file_bytes(folder.file("b.fasta.gz"), gzip_compress(genome_b)));
    // E and L are neither bases nor ambiguity codes, so this genome is refused as no nucleotide
    // sequence.
    ASSERT_TRUE(write_file_bytes(folder.file("protein.fa"),
                                 ">p\n" + std::string(200, 'E') + std::string(200, 'L') + "\n"));
    ASSERT_TRUE(make_folder(folder.file("out")));
    ASSERT_TRUE(make_folder(folder.file("one")));
    // The missing genome stands before b.fasta.gz, so the outputs of b show that the run goes on
    // after a failure. There is no -q, as the progress messages are checked below.
    const process_result run = run_batch(
        {"-k", "3", "--periods", "-o", "out/", "--tsv", "out/", "--html", "out/", "--summary",
         "out/", "--multiqc", "out/", "a.fa", "missing.fa", "b.fasta.gz", "protein.fa"},
        folder.path);
    // One failed genome is enough for status 1, even though the others were counted and written.
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("'missing.fa'"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("'protein.fa'"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("keydist-batch: 'a.fa': 37 bases read"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("keydist-batch: 'b.fasta.gz': 29 bases read, 2 N"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("keydist-batch: 2 of 4 genomes failed ('missing.fa', 'protein.fa'); "
                           "the others were counted\n"),
              std::string::npos)
        << run.err;
    std::vector<std::string> expected;
    // The endings stand in byte order, '.' before '_', to match the listing of the folder.
    // Comparing the whole listing also shows that the two failed genomes left no file behind.
    for (const std::string name : {"a", "b"}) {
        for (const char* ending :
             {".html", ".periods.tsv", ".power.tsv", ".recurrences.tsv", ".report.txt",
              ".summary.json", ".totals.tsv", "_keydist_periods_mqc.json",
              "_keydist_spectrum_mqc.json", "_keydist_stats_mqc.json"}) {
            expected.push_back(name + ending);
        }
    }
    EXPECT_EQ(folder_entries(folder.file("out")), expected);

    // Each genome's tables are those of a run of its own.
    for (const std::string genome : {"a.fa", "b.fasta.gz"}) {
        SCOPED_TRACE(genome);
        const std::string name = genome.substr(0, genome.find('.'));
        // The lone run names its files outright, so a difference could come from the folder naming
        // as well as from counting several genomes in one call. The genome is given by the same
        // name in both, as the report repeats it.
        const process_result alone =
            run_batch({"-q", "-k", "3", "--periods", "-o", "one/" + name + ".report.txt", "--tsv",
                       "one/" + name, genome},
                      folder.path);
        ASSERT_EQ(alone.exit_status, 0) << alone.err;
        for (const char* ending :
             {".report.txt", ".totals.tsv", ".recurrences.tsv", ".periods.tsv", ".power.tsv"}) {
            EXPECT_EQ(file_text(folder.file("out/" + name + ending)),
                      file_text(folder.file("one/" + name + ending)))
                << ending;
        }
    }
    // The report names the genome as given.
    EXPECT_NE(file_text(folder.file("out/b.report.txt")).find("b.fasta.gz"), std::string::npos);
}

TEST(BatchProgram, AFolderPrefixWritesInsideItUnderTheGenomesName) {
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), genome_a));
    ASSERT_TRUE(make_folder(folder.file("d")));
    const process_result run =
        run_batch({"-q", "-k", "3", "--tsv", "d/", "--multiqc", "d/", "g.fa"}, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // --tsv brings the summary along with the two tables. Without --periods there is no periods
    // table and no MultiQC file for it.
    EXPECT_EQ(
        folder_entries(folder.file("d")),
        (std::vector<std::string>{"g.recurrences.tsv", "g.summary.json", "g.totals.tsv",
                                  "g_keydist_spectrum_mqc.json", "g_keydist_stats_mqc.json"}));
    EXPECT_NE(file_text(folder.file("d/g_keydist_stats_mqc.json")).find("\"g\""),
              std::string::npos);

    // Standard input is named stdin; a folder that is not there is an error naming the file.
    const process_result piped =
        run_batch({"-q", "-k", "3", "--tsv", "d/", "-"}, folder.path, genome_b);
    ASSERT_EQ(piped.exit_status, 0) << piped.err;
    // The 21 characters cover the header, the row of distance 0 and the start of the next row,
    // whose count is left open.
    EXPECT_EQ(file_text(folder.file("d/stdin.totals.tsv")).substr(0, 21),
              "distance\tcount\n0\t0\n1\t");
    const process_result missing =
        run_batch({"-q", "-k", "3", "--tsv", "nowhere/", "g.fa"}, folder.path);
    // A folder that is not there is found while running, so the status is 1 and not the 2 of a
    // usage error.
    EXPECT_EQ(missing.exit_status, 1);
    // The text stops at the dot, leaving open which of the genome's files is named.
    EXPECT_NE(missing.err.find("nowhere/g."), std::string::npos) << missing.err;
}

TEST(BatchProgram, TsvDashWritesTheTotalsTableToStandardOutput) {
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), genome_a));
    // The totals table changes its shape with these options, and the piped copy must follow it
    // each time.
    for (const std::vector<std::string>& extra :
         std::vector<std::vector<std::string>>{{}, {"--expected", "markov1"}, {"--per-record"}}) {
        SCOPED_TRACE(extra.empty() ? "plain" : extra.front());
        std::vector<std::string> to_file = {"-q", "-k", "3", "--tsv", "t"};
        to_file.insert(to_file.end(), extra.begin(), extra.end());
        to_file.push_back("g.fa");
        ASSERT_EQ(run_batch(to_file, folder.path).exit_status, 0);
        std::vector<std::string> to_pipe = {"-q", "-k", "3", "--tsv", "-"};
        to_pipe.insert(to_pipe.end(), extra.begin(), extra.end());
        to_pipe.push_back("g.fa");
        const process_result piped = run_batch(to_pipe, folder.path);
        ASSERT_EQ(piped.exit_status, 0) << piped.err;
        EXPECT_EQ(piped.out, file_text(folder.file("t.totals.tsv")));
        // The run to standard output adds no file: these are the genome and what the run with
        // prefix t wrote. Later passes overwrite the same names.
        EXPECT_EQ(folder_entries(folder.path),
                  (std::vector<std::string>{"g.fa", "t.recurrences.tsv", "t.summary.json",
                                            "t.totals.tsv"}));
    }
}

TEST(BatchProgram, SeveralGenomesNeedFoldersAndNamesApart) {
    // Each case pairs its arguments with a part of the message. Most genomes named here do not
    // exist, yet the status is 2: the names alone are judged before a genome is opened. For
    // instance, a.fa and x/a.fa.gz both come down to the name a.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--tsv", "t", "a.fa", "b.fa"}, "give --tsv t/ instead of t"},
        {{"--tsv", "d/", "-o", "-", "a.fa", "b.fa"}, "give -o a folder instead of -"},
        {{"--tsv", "d/", "--html", "p.html", "a.fa", "b.fa"}, "give --html p.html/"},
        {{"--tsv", "d/", "a.fa", "x/a.fa.gz"}, "'a.fa' and 'x/a.fa.gz' would both write"},
        {{"--tsv", "d/", "-", "-"}, "'-' and '-' would both write"},
        {{"--tsv", "d/", "--expected", "markov0", "a.fa", "-"}, "needs a file, not -"},
        {{"--tsv", "-", "--periods", "a.fa"}, "--periods needs a --tsv prefix"},
        {{"--tsv", "-", "--windows", "100", "a.fa"}, "--windows needs a --tsv prefix"},
        {{"--tsv", "-", "-o", "-", "a.fa"}, "only one output can go to standard output"},
    };
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(message);
        // A new folder for each case, so that the listing at the end shows what this case alone
        // left behind.
        temp_folder folder;
        ASSERT_TRUE(write_file_bytes(folder.file("a.fa"), genome_a));
        const process_result run = run_batch(arguments, folder.path);
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"a.fa"});
    }
}

}  // namespace
}  // namespace keydist
