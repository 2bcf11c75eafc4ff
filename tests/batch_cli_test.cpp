// keydist-batch end to end: the built program run with arguments and input, its outputs compared
// with keydist's report, with the literal reference and with each other.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/batch_program.h"
#include "support/gzip_bytes.h"
#include "support/gzip_variants.h"
#include "support/interrupted_run.h"
#include "support/reference.h"
#include "support/run_process.h"
#include "support/sanitizer.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

std::string repeat_text(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// Runs a shell command line in `folder`; $B stands for keydist-batch.
process_result run_shell(const std::string& command, const std::string& folder) {
    process_options options;
    options.arguments = {"-c", command};
    // The path of the program comes in through the environment, so commands need no quoting of it
    // beyond "$B". Commands that begin it with exec replace the shell, which makes the exit status
    // or ending signal seen by the test the program's own.
    options.environment = {std::string("B=") + KEYDIST_BATCH_BINARY};
    options.working_directory = folder;
    return run_process("/bin/sh", "", options);
}

// Random bases in lines of 60, with stretches copied from earlier (so that key-strings recur at
// many distances), runs of N, lower case and several records.
std::string generated_genome(std::mt19937& random, std::size_t bases, int records = 3) {
    std::string sequence;
    // Each round adds one piece: about one in ten is a copy of earlier text, one in ten a short
    // run of N in one case, and the others 40 random letters. A copy drawn while the sequence is
    // still short becomes random letters instead.
    while (sequence.size() < bases) {
        const auto choice = random() % 10;
        if (choice == 0 && sequence.size() > 500) {
            // The start is at least 401 bases before the end and the copy at most 349 long, so it
            // lies wholly inside the sequence. The test for more than 500 bases keeps the divisor
            // above zero.
            const std::size_t from = random() % (sequence.size() - 400);
            sequence += sequence.substr(from, 50 + random() % 300);
        } else if (choice == 1) {
            sequence += std::string(1 + random() % 5, "Nn"[random() % 2]);
        } else {
            for (int i = 0; i < 40; ++i) sequence.push_back("ACGTacgt"[random() % 8]);
        }
    }
    // The last piece may run past the wanted length. Cutting it makes the number of bases exact,
    // which the page test relies on when it looks for 5000 bases.
    sequence.resize(bases);
    std::string text;
    const std::size_t record_length = bases / static_cast<std::size_t>(records) + 1;
    for (std::size_t at = 0; at < bases; at += 60) {
        // A header goes before the first line that starts within 60 bases of a record's nominal
        // start, so records begin at multiples of 60. With 5000 bases in 3 records the nominal
        // length is 1667, and the line at 1680 (13 past it) opens record 1.
        if (at % record_length < 60) text += ">record " + std::to_string(at / record_length) + "\n";
        text += sequence.substr(at, 60) + "\n";
    }
    return text;
}

// Takes base-4 digits from the last letter to the first: index 6 with K = 3 gives G, then C, then
// A, so ACG. It is written out here so that the expected tables don't depend on the program's own
// conversion.
std::string reference_letters(std::int32_t index, int key_length) {
    std::string letters(static_cast<std::size_t>(key_length), 'A');
    for (int i = key_length - 1; i >= 0; --i, index /= 4) letters[i] = "ACGT"[index % 4];
    return letters;
}

// The two tables as --tsv should write them, formatted from the reference counts.
std::string reference_totals_tsv(const reference_counts& counts) {
    // This table has a row for each distance from 0 up to the window, including those with a count
    // of 0, unlike the recurrence table, which leaves zero counts out.
    std::string text = "distance\tcount\n";
    for (std::int32_t d = 0; d < counts.window; ++d) {
        text += std::to_string(d) + "\t" + std::to_string(counts.totals[d]) + "\n";
    }
    return text;
}

std::string reference_recurrences_tsv(const reference_counts& counts) {
    std::string text = "key_string\tdistance\tcount\n";
    // Rows are ordered by key-string index, which is alphabetical, and then by distance. The
    // program's table is compared as one text, so this order is part of what is tested.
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
    // Without split the whole text is scanned at once, so key-strings can recur across headers.
    // With split each record is scanned separately into the same counts, which adds the records up
    // without a recurrence between them.
    reference_counts counts = reference_counts_for(key_length, max_distance);
    if (!split) {
        reference_scan(reference_codes_of_fasta(fasta), counts);
    } else {
        std::size_t begin = 0;
        while (begin < fasta.size()) {
            std::size_t next = fasta.find("\n>", begin);
            // The cut falls after the line feed, so the next piece begins with its own header.
            // After the last record there is no further header, and the end of the text ends the
            // loop.
            next = next == std::string::npos ? fasta.size() : next + 1;
            reference_scan(reference_codes_of_fasta(fasta.substr(begin, next - begin)), counts);
            begin = next;
        }
    }
    // Totals are summed from the per-key-string counts, so this has to wait until the last record
    // has been scanned.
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
    // Stops here when the run failed, with its message, because the tables compared below would
    // not have been written.
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const reference_counts expected = reference_of(fasta, key_length, max_distance, split);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both tables, which have
    // thousands of lines.
    EXPECT_TRUE(file_text(folder.file("out.totals.tsv")) == reference_totals_tsv(expected));
    EXPECT_TRUE(file_text(folder.file("out.recurrences.tsv")) ==
                reference_recurrences_tsv(expected));
}

TEST(BatchProgram, ReportIsKeydistsByteForByte) {
    std::mt19937 random(1);
    const std::string genome = generated_genome(random, 30000);
    // K = 3 to 6 are run through both programs on one genome, each K in a fresh folder so that no
    // report can be left from an earlier round.
    for (int k = 3; k <= 6; ++k) {
        SCOPED_TRACE("K = " + std::to_string(k));
        temp_folder folder;
        ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), genome));
        process_options console;
        console.working_directory = folder.path;
        // keydist is driven by its console input: genome, report and K in one line. The batch
        // program gets the same three as arguments.
        const process_result keydist = run_process(
            KEYDIST_BINARY, "genome.fa keydist.txt " + std::to_string(k) + "\n", console);
        ASSERT_EQ(keydist.exit_status, 0) << keydist.err;
        const process_result batch =
            run_batch({"-q", "-k", std::to_string(k), "-o", "batch.txt", "genome.fa"}, folder.path);
        ASSERT_EQ(batch.exit_status, 0) << batch.err;
        EXPECT_EQ(batch.out, "");
        EXPECT_EQ(batch.err, "");
        const std::string expected = file_text(folder.file("keydist.txt"));
        // Two empty files would also be equal, so the report must have its usual size before the
        // comparison means anything.
        EXPECT_GT(expected.size(), 700000u);
        EXPECT_TRUE(file_text(folder.file("batch.txt")) == expected);
    }
}

