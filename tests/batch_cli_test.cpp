// keydist-batch end to end: the built program run with arguments and input, its outputs compared
// with keydist's report, with the literal reference and with each other.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/gzip_bytes.h"
#include "support/gzip_variants.h"
#include "support/reference.h"
#include "support/run_process.h"
#include "support/sanitizer.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

process_result run_batch(const std::vector<std::string>& arguments, const std::string& folder,
                         const std::string& input = "") {
    process_options options;
    options.arguments = arguments;
    options.working_directory = folder;
    process_result result = run_process(KEYDIST_BATCH_BINARY, input, options);
    EXPECT_EQ(result.failure, "");
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.term_signal, 0) << result.err;
    return result;
}

// Runs a shell command line in `folder`; $B stands for keydist-batch.
process_result run_shell(const std::string& command, const std::string& folder) {
    process_options options;
    options.arguments = {"-c", command};
    options.environment = {std::string("B=") + KEYDIST_BATCH_BINARY};
    options.working_directory = folder;
    return run_process("/bin/sh", "", options);
}

std::string file_text(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(read_file_bytes(path, bytes)) << path << " was not written";
    return bytes;
}

// Random bases in lines of 60, with stretches copied from earlier (so that key-strings recur at
// many distances), runs of N, lower case and several records.
std::string generated_genome(std::mt19937& random, std::size_t bases, int records = 3) {
    std::string sequence;
    while (sequence.size() < bases) {
        const auto choice = random() % 10;
        if (choice == 0 && sequence.size() > 500) {
            const std::size_t from = random() % (sequence.size() - 400);
            sequence += sequence.substr(from, 50 + random() % 300);
        } else if (choice == 1) {
            sequence += std::string(1 + random() % 5, "Nn"[random() % 2]);
        } else {
            for (int i = 0; i < 40; ++i) sequence.push_back("ACGTacgt"[random() % 8]);
        }
    }
    sequence.resize(bases);
    std::string text;
    const std::size_t record_length = bases / static_cast<std::size_t>(records) + 1;
    for (std::size_t at = 0; at < bases; at += 60) {
        if (at % record_length < 60) text += ">record " + std::to_string(at / record_length) + "\n";
        text += sequence.substr(at, 60) + "\n";
    }
    return text;
}

std::string reference_letters(std::int32_t index, int key_length) {
    std::string letters(static_cast<std::size_t>(key_length), 'A');
    for (int i = key_length - 1; i >= 0; --i, index /= 4) letters[i] = "ACGT"[index % 4];
    return letters;
}

// The two tables as --tsv should write them, formatted from the reference counts.
std::string reference_totals_tsv(const reference_counts& counts) {
    std::string text = "distance\tcount\n";
    for (std::int32_t d = 0; d < counts.window; ++d) {
        text += std::to_string(d) + "\t" + std::to_string(counts.totals[d]) + "\n";
    }
    return text;
}

std::string reference_recurrences_tsv(const reference_counts& counts) {
    std::string text = "key_string\tdistance\tcount\n";
    for (std::int32_t row = 0; row < counts.key_count; ++row) {
        for (std::int32_t d = 0; d < counts.window; ++d) {
            if (counts.at(row, d) == 0) continue;
            text += reference_letters(row, counts.key_length) + "\t" + std::to_string(d) + "\t" +
                    std::to_string(counts.at(row, d)) + "\n";
        }
    }
    return text;
}

// The reference counts of a FASTA text; with `split`, each record scanned on its own.
reference_counts reference_of(const std::string& fasta, int key_length, std::int32_t max_distance,
                              bool split = false) {
    reference_counts counts = reference_counts_for(key_length, max_distance);
    if (!split) {
        reference_scan(reference_codes_of_fasta(fasta), counts);
    } else {
        std::size_t begin = 0;
        while (begin < fasta.size()) {
            std::size_t next = fasta.find("\n>", begin);
            next = next == std::string::npos ? fasta.size() : next + 1;
            reference_scan(reference_codes_of_fasta(fasta.substr(begin, next - begin)), counts);
            begin = next;
        }
    }
    reference_sum_totals(counts);
    return counts;
}