// The report on standard output and the two tables of one run in its own folder.
std::vector<std::string> outputs_of(const std::string& file_name, const std::string& file_bytes,
                                    const std::vector<std::string>& arguments,
                                    const std::string& input) {
    // An empty file name means that the genome comes through standard input. The result holds the
    // report at 0, the totals table at 1 and the recurrence table at 2; the callers index it by
    // these places.
    temp_folder folder;
    if (!file_name.empty()) {
        EXPECT_TRUE(write_file_bytes(folder.file(file_name), file_bytes));
    }
    // The report goes to standard output and the tables to files, so one run gives all three. The
    // caller's arguments come last, with the genome at the very end.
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
    // The same genome in two compressed forms: ordinary gzip, and BGZF, which is a series of small
    // gzip blocks that can be unpacked independently. Both must lead to the same outputs as the
    // plain text.
    const std::string packed = gzip_compress(genome);
    const std::string blocked = bgzf_compress(genome);
    const std::vector<std::string> from_file = outputs_of("genome.fa", genome, {"genome.fa"}, "");
    // The report's title lines name the genome as given, so a pipe's report differs from a
    // file's there; its tables do not.
    const std::vector<std::string> from_pipe = outputs_of("", "", {"-"}, genome);
    // Makes sure the recurrence table has real content, since all the cases below are compared
    // with this one.
    ASSERT_GT(from_file[2].size(), 100000u);
    // The form of the input has to be found from its bytes: compressed data stands under a plain
    // name, plain text under .gz, and a pipe has no name at all. The thread cases cover the short
    // and the long option and both plain and compressed input.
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
        // The genome is the last argument in each case, which is what selects the report to
        // compare with.
        const std::string& name = c.arguments.back();
        // Only reports that name the same genome can be equal. genome.gz has no counterpart among
        // the two base runs, so just its tables are checked.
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
        // K = 2 keeps the example small enough to follow by hand. The option for splitting is put
        // in front, so both runs share the remaining arguments.
        std::vector<std::string> arguments = {"-q", "-k", "2", "--tsv", "out", "genome.fa"};
        if (c.split) arguments.insert(arguments.begin(), "--split-records");
        const process_result run = run_batch(arguments, folder.path);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const std::string totals = file_text(folder.file("out.totals.tsv"));
        std::string non_zero;
        // Starts behind the header line and takes one row at a time with its line feed. A row is
        // dropped when everything from its tab on is a count of 0, which leaves the few rows worth
        // writing into the cases.
        for (std::size_t begin = totals.find('\n') + 1, end; begin < totals.size();
             begin = end + 1) {
            end = totals.find('\n', begin);
            const std::string row = totals.substr(begin, end - begin + 1);
            if (row.substr(row.find('\t')) != "\t0\n") non_zero += row;
        }
        // One header and the distances 0 to 3999: the table keeps all its rows, also those with a
        // count of 0.
        EXPECT_EQ(std::count(totals.begin(), totals.end(), '\n'), 1 + 4000);
        EXPECT_EQ(non_zero, c.totals);
        EXPECT_EQ(file_text(folder.file("out.recurrences.tsv")),
                  "key_string\tdistance\tcount\n" + c.recurrences);
    }
    std::mt19937 random(3);
    const std::string generated = generated_genome(random, 20000, 7);
    // The hand-worked example has only three tiny records; this repeats the check on seven
    // generated ones against the reference, at the default largest distance.
    expect_tables_match_reference(generated, 4, 3999, true);
}

// Key-strings with G or T stand only in markers; the filler between them is A and C, so the
// markers' recurrences lie exactly at the distances chosen here.
std::string marker_genome(std::mt19937& random, const std::vector<std::int32_t>& distances) {
    std::string sequence;
    // Pads with random A and C up to a length. It only ever adds, so a sequence that is already
    // long enough is left as it is.
    const auto fill_to = [&](std::size_t length) {
        while (sequence.size() < length) sequence.push_back("AC"[random() % 2]);
    };
    // One marker for each distance, so at most six distances can be asked for. Different markers
    // keep one pair from recurring with another.
    const char* const markers[] = {"GGTT", "TTGG", "GTGT", "TGTG", "GGGT", "TTTG"};
    std::size_t at = 10;
    for (std::size_t m = 0; m < distances.size(); ++m) {
        fill_to(at);
        sequence += markers[m];
        // The second copy starts the chosen distance after the start of the first: with 3999, GGTT
        // stands at 10 and again at 4009. Ten bases of filler then separate the pair from the next
        // marker.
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
    // The cases sit on the edges of what is accepted and counted. With a largest distance of 3999
    // the marker at 3999 counts and the one at 4000 does not; with 100000 the same holds for
    // 100000 and 100001. K = 2 and K = 8 are the shortest and longest key-strings, and a distance
    // of 1 is the smallest limit.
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

// Reads the counts back out of the report's fixed-width table and rebuilds the totals table from
// them, so two outputs written in different layouts are checked against each other.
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
            // A cell is 8 characters of count, a parenthesis, 4 of distance and a parenthesis, so
            // 14, and ten cells make 140. The offsets below depend on this width.
            ASSERT_EQ(row.size(), 140u) << "line " << line;
            for (std::size_t cell = 0; cell < 10; ++cell) {
                const long count = std::stol(row.substr(cell * 14, 8));
                // The distance begins at 9 within the cell, just after the 8 characters of the
                // count and the opening parenthesis.
                const long distance = std::stol(row.substr(cell * 14 + 9, 4));
                // Neighbouring cells of a row are 400 distances apart. The map sorts them, so the
                // loop below can write the distances in ascending order.
                cells[distance] = count;
            }
        }
        line_start = line_end + 1;
    }
    std::string expected = "distance\tcount\n";
    for (const auto& [distance, count] : cells) {
        expected += std::to_string(distance) + "\t" + std::to_string(count) + "\n";
    }
    // 400 rows of ten cells give 4000 distances, and one printed twice would make the map smaller.
    // This is checked before the next line, whose lookups would add a missing distance with a
    // count of 0.
    ASSERT_EQ(cells.size(), 4000u);
    EXPECT_GT(cells[1] + cells[2] + cells[3], 0);
    EXPECT_EQ(totals, expected);
}

TEST(BatchProgram, UsageErrorsExitWithStatusTwoAndWriteNothing) {
    // Among the refusals are a run without an output, one without a genome and one with two,
    // values just outside their ranges, a largest distance given together with the report, quiet
    // together with progress, and two outputs sent to one place.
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
        {"--tsv", "-", "--periods", "genome.fa"},
    };
    for (const auto& arguments : cases) {
        std::string line;
        for (const std::string& a : arguments) line += a + " ";
        SCOPED_TRACE(line);
        temp_folder folder;
        ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), ">g\nACGTACGT\n"));
        // The genome is there and readable, so status 2 comes from the arguments alone.
        const process_result run = run_batch(arguments, folder.path);
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_EQ(run.out, "");
        // rfind with a start of 0 finds the text only at the very beginning, so this tests how the
        // message starts. The same form is used throughout these tests.
        EXPECT_EQ(run.err.rfind("keydist-batch: ", 0), 0u) << run.err;
        EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"genome.fa"});
    }

    // A run without arguments is a usage error and writes the usage to standard error with status
    // 2. Asked for with --help, the same text goes to standard output with status 0.
    temp_folder folder;
    const process_result bare = run_batch({}, folder.path);
    EXPECT_EQ(bare.exit_status, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err.rfind("Usage: keydist-batch [OPTIONS] GENOME...\n", 0), 0u) << bare.err;

    const process_result help = run_batch({"--help"}, folder.path);
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out, bare.err);
    for (const char* option :
         {"-k, --key-length", "-o, --report", "--tsv", "--html", "--max-distance",
          "--split-records", "-t, --threads", "--progress", "--matrix FILE", "-q, --quiet",
          "--version", "Exit status", "--rate RATE"}) {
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
    // The genome named here does not exist, which would end a run with status 1. Status 2
    // therefore shows that the size was checked before the genome was opened.
    EXPECT_EQ(refused.exit_status, 2) << refused.err;
    // The margin kept beside the tables is named, and the figures add up.
    EXPECT_EQ(refused.err,
              "keydist-batch: K = 8 with distances up to 3999 needs 786.6 MB for its tables and "
              "buffers and 67.2 MB of working room, 853.8 MB in all, more than the 512.0 MB of "
              "the address-space limit (ulimit -v); choose a smaller K or --max-distance\n");
    // The refusal comes before an output or a temporary file is created.
    EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{});

    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), ">g\nACGTACGT\n"));
    // The same limit with K = 6 must succeed, so the refusal above depends on the size of the
    // tables and not on the limit as such.
    const process_result fits =
        run_shell("ulimit -v 500000 && exec \"$B\" -q -k 6 -o r.txt g.fa", folder.path);
    EXPECT_EQ(fits.exit_status, 0) << fits.err;
}