// Runs keydist-batch --tsv on `fasta` and compares both tables with the reference.
void expect_tables_match_reference(const std::string& fasta, int key_length,
                                   std::int32_t max_distance, bool split = false) {
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), fasta));
    const std::string k = std::to_string(key_length);
    const std::string d = std::to_string(max_distance);
    std::vector<std::string> arguments = {"-q", "-k", k, "--max-distance", d, "--tsv", "out"};
    if (split) arguments.push_back("--split-records");
    arguments.push_back("genome.fa");
    const process_result run = run_batch(arguments, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const reference_counts expected = reference_of(fasta, key_length, max_distance, split);
    EXPECT_TRUE(file_text(folder.file("out.totals.tsv")) == reference_totals_tsv(expected));
    EXPECT_TRUE(file_text(folder.file("out.recurrences.tsv")) ==
                reference_recurrences_tsv(expected));
}

TEST(BatchProgram, ReportIsKeydistsByteForByte) {
    std::mt19937 random(1);
    const std::string genome = generated_genome(random, 30000);
    for (int k = 3; k <= 6; ++k) {
        SCOPED_TRACE("K = " + std::to_string(k));
        temp_folder folder;
        ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), genome));
        process_options console;
        console.working_directory = folder.path;
        const process_result keydist = run_process(
            KEYDIST_BINARY, "genome.fa keydist.txt " + std::to_string(k) + "\n", console);
        ASSERT_EQ(keydist.exit_status, 0) << keydist.err;
        const process_result batch =
            run_batch({"-q", "-k", std::to_string(k), "-o", "batch.txt", "genome.fa"}, folder.path);
        ASSERT_EQ(batch.exit_status, 0) << batch.err;
        EXPECT_EQ(batch.out, "");
        EXPECT_EQ(batch.err, "");
        const std::string expected = file_text(folder.file("keydist.txt"));
        EXPECT_GT(expected.size(), 700000u);
        EXPECT_TRUE(file_text(folder.file("batch.txt")) == expected);
    }
}