TEST(BatchProgram, EndsWithOneSummaryLineUnlessQuiet) {
    temp_folder folder;
    // The two records hold 10 and 5 bases. N counts as a base and in either case, so the line must
    // say 15 bases and 3 N.
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), ">a\nACGTNNacgt\n>b\nnACGT\n"));
    const process_result run = run_batch({"-k", "3", "--tsv", "t", "g.fa"}, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // Only the start of the line is fixed. Times and memory differ from run to run, so for them
    // just the labels are looked for.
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

// A complete page: the whole document, holding `data` in its embedded data.
void expect_whole_page(const std::string& page, const std::string& data) {
    EXPECT_EQ(page.rfind("<!doctype html>\n<html", 0), 0u) << page.substr(0, 100);
    // The next line takes the last 8 characters, and on a shorter page the subtraction would wrap
    // round, so the length is asserted first.
    ASSERT_GE(page.size(), 8u);
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
    // Null bytes would show that space in the page was reserved but not filled.
    EXPECT_EQ(std::count(page.begin(), page.end(), '\0'), 0);
    EXPECT_NE(page.find("{\"format\":1,"), std::string::npos);
    EXPECT_NE(page.find(data), std::string::npos) << data;
}

TEST(BatchProgram, HtmlIsWrittenBesideTheOtherOutputs) {
    temp_folder folder;
    std::mt19937 random(6);
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), generated_genome(random, 5000)));
    const process_result run = run_batch(
        {"-q", "-k", "3", "-o", "r.txt", "--tsv", "t", "--html", "page.html", "g.fa"}, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // The folder must hold these files and nothing else, so a temporary file left behind fails
    // here too. The tables bring a summary file of their own, named from the same prefix.
    EXPECT_EQ(folder_entries(folder.path),
              (std::vector<std::string>{"g.fa", "page.html", "r.txt", "t.recurrences.tsv",
                                        "t.summary.json", "t.totals.tsv"}));
    const std::string page = file_text(folder.file("page.html"));
    expect_whole_page(page, "\"genome\":\"g.fa\",\"bases\":5000,");
    EXPECT_NE(page.find("\"key_length\":3,\"max_distance\":3999,"), std::string::npos);
    // The options are listed with their defaults filled in, as --max-distance was not given. The
    // text stops before the number of threads, and the next check goes on behind it.
    EXPECT_NE(page.find("\"options\":\"-k 3 --max-distance 3999 -t "), std::string::npos);
    EXPECT_NE(page.find(" -o r.txt --tsv t --html page.html\""), std::string::npos);

    // The page does not depend on the other outputs or on where it goes: written alone to
    // standard output it is the same page, but for the options and the date it names.
    const process_result alone = run_batch({"-q", "-k", "3", "--html", "-", "g.fa"}, folder.path);
    ASSERT_EQ(alone.exit_status, 0) << alone.err;
    EXPECT_TRUE(without_run_details(alone.out) == without_run_details(page));

    // Without the report a largest distance above 3999 is accepted. K is not given, and the page
    // must name the default of 6.
    const process_result wide =
        run_batch({"-q", "--max-distance", "20000", "--html", "-", "g.fa"}, folder.path);
    EXPECT_EQ(wide.exit_status, 0) << wide.err;
    expect_whole_page(wide.out, "\"key_length\":6,\"max_distance\":20000,");
}

TEST(BatchProgram, FailedRunsLeaveEarlierFilesAsTheyWere) {
    std::mt19937 random(7);
    const std::string genome = generated_genome(random, 20000);
    const std::string packed = gzip_compress(genome);
    // These runs have valid arguments and fail on files: the genome can't be read to its end, an
    // output would replace the genome, or an output can't be created. Some name a second output
    // that could have been written, to show that it isn't kept either.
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
        // A gzip file ends with 8 bytes of checksum and length. Cutting 5 leaves the packed data
        // whole and its end incomplete, so the fault shows only after all the bases have been
        // unpacked.
        ASSERT_TRUE(
            write_file_bytes(folder.file("cut.fa.gz"), packed.substr(0, packed.size() - 5)));
        ASSERT_TRUE(write_file_bytes(folder.file("old.txt"), "an earlier report\n"));
        ASSERT_TRUE(write_file_bytes(folder.file("old.totals.tsv"), "distance\tcount\n"));
        ASSERT_EQ(::mkdir(folder.file("folder").c_str(), 0755), 0);
        ASSERT_EQ(::symlink("genome.fa", folder.file("link.fa").c_str()), 0);
        std::map<std::string, std::string> before;
        // Indexing the map adds an entry for each name, also for the folder, which has no bytes to
        // read. The comparison at the end therefore covers names as well as contents.
        for (const std::string& name : folder_entries(folder.path)) {
            read_file_bytes(folder.file(name), before[name]);
        }

        const process_result run = run_batch(c.arguments, folder.path);
        // Status 1 stands for a run that failed, as opposed to 2 for arguments that were refused.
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
    // A mode that a newly created file would not normally get, so the check below can tell whether
    // the replaced file kept its permissions.
    ASSERT_EQ(::chmod(folder.file("reports/real.txt").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("reports/real.txt", folder.file("link.txt").c_str()), 0);

    const process_result run =
        run_batch({"-q", "-k", "3", "-o", "link.txt", "genome.fa"}, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    struct stat link {};
    struct stat real {};
    // lstat describes the link itself and stat the file behind it. Both are needed: the link must
    // still be a link, and its target must hold the new report.
    ASSERT_EQ(::lstat(folder.file("link.txt").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link was replaced by a file";
    ASSERT_EQ(::stat(folder.file("reports/real.txt").c_str(), &real), 0);
    EXPECT_EQ(real.st_mode & 0777, 0640u);
    EXPECT_GT(real.st_size, 700000);
    // The finished report took the old one's place and no temporary file stayed beside it.
    EXPECT_EQ(folder_entries(folder.file("reports")), std::vector<std::string>{"real.txt"});

    // A link to a file not there yet (through a second link) is written through, not replaced;
    // a loop of links is refused.
    ASSERT_EQ(::symlink("reports/second", folder.file("dangling.txt").c_str()), 0);
    // A relative link is resolved from the folder it lies in, so dangling.txt leads to
    // reports/second and from there to reports/new.txt, not to new.txt in the main folder.
    ASSERT_EQ(::symlink("new.txt", folder.file("reports/second").c_str()), 0);
    const process_result through =
        run_batch({"-q", "-k", "3", "-o", "dangling.txt", "genome.fa"}, folder.path);
    ASSERT_EQ(through.exit_status, 0) << through.err;
    ASSERT_EQ(::lstat(folder.file("dangling.txt").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the dangling link was replaced by a file";
    ASSERT_EQ(::lstat(folder.file("reports/second").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the second link was replaced by a file";
    // Both runs had the same genome and options, so the report written through two links must
    // equal the one written through one.
    EXPECT_EQ(file_text(folder.file("reports/new.txt")), file_text(folder.file("link.txt")));
    // This link names itself, so following it never reaches a file. It must also still be a link
    // after the refused run.
    ASSERT_EQ(::symlink("loop.txt", folder.file("loop.txt").c_str()), 0);
    const process_result loop =
        run_batch({"-q", "-k", "3", "-o", "loop.txt", "genome.fa"}, folder.path);
    EXPECT_EQ(loop.exit_status, 1);
    EXPECT_NE(loop.err.find("loop.txt"), std::string::npos) << loop.err;
    ASSERT_EQ(::lstat(folder.file("loop.txt").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));

    // Devices are written in place; a failed write to standard output is a failure of the run.
    const process_result to_null =
        run_shell("exec \"$B\" -q -k 3 -o /dev/null genome.fa", folder.path);
    EXPECT_EQ(to_null.exit_status, 0) << to_null.err;
    // On Linux a write to /dev/full fails as if the disk had no room left, so the run has to
    // notice the failed write and must not end with status 0.
    const process_result full =
        run_shell("exec \"$B\" -q -k 3 -o - genome.fa > /dev/full", folder.path);
    EXPECT_EQ(full.exit_status, 1);
    EXPECT_NE(full.err.find("standard output"), std::string::npos) << full.err;
}

// Every name in the folder with its bytes; hidden temporary files show up by name.
std::map<std::string, std::string> folder_contents(const std::string& folder) {
    std::map<std::string, std::string> contents;
    for (const std::string& name : folder_entries(folder)) {
        struct stat info {};
        ::lstat((folder + "/" + name).c_str(), &info);
        // Links are not followed: a link is recorded as a link, so replacing it by a file with the
        // same bytes would show. Folders and other kinds of entry are left out.
        if (S_ISREG(info.st_mode)) read_file_bytes(folder + "/" + name, contents[name]);
        if (S_ISLNK(info.st_mode)) contents[name] = "<link>";
    }
    return contents;
}

TEST(BatchProgram, OutputsAreComparedByTheFileTheyName) {
    // Two outputs in one file are a usage error with status 2, and standard output joined to the
    // genome is a failed run with status 1. The hard link shows that comparing paths would not be
    // enough, since both names are ordinary and different. The redirections append, because with a
    // single > the shell would empty the file before the program could look at it.
    const struct {
        const char* name;
        std::string command;  // run in a folder with g.fa, old.txt, link.txt -> old.txt, sub/
        int exit_status;
        std::string message;  // what standard error must hold
    } cases[] = {
        {"two spellings of a new file", "exec \"$B\" -q -k 3 -o dup.txt --html ./dup.txt g.fa", 2,
         "the outputs 'dup.txt' and './dup.txt' are one file"},
        {"through a folder and back", "exec \"$B\" -q -k 3 --html sub/../dup.txt -o dup.txt g.fa",
         2, "the outputs 'dup.txt' and 'sub/../dup.txt' are one file"},
        {"a symbolic link and its file", "exec \"$B\" -q -k 3 -o old.txt --html link.txt g.fa", 2,
         "the outputs 'old.txt' and 'link.txt' are one file"},
        {"one name twice", "exec \"$B\" -q -k 3 -o dup.txt --html dup.txt g.fa", 2,
         "the outputs 'dup.txt' and 'dup.txt' are one file"},
        {"a hard link and its file",
         "ln old.txt hard.txt && exec \"$B\" -q -k 3 -o old.txt "
         "--tsv t --html hard.txt g.fa",
         2, "the outputs 'old.txt' and 'hard.txt' are one file"},
        {"a table and the report", "exec \"$B\" -q -k 3 -o ./t.totals.tsv --tsv t g.fa", 2,
         "the outputs './t.totals.tsv' and 't.totals.tsv' are one file"},
        {"standard output redirected to another output",
         "exec \"$B\" -q -k 3 -o - --html old.txt g.fa >> link.txt", 2,
         "the outputs standard output and 'old.txt' are one file"},
        {"standard output appended to the genome", "exec \"$B\" -q -k 3 -o - g.fa >> g.fa", 1,
         "standard output is the genome file"},
        {"standard output onto the genome through a link",
         "ln -s g.fa g-link && exec \"$B\" -q -k 3 --tsv t --html - g.fa >> g-link", 1,
         "standard output is the genome file"},
    };
    std::mt19937 random(9);
    const std::string genome = generated_genome(random, 5000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_folder folder;
        ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), genome));
        ASSERT_TRUE(write_file_bytes(folder.file("old.txt"), "an earlier report\n"));
        ASSERT_EQ(::symlink("old.txt", folder.file("link.txt").c_str()), 0);
        ASSERT_EQ(::mkdir(folder.file("sub").c_str(), 0755), 0);
        const process_result run = run_shell(c.command, folder.path);
        EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
        // The message names both outputs as they were typed and in a fixed order, the report
        // before the page, even where the page comes first in the command.
        EXPECT_EQ(run.err.rfind("keydist-batch: " + c.message, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(file_text(folder.file("g.fa")), genome) << "the genome was changed";
        EXPECT_EQ(file_text(folder.file("old.txt")), "an earlier report\n");
        for (const std::string& name : folder_entries(folder.path)) {
            // None of the refused outputs may exist, neither the shared file nor a table, and no
            // hidden temporary file either.
            EXPECT_TRUE(name != "dup.txt" && name.rfind("t.", 0) != 0 && name[0] != '.') << name;
        }
    }

    // A device takes any number of outputs.
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), genome));
    // Both outputs name the same device here, which for an ordinary file would be refused. Nothing
    // is kept in a device, so one output can't replace the other.
    const process_result shared =
        run_batch({"-q", "-k", "3", "-o", "/dev/null", "--html", "/dev/null", "g.fa"}, folder.path);
    EXPECT_EQ(shared.exit_status, 0) << shared.err;
}

TEST(BatchProgram, ClosedStandardStreamsAreNeverReused) {
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), ">g\nACGTACGTTT\n"));
    // A newly opened file gets the lowest free number, so with a standard stream closed an output
    // file could become standard input, output or error. The last case is the one that writes
    // tables; it has to stay last, because the first two expect the genome to be alone in the
    // folder.
    const struct {
        const char* command;
        int exit_status;
        std::string err;
    } cases[] = {
        {"exec \"$B\" -q -k 3 --tsv t - <&-", 1,
         "keydist-batch: standard input is closed: there is no genome to read; nothing was "
         "written\n"},
        {"exec \"$B\" -q -k 3 --tsv t -o - g.fa >&-", 1,
         "keydist-batch: standard output is closed: there is nowhere to write the output -; "
         "nothing was written\n"},
        // Nothing to say, and nowhere to say it: the run goes on.
        {"exec \"$B\" -k 3 --tsv t g.fa 2>&-", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const process_result run = run_shell(c.command, folder.path);
        EXPECT_EQ(run.exit_status, c.exit_status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        if (c.exit_status != 0) {
            EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"g.fa"});
        }
    }
    // With standard error closed, no message went into a table in its place.
    EXPECT_EQ(file_text(folder.file("t.totals.tsv")).rfind("distance\tcount\n0\t0\n1\t0\n", 0), 0u);
    // In ACGTACGTTT with K = 3, ACG starts at 0 and 4 and CGT at 1 and 5. The other key-strings
    // occur once, so these two rows are the whole table.
    EXPECT_EQ(file_text(folder.file("t.recurrences.tsv")),
              "key_string\tdistance\tcount\nACG\t4\t1\nCGT\t4\t1\n");
}

TEST(BatchProgram, NumbersAreDecimalAndOptionsAreGivenOnce) {
    // 010 must be read as ten and refused; read as octal it would be 8, a valid K. Leading zeros
    // don't make a number too large, so 100001 behind twenty zeros is out of the option's range,
    // while twenty nines don't fit the number type at all and get a different message. A repeated
    // option is refused even when the values agree.
    const struct {
        std::vector<std::string> options;
        std::string message;  // the first line of standard error, after the program's name
    } refused[] = {
        {{"-k", "abc"}, "--key-length: 'abc' is not a number"},
        {{"-k", "5.5"}, "--key-length: '5.5' is not a whole number"},
        {{"-k", "0x5"}, "--key-length: '0x5' is not a whole number"},
        {{"-k", "010"}, "--key-length: Value 10 not in range 2 to 8"},
        {{"--max-distance", "00000000000000000000100001"},
         "--max-distance: Value 100001 not in range 1 to 100000"},
        {{"--max-distance", "99999999999999999999"},
         "--max-distance: '99999999999999999999' is out of range"},
        {{"-t", "-0"}, "--threads: Value 0 not in range 1 to 4096"},
        {{"-k", "6", "-k", "5"}, "the option -k/--key-length was given twice; give it once"},
        {{"-t", "1", "--threads", "1", "-t", "2"},
         "the option -t/--threads was given 3 times; give it once"},
        {{"--html", "a.html", "--html", "b.html"},
         "the option --html was given twice; give it once"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.message);
        temp_folder folder;
        ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), ">g\nACGT\n"));
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"--tsv", "t", "g.fa"});
        const process_result run = run_batch(arguments, folder.path);
        EXPECT_EQ(run.exit_status, 2);
        // Only the first line is compared, so text that follows it does not matter here.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "keydist-batch: " + c.message);
        EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"g.fa"});
    }

    // Leading zeros change nothing: --max-distance 0100 is 100 and -k 03 is 3.
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), ">g\nACGTACGT\n"));
    // Zeros and a plus sign in front are accepted, and -q may be repeated since it carries no
    // value that could contradict itself.
    const process_result run = run_batch(
        {"-k", "03", "--max-distance", "0100", "-t", "+02", "--tsv", "t", "-q", "-q", "g.fa"},
        folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::string totals = file_text(folder.file("t.totals.tsv"));
    // One header and the distances 0 to 100, which shows that 0100 was read as one hundred.
    EXPECT_EQ(std::count(totals.begin(), totals.end(), '\n'), 1 + 101);
    EXPECT_EQ(file_text(folder.file("t.recurrences.tsv")),
              "key_string\tdistance\tcount\nACG\t4\t1\nCGT\t4\t1\n");
}