// The report on standard output and the two tables of one run in its own folder.
std::vector<std::string> outputs_of(const std::string& file_name, const std::string& file_bytes,
                                    const std::vector<std::string>& arguments,
                                    const std::string& input) {
    temp_folder folder;
    if (!file_name.empty()) {
        EXPECT_TRUE(write_file_bytes(folder.file(file_name), file_bytes));
    }
    std::vector<std::string> all = {"-q", "-k", "5", "-o", "-", "--tsv", "t"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const process_result run = run_batch(all, folder.path, input);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return {run.out, file_text(folder.file("t.totals.tsv")),
            file_text(folder.file("t.recurrences.tsv"))};
}

TEST(BatchProgram, EveryInputFormAndThreadCountGivesTheSameOutputs) {
    std::mt19937 random(2);
    // Longer than one block of the reader, so that threads and blocks have work to share.
    const std::string genome = generated_genome(random, 2500000, 5);
    const std::string packed = gzip_compress(genome);
    const std::string blocked = bgzf_compress(genome);
    const std::vector<std::string> from_file = outputs_of("genome.fa", genome, {"genome.fa"}, "");
    // The report's title lines name the genome as given, so a pipe's report differs from a
    // file's there; its tables do not.
    const std::vector<std::string> from_pipe = outputs_of("", "", {"-"}, genome);
    ASSERT_GT(from_file[2].size(), 100000u);
    const struct {
        const char* name;
        std::string file_name;
        std::string file_bytes;
        std::vector<std::string> arguments;
        std::string input;
    } cases[] = {
        {"gzip named .fa", "genome.fa", packed, {"genome.fa"}, ""},
        {"BGZF named .fa", "genome.fa", blocked, {"genome.fa"}, ""},
        {"plain named .gz", "genome.gz", genome, {"genome.gz"}, ""},
        {"gzip from a pipe", "", "", {"-"}, packed},
        {"BGZF from a pipe", "", "", {"-"}, blocked},
        {"1 thread", "genome.fa", genome, {"-t", "1", "genome.fa"}, ""},
        {"2 threads", "genome.fa", genome, {"--threads", "2", "genome.fa"}, ""},
        {"3 threads, gzip", "genome.fa", packed, {"-t", "3", "genome.fa"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> got =
            outputs_of(c.file_name, c.file_bytes, c.arguments, c.input);
        const std::string& name = c.arguments.back();
        if (name != "genome.gz") {
            EXPECT_TRUE(got[0] == (name == "-" ? from_pipe : from_file)[0]);
        }
        EXPECT_TRUE(got[1] == from_file[1]);
        EXPECT_TRUE(got[2] == from_file[2]);
    }
    EXPECT_TRUE(from_pipe[1] == from_file[1]);
    EXPECT_TRUE(from_pipe[2] == from_file[2]);
}

TEST(BatchProgram, SplitRecordsKeepsRecurrencesWithinARecord) {
    // Joined, the records read ACGTACGTAAA: AC, CG, GT and TA recur at distance 4 (TA across
    // the second header), AA at distance 1. Split, only AA's recurrence lies within a record.
    const std::string genome = ">r1 first\nACGT\n>r2\nACGT\n>r3\nAAA\n";
    const struct {
        bool split;
        std::string totals;  // the non-zero rows
        std::string recurrences;
    } cases[] = {
        {false, "1\t1\n4\t4\n", "AA\t1\t1\nAC\t4\t1\nCG\t4\t1\nGT\t4\t1\nTA\t4\t1\n"},
        {true, "1\t1\n", "AA\t1\t1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.split ? "split" : "joined");
        temp_folder folder;
        ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), genome));
        std::vector<std::string> arguments = {"-q", "-k", "2", "--tsv", "out", "genome.fa"};
        if (c.split) arguments.insert(arguments.begin(), "--split-records");
        const process_result run = run_batch(arguments, folder.path);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const std::string totals = file_text(folder.file("out.totals.tsv"));
        std::string non_zero;
        for (std::size_t begin = totals.find('\n') + 1, end; begin < totals.size();
             begin = end + 1) {
            end = totals.find('\n', begin);
            const std::string row = totals.substr(begin, end - begin + 1);
            if (row.substr(row.find('\t')) != "\t0\n") non_zero += row;
        }
        EXPECT_EQ(std::count(totals.begin(), totals.end(), '\n'), 1 + 4000);
        EXPECT_EQ(non_zero, c.totals);
        EXPECT_EQ(file_text(folder.file("out.recurrences.tsv")),
                  "key_string\tdistance\tcount\n" + c.recurrences);
    }
    std::mt19937 random(3);
    const std::string generated = generated_genome(random, 20000, 7);
    expect_tables_match_reference(generated, 4, 3999, true);
}

// Key-strings with G or T stand only in markers; the filler between them is A and C, so the
// markers' recurrences lie exactly at the distances chosen here.
std::string marker_genome(std::mt19937& random, const std::vector<std::int32_t>& distances) {
    std::string sequence;
    const auto fill_to = [&](std::size_t length) {
        while (sequence.size() < length) sequence.push_back("AC"[random() % 2]);
    };
    const char* const markers[] = {"GGTT", "TTGG", "GTGT", "TGTG", "GGGT", "TTTG"};
    std::size_t at = 10;
    for (std::size_t m = 0; m < distances.size(); ++m) {
        fill_to(at);
        sequence += markers[m];
        fill_to(at + static_cast<std::size_t>(distances[m]));
        sequence += markers[m];
        at = sequence.size() + 10;
    }
    fill_to(at);
    std::string text = ">markers\n";
    for (std::size_t i = 0; i < sequence.size(); i += 70) text += sequence.substr(i, 70) + "\n";
    return text;
}

TEST(BatchProgram, MaxDistanceAndKeyLengthsAgreeWithTheReference) {
    std::mt19937 random(4);
    const struct {
        int key_length;
        std::int32_t max_distance;
        std::string genome;
    } cases[] = {
        {3, 1, generated_genome(random, 20000)},
        {4, 1, marker_genome(random, {1, 2})},
        {4, 3999, marker_genome(random, {3999, 4000, 1})},
        {5, 3999, generated_genome(random, 30000)},
        {4, 100000, marker_genome(random, {99999, 100000, 100001, 3999})},
        {2, 3999, generated_genome(random, 30000)},
        {8, 250, generated_genome(random, 30000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("K = " + std::to_string(c.key_length) + ", max distance " +
                     std::to_string(c.max_distance));
        expect_tables_match_reference(c.genome, c.key_length, c.max_distance);
    }
}

TEST(BatchProgram, TotalsTableMatchesTableOneOfTheReport) {
    std::mt19937 random(5);
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), generated_genome(random, 50000)));
    const process_result run =
        run_batch({"-q", "-k", "4", "-o", "report.txt", "--tsv", "out", "genome.fa"}, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::string report = file_text(folder.file("report.txt"));
    const std::string totals = file_text(folder.file("out.totals.tsv"));
    // Table 1 is lines 10 to 409; row m holds the cells "%8ld(%4ld)" of distances m + 400 t.
    std::map<long, long> cells;
    std::size_t line_start = 0;
    for (int line = 1; line <= 409; ++line) {
        const std::size_t line_end = report.find('\n', line_start);
        if (line >= 10) {
            const std::string row = report.substr(line_start, line_end - line_start);
            ASSERT_EQ(row.size(), 140u) << "line " << line;
            for (std::size_t cell = 0; cell < 10; ++cell) {
                const long count = std::stol(row.substr(cell * 14, 8));
                const long distance = std::stol(row.substr(cell * 14 + 9, 4));
                cells[distance] = count;
            }
        }
        line_start = line_end + 1;
    }
    std::string expected = "distance\tcount\n";
    for (const auto& [distance, count] : cells) {
        expected += std::to_string(distance) + "\t" + std::to_string(count) + "\n";
    }
    ASSERT_EQ(cells.size(), 4000u);
    EXPECT_GT(cells[1] + cells[2] + cells[3], 0);
    EXPECT_EQ(totals, expected);
}

TEST(BatchProgram, UsageErrorsExitWithStatusTwoAndWriteNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"genome.fa"},
        {"-o", "r.txt"},
        {"-o", "r.txt", "genome.fa", "another.fa"},
        {"-k", "1", "-o", "r.txt", "genome.fa"},
        {"-k", "9", "-o", "r.txt", "genome.fa"},
        {"-k", "six", "-o", "r.txt", "genome.fa"},
        {"--max-distance", "0", "--tsv", "t", "genome.fa"},
        {"--max-distance", "100001", "--tsv", "t", "genome.fa"},
        {"--max-distance", "100", "-o", "r.txt", "genome.fa"},
        {"-t", "0", "-o", "r.txt", "genome.fa"},
        {"--bogus", "-o", "r.txt", "genome.fa"},
        {"-q", "--progress", "-o", "r.txt", "genome.fa"},
        {"-o", "-", "--html", "-", "genome.fa"},
        {"-o", "same", "--html", "same", "genome.fa"},
        {"--tsv", "-", "genome.fa"},
    };
    for (const auto& arguments : cases) {
        std::string line;
        for (const std::string& a : arguments) line += a + " ";
        SCOPED_TRACE(line);
        temp_folder folder;
        ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), ">g\nACGTACGT\n"));
        const process_result run = run_batch(arguments, folder.path);
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("keydist-batch: ", 0), 0u) << run.err;
        EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"genome.fa"});
    }

    temp_folder folder;
    const process_result bare = run_batch({}, folder.path);
    EXPECT_EQ(bare.exit_status, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err.rfind("Usage: keydist-batch [OPTIONS] GENOME\n", 0), 0u) << bare.err;

    const process_result help = run_batch({"--help"}, folder.path);
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out, bare.err);
    for (const char* option : {"-k, --key-length", "-o, --report", "--tsv", "--html",
                               "--max-distance", "--split-records", "-t, --threads", "--progress",
                               "-q, --quiet", "--version", "Exit status"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(run_batch({"-h"}, folder.path).out, help.out);

    const process_result version = run_batch({"--version"}, folder.path);
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out, std::string("keydist-batch ") + KEYDIST_VERSION + "\n");
}