TEST(BatchProgram, SummaryCountsRecordsInWords) {
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("one.fa"), ">only\nACGTNacgt\n"));
    ASSERT_TRUE(write_file_bytes(folder.file("none.fa"), "ACGT\n"));
    const process_result one = run_batch({"-k", "3", "--tsv", "t", "one.fa"}, folder.path);
    EXPECT_EQ(one.err.rfind("keydist-batch: 9 bases read, 1 N, 1 record, K = 3; wall ", 0), 0u)
        << one.err;
    // Bases without a header line are read and counted, but they make no record, and zero takes
    // the plural.
    const process_result none = run_batch({"-k", "3", "--tsv", "t", "none.fa"}, folder.path);
    EXPECT_EQ(none.err.rfind("keydist-batch: 4 bases read, 0 N, 0 records, K = 3; wall ", 0), 0u)
        << none.err;
}

TEST(BatchProgram, AnyNameTheFileSystemTakesWorks) {
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), ">g\nACGTACGT\n"));
    // 255 bytes, the longest a name may be; the prefix leaves room for ".recurrences.tsv".
    const std::string longest = std::string(251, 'r') + ".txt";
    // ".recurrences.tsv" has 16 characters, so a prefix of 239 makes that table's name exactly 255
    // bytes. A temporary name made by adding to any of these names would be too long.
    const std::string prefix = std::string(255 - 16, 't');
    // Two-byte characters, cut nowhere in the middle of one.
    const std::string accented = repeat_text("\xc3\xa9", 125) + ".html";
    // The report with the longest name exists already, so replacing a file is tested at the limit
    // as well as creating one.
    ASSERT_TRUE(write_file_bytes(folder.file(longest), "an earlier report\n"));
    const process_result run = run_batch(
        {"-q", "-k", "3", "-o", longest, "--tsv", prefix, "--html", accented, "g.fa"}, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_GT(file_text(folder.file(longest)).size(), 700000u);
    EXPECT_EQ(file_text(folder.file(prefix + ".recurrences.tsv")),
              "key_string\tdistance\tcount\nACG\t4\t1\nCGT\t4\t1\n");
    EXPECT_GT(file_text(folder.file(accented)).size(), 1000u);
    // The genome, the report, the two tables, the run summary beside them and the page.
    EXPECT_EQ(folder_entries(folder.path).size(), 6u);

    // One byte more is what the file system refuses, with its own words.
    const process_result too_long =
        run_batch({"-q", "-k", "3", "-o", longest + "x", "g.fa"}, folder.path);
    // One more character makes 256 bytes. The run fails, and the folder still has the six files of
    // the run before.
    EXPECT_EQ(too_long.exit_status, 1);
    EXPECT_NE(too_long.err.find("File name too long"), std::string::npos) << too_long.err;
    EXPECT_EQ(folder_entries(folder.path).size(), 6u);
}

TEST(BatchProgram, EveryEndingSignalRemovesTheTemporaryFiles) {
    // Each of these signals ends a process by default, so each needs the same cleaning up. SIGKILL
    // can't be caught by a program and is not among them.
    for (const int signal_number :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2}) {
        SCOPED_TRACE(strsignal(signal_number));
        temp_folder folder;
        ASSERT_TRUE(write_file_bytes(folder.file("old.txt"), "an earlier report\n"));
        ASSERT_TRUE(write_file_bytes(folder.file("t.totals.tsv"), "an earlier table\n"));
        const auto before = folder_contents(folder.path);
        const interrupted_run run = run_until_signal(
            KEYDIST_BATCH_BINARY, folder.path, "g.fa", "",
            {"-k", "3", "-o", "old.txt", "--tsv", "t", "--html", "new.html", "g.fa"},
            signal_number);
        // If the signal was never sent, the checks below would say nothing about it.
        ASSERT_TRUE(run.signal_sent) << run.result.err;
        // The program must end by the signal itself and not with an exit status, so that whatever
        // started it can see why it stopped.
        EXPECT_EQ(run.result.term_signal, signal_number) << run.result.err;
        EXPECT_TRUE(folder_contents(folder.path) == before)
            << "a temporary file was left, or an earlier file changed";
    }

    // A file-size limit (ulimit -f, in blocks of 1024 bytes) ends the run in mid-write.
    temp_folder folder;
    std::mt19937 random(11);
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), generated_genome(random, 5000)));
    ASSERT_TRUE(write_file_bytes(folder.file("old.txt"), "an earlier report\n"));
    const auto before = folder_contents(folder.path);
    // The limit is 100 * 1024 = 102400 bytes and the report has more than 700000, so the limit is
    // reached in the middle of the report. The system then sends SIGXFSZ.
    const process_result limited =
        run_shell("ulimit -f 100 && exec \"$B\" -q -k 3 -o old.txt --tsv t g.fa", folder.path);
    EXPECT_EQ(limited.term_signal, SIGXFSZ) << limited.err;
    EXPECT_TRUE(folder_contents(folder.path) == before);
}