TEST(BatchProgram, TablesThatCannotFitAreRefusedBeforeReading) {
    // A sanitized program reserves terabytes of shadow address space at start and cannot run
    // under an address-space limit at all.
    if (built_with_address_sanitizer()) {
        GTEST_SKIP() << "address-space limits and AddressSanitizer exclude each other";
    }
    temp_folder folder;
    // 500 MB of address space: K = 6 fits, K = 8 (1 GB of tables) does not.
    const process_result refused =
        run_shell("ulimit -v 500000 && exec \"$B\" -k 8 -o r.txt missing.fa", folder.path);
    EXPECT_EQ(refused.exit_status, 2) << refused.err;
    EXPECT_NE(refused.err.find("needs 1311.9 MB"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("ulimit -v"), std::string::npos) << refused.err;
    EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{});

    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), ">g\nACGTACGT\n"));
    const process_result fits =
        run_shell("ulimit -v 500000 && exec \"$B\" -q -k 6 -o r.txt g.fa", folder.path);
    EXPECT_EQ(fits.exit_status, 0) << fits.err;
}

TEST(BatchProgram, EndsWithOneSummaryLineUnlessQuiet) {
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), ">a\nACGTNNacgt\n>b\nnACGT\n"));
    const process_result run = run_batch({"-k", "3", "--tsv", "t", "g.fa"}, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err.rfind("keydist-batch: 15 bases read, 3 N, 2 records, K = 3; wall ", 0), 0u)
        << run.err;
    EXPECT_NE(run.err.find(" s, CPU "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(", peak memory "), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");

    const process_result quiet = run_batch({"-q", "-k", "3", "--tsv", "t", "g.fa"}, folder.path);
    EXPECT_EQ(quiet.exit_status, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST(BatchProgram, HtmlIsWrittenBesideTheOtherOutputs) {
    temp_folder folder;
    std::mt19937 random(6);
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), generated_genome(random, 5000)));
    const process_result run = run_batch(
        {"-q", "-k", "3", "-o", "r.txt", "--tsv", "t", "--html", "page.html", "g.fa"}, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(folder_entries(folder.path),
              (std::vector<std::string>{"g.fa", "page.html", "r.txt", "t.recurrences.tsv",
                                        "t.summary.json", "t.totals.tsv"}));
    EXPECT_NE(file_text(folder.file("page.html")).find("<"), std::string::npos);

    const process_result wide =
        run_batch({"-q", "--max-distance", "20000", "--html", "-", "g.fa"}, folder.path);
    EXPECT_EQ(wide.exit_status, 0) << wide.err;
    EXPECT_NE(wide.out.find("<"), std::string::npos);
}

TEST(BatchProgram, FailedRunsLeaveEarlierFilesAsTheyWere) {
    std::mt19937 random(7);
    const std::string genome = generated_genome(random, 20000);
    const std::string packed = gzip_compress(genome);
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string named;  // what the message must mention
    } cases[] = {
        {"missing genome", {"-o", "old.txt", "--tsv", "old", "missing.fa"}, "missing.fa"},
        {"genome is a folder", {"-o", "old.txt", "folder"}, "folder"},
        {"cut-short gzip genome", {"-o", "old.txt", "--tsv", "old", "cut.fa.gz"}, "cut.fa.gz"},
        {"report over the genome", {"--tsv", "new", "-o", "genome.fa", "genome.fa"}, "genome.fa"},
        {"report over the genome through a link", {"-o", "link.fa", "genome.fa"}, "link.fa"},
        {"tables over the genome",
         {"-o", "new.txt", "--tsv", "genome", "genome.totals.tsv"},
         "genome.totals.tsv"},
        {"report in a missing folder",
         {"--tsv", "new", "-o", "nowhere/r.txt", "genome.fa"},
         "nowhere/r.txt"},
        {"report is a folder", {"-o", "folder", "genome.fa"}, "folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_folder folder;
        ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), genome));
        ASSERT_TRUE(write_file_bytes(folder.file("genome.totals.tsv"), genome));
        ASSERT_TRUE(
            write_file_bytes(folder.file("cut.fa.gz"), packed.substr(0, packed.size() - 5)));
        ASSERT_TRUE(write_file_bytes(folder.file("old.txt"), "an earlier report\n"));
        ASSERT_TRUE(write_file_bytes(folder.file("old.totals.tsv"), "distance\tcount\n"));
        ASSERT_EQ(::mkdir(folder.file("folder").c_str(), 0755), 0);
        ASSERT_EQ(::symlink("genome.fa", folder.file("link.fa").c_str()), 0);
        std::map<std::string, std::string> before;
        for (const std::string& name : folder_entries(folder.path)) {
            read_file_bytes(folder.file(name), before[name]);
        }

        const process_result run = run_batch(c.arguments, folder.path);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.err.rfind("keydist-batch: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        std::map<std::string, std::string> after;
        for (const std::string& name : folder_entries(folder.path)) {
            read_file_bytes(folder.file(name), after[name]);
        }
        EXPECT_TRUE(after == before) << "a file was created, changed or left behind";
    }
}