TEST(BatchProgram, ABrokenPipeRemovesTheTemporaryFiles) {
    std::mt19937 random(10);
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), generated_genome(random, 20000)));
    // The report (far more than a pipe holds) goes to a reader that leaves after one byte,
    // while the tables wait in temporary files. By default the broken pipe ends the run as it
    // would any program; ignored, it is a failed write.
    const process_result ended =
        run_shell("\"$B\" -q -k 3 -o - --tsv t g.fa | head -c 1 > /dev/null", folder.path);
    // A pipeline's status is that of its last command, here head, so it says nothing about the
    // program. What matters is that nothing was printed and that the tables never took their
    // places.
    EXPECT_EQ(ended.exit_status, 0);
    EXPECT_EQ(ended.err, "");
    EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"g.fa"});

    // An ignored signal stays ignored in the programs the shell starts, so the write returns an
    // error in place of ending the run. The status is saved inside the braces, because after the
    // pipeline only that of head would be left.
    const process_result failed = run_shell(
        "trap '' PIPE; { \"$B\" -q -k 3 -o - --tsv t g.fa; echo $? > status; } | "
        "head -c 1 > /dev/null",
        folder.path);
    // The broken pipe is now reported like any failed write, and status 1 follows. The status file
    // comes from the shell; of the program's own outputs nothing remains.
    EXPECT_EQ(failed.err,
              "keydist-batch: cannot write report file 'standard output': Broken pipe\n");
    EXPECT_EQ(file_text(folder.file("status")), "1\n");
    EXPECT_EQ(folder_entries(folder.path), (std::vector<std::string>{"g.fa", "status"}));
}

}  // namespace
}  // namespace keydist