TEST(BatchProgram, OutputsReplaceOnlyWhenCompleteAndKeepTheirPlace) {
    std::mt19937 random(8);
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), generated_genome(random, 20000)));
    ASSERT_EQ(::mkdir(folder.file("reports").c_str(), 0755), 0);
    ASSERT_TRUE(write_file_bytes(folder.file("reports/real.txt"), "old"));
    ASSERT_EQ(::chmod(folder.file("reports/real.txt").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("reports/real.txt", folder.file("link.txt").c_str()), 0);

    const process_result run =
        run_batch({"-q", "-k", "3", "-o", "link.txt", "genome.fa"}, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    struct stat link {};
    struct stat real {};
    ASSERT_EQ(::lstat(folder.file("link.txt").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link was replaced by a file";
    ASSERT_EQ(::stat(folder.file("reports/real.txt").c_str(), &real), 0);
    EXPECT_EQ(real.st_mode & 0777, 0640u);
    EXPECT_GT(real.st_size, 700000);
    EXPECT_EQ(folder_entries(folder.file("reports")), std::vector<std::string>{"real.txt"});

    // Devices are written in place; a failed write to standard output is a failure of the run.
    const process_result to_null =
        run_shell("exec \"$B\" -q -k 3 -o /dev/null genome.fa", folder.path);
    EXPECT_EQ(to_null.exit_status, 0) << to_null.err;
    const process_result full =
        run_shell("exec \"$B\" -q -k 3 -o - genome.fa > /dev/full", folder.path);
    EXPECT_EQ(full.exit_status, 1);
    EXPECT_NE(full.err.find("standard output"), std::string::npos) << full.err;
}

}  // namespace
}  // namespace keydist
