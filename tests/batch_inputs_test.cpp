// keydist-batch end to end on genomes as researchers have them: every compression and FASTQ read
// like the plain FASTA, text that is not nucleotides refused before any output exists, genomes
// without bases counted with a warning, ambiguity codes read both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/batch_program.h"
#include "support/compress_bytes.h"
#include "support/gzip_bytes.h"
#include "support/run_process.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

using namespace std::string_literals;

// Reads (sequences) with recurring stretches, runs of N and a few ambiguity codes and U.
std::vector<std::string> generated_reads(std::mt19937& random, int count) {
    std::string pool;
    // Each round adds 40 bases in mixed case, then NN about once in 20 rounds and a single
    // ambiguity code or U about once in 30.
    while (pool.size() < 20000) {
        for (int i = 0; i < 40; ++i) pool.push_back("ACGTacgt"[random() % 8]);
        if (random() % 20 == 0) pool += "NN";
        if (random() % 30 == 0) pool.push_back("RYKMSWBDHVUu"[random() % 12]);
    }
    std::vector<std::string> reads;
    for (int r = 0; r < count; ++r) {
        // One read in five is empty, the rest have 20 to 419 letters. Empty reads exercise records
        // without any sequence line.
        const std::size_t length = random() % 5 == 0 ? 0 : 20 + random() % 400;
        // All reads are cut from one pool, so the same stretches recur between them. The pool has
        // at least 20000 letters and a read at most 419, so the modulus stays above zero.
        reads.push_back(pool.substr(random() % (pool.size() - length), length));
    }
    return reads;
}

std::string fasta_of(const std::vector<std::string>& reads) {
    std::string text;
    for (std::size_t r = 0; r < reads.size(); ++r) {
        // The header holds base letters of its own, such as the A at its end, so reading a header
        // as sequence would change the counts.
        text += ">read" + std::to_string(r) + " sample A\n";
        // A read of 130 letters gives lines of 60, 60 and 10; an empty read gives no line at all,
        // only its header.
        for (std::size_t at = 0; at < reads[r].size(); at += 60) {
            text += reads[r].substr(at, 60) + "\n";
        }
    }
    return text;
}

// FASTQ of the same reads: four-line records, or sequence and quality wrapped at 50.
std::string fastq_of(const std::vector<std::string>& reads, bool wrapped, const char* eol = "\n") {
    std::string text;
    for (std::size_t r = 0; r < reads.size(); ++r) {
        const std::string& read = reads[r];
        std::string quality;
        // The quality letters include '@' and '+', the marks that begin other FASTQ lines: read 0
        // starts its quality with '@' and read 1 with '+'. As 50 * 7 is a multiple of 5, wrapped
        // quality lines all start with the same letter as the first, so only the length tells
        // where a record ends.
        for (std::size_t i = 0; i < read.size(); ++i) quality.push_back("@+I#5"[(i * 7 + r) % 5]);
        const std::size_t width = wrapped ? 50 : std::string::npos;
        text += "@read" + std::to_string(r) + eol;
        // The test for at == 0 gives an empty read one empty line, so its record still has four
        // lines.
        for (std::size_t at = 0; at < read.size() || at == 0; at += width) {
            text += read.substr(at, width) + eol;
            if (width == std::string::npos) break;
        }
        // eol is a plain pointer, so one side has to be a std::string for the two to be joined.
        text += "+"s + eol;
        for (std::size_t at = 0; at < read.size() || at == 0; at += width) {
            text += quality.substr(at, width) + eol;
            if (width == std::string::npos) break;
        }
    }
    return text;
}

// `length` random letters of `alphabet` under one header, in lines of 60.
std::string random_record(std::mt19937& random, const std::string& header, std::size_t length,
                          const std::string& alphabet) {
    std::string text = ">" + header + "\n";
    for (std::size_t i = 0; i < length; ++i) {
        text.push_back(alphabet[random() % alphabet.size()]);
        // The last line is closed once only: 120 letters give two full lines and no empty one
        // after them.
        if ((i + 1) % 60 == 0 || i + 1 == length) text += '\n';
    }
    return text;
}

// Both tables and the report of one run on `bytes`, named "genome" or piped in.
std::vector<std::string> outputs_of(const std::string& bytes, bool from_pipe,
                                    const std::vector<std::string>& extra) {
    temp_folder folder;
    std::vector<std::string> arguments = {"-q", "-k", "4", "--tsv", "t", "-o", "r.txt"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    if (!from_pipe) {
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // one, so failures here are recorded and the run goes on.
        EXPECT_TRUE(write_file_bytes(folder.file("genome"), bytes));
    }
    arguments.push_back(from_pipe ? "-" : "genome");
    const process_result run = run_batch(arguments, folder.path, from_pipe ? bytes : "");
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // With -q a run that goes well is silent, so a genome that draws a warning fails here; callers
    // pass only genomes that should draw none.
    EXPECT_EQ(run.err, "");
    // Callers go by this order: 0 is the totals table, 1 the recurrences and 2 the report.
    return {file_text(folder.file("t.totals.tsv")), file_text(folder.file("t.recurrences.tsv")),
            file_text(folder.file("r.txt"))};
}

TEST(BatchInputs, EveryFormatAndCompressionReadsLikeThePlainFasta) {
    std::mt19937 random(41);
    const std::vector<std::string> reads = generated_reads(random, 600);
    const std::string fasta = fasta_of(reads);
    const std::string fastq = fastq_of(reads, false);
    const std::string wrapped = fastq_of(reads, true, "\r\n");
    const std::string bom = "\xEF\xBB\xBF";
    // Joined streams and frames must read as one text wherever the cut falls: the first bzip2
    // stream holds just ">read", so it ends inside the first header.
    const struct {
        const char* name;
        std::string bytes;
    } forms[] = {
        {"gzip", gzip_compress(fasta)},
        {"xz", xz_compress(fasta)},
        {"xz, two streams", xz_compress(fasta.substr(0, 999)) + xz_compress(fasta.substr(999))},
        {"bzip2", bzip2_compress(fasta)},
        {"bzip2, two streams",
         bzip2_compress(fasta.substr(0, 5)) + bzip2_compress(fasta.substr(5))},
        {"zstd", zstd_compress(fasta)},
        {"zstd, two frames", zstd_compress(fasta.substr(0, 77)) + zstd_compress(fasta.substr(77))},
        {"byte-order mark", bom + fasta},
        {"byte-order mark, xz", xz_compress(bom + fasta)},
        {"FASTQ", fastq},
        {"FASTQ, multi-line with CR LF", wrapped},
        {"FASTQ, gzip", gzip_compress(fastq)},
        {"FASTQ, zstd", zstd_compress(fastq)},
        {"FASTQ, bzip2, byte-order mark", bzip2_compress(bom + fastq)},
    };
    for (const bool split : {false, true}) {
        std::vector<std::string> extra;
        if (split) extra.push_back("--split-records");
        // The report names the genome as given: "genome", or "-" for a pipe.
        const std::vector<std::string> from_file = outputs_of(fasta, false, extra);
        const std::vector<std::string> piped = outputs_of(fasta, true, extra);
        // Equal tables prove little if they are empty, so the reference must hold a fair number of
        // recurrences.
        ASSERT_GT(from_file[1].size(), 1000u);
        for (const auto& form : forms) {
            ASSERT_FALSE(form.bytes.empty()) << form.name;
            // Records apart matter to FASTQ reads; the other forms are checked once.
            if (split && std::string(form.name).find("FASTQ") == std::string::npos) continue;
            for (const bool from_pipe : {false, true}) {
                SCOPED_TRACE(std::string(form.name) + (from_pipe ? " from a pipe" : " file") +
                             (split ? ", records split" : ""));
                const std::vector<std::string> got = outputs_of(form.bytes, from_pipe, extra);
                // Only the report depends on how the genome was given, but each form is compared
                // with the plain FASTA read the same way.
                const std::vector<std::string>& expected = from_pipe ? piped : from_file;
                EXPECT_TRUE(got[0] == expected[0]);
                EXPECT_TRUE(got[1] == expected[1]);
                EXPECT_TRUE(got[2] == expected[2]);
            }
        }
    }
}

TEST(BatchInputs, WhatCannotBeReadIsRefusedBeforeAnyOutputExists) {
    std::string protein;
    ASSERT_TRUE(read_file_bytes(std::string(KEYDIST_SOURCE_DIR) + "/tests/data/titin_protein.fa.gz",
                                protein));
    std::mt19937 random(42);
    std::string binary(200000, '\0');
    for (char& byte : binary) byte = static_cast<char>(random());
    const std::string fasta = fasta_of(generated_reads(random, 300));
    // The order must match format_names below, as one index picks the bytes and the name.
    const std::string packed[] = {xz_compress(fasta), bzip2_compress(fasta), zstd_compress(fasta),
                                  gzip_compress(fasta)};
    const char* const format_names[] = {"xz", "bzip2", "zstd", "gzip"};
    struct refusal {
        std::string name;
        std::string bytes;
        std::string message;  // part of the message after "keydist-batch: "
    };
    // The UTF-16 text needs the s suffix: as a plain literal it would end at its first zero byte.
    // The broken FASTQ has four bases but only two quality letters when the text ends.
    std::vector<refusal> cases = {
        {"protein FASTA", protein, "is not a nucleotide sequence: only 19% of the letters"},
        {"binary data", binary, "holds binary data, not FASTA or FASTQ text"},
        {"UTF-16 text", "\xFF\xFE>\0r\0\n\0A\0C\0G\0T\0\n\0"s, "holds binary data"},
        {"broken FASTQ", "@r1\nACGT\n+\nII\n",
         "is not valid FASTQ: the text ends inside the record of line 1"},
    };
    // What follows the first 64 kB of sequence is checked too, stretch by stretch.
    const std::string dna = random_record(random, "dna", 70000, "ACGT");
    // The 70000 letters of DNA fill the first 64 kB, so the protein is met only by the checks of
    // later stretches, and the message gives the byte where it found them wanting.
    cases.push_back({"protein behind 70 kb of DNA",
                     dna + random_record(random, "protein", 200000, "ACDEFGHIKLMNPQRSTVWY"),
                     "(a protein sequence?), from byte "});
    cases.push_back(
        {"random bytes behind a genome", dna + binary + binary, "non-ASCII bytes), from byte "});
    // The file begins as plain text, so the gzip part is not unpacked but read as text and refused
    // for its bytes.
    cases.push_back(
        {"a gzip file behind a FASTA", dna + gzip_compress(dna), "non-ASCII bytes), from byte "});
    for (int f = 0; f < 4; ++f) {
        const std::string& file = packed[f];
        std::string damaged = file;
        // Flipping one bit with the exclusive or is certain to change the byte while the length
        // stays the same, so damage is told apart from a file cut short.
        damaged[file.size() / 2] = static_cast<char>(damaged[file.size() / 2] ^ 0x40);
        cases.push_back({std::string(format_names[f]) + " cut short",
                         file.substr(0, file.size() / 2), "ends inside its compressed data"});
        cases.push_back({std::string(format_names[f]) + " damaged", damaged,
                         "corrupt compressed data in genome file '"});
    }
    for (const refusal& c : cases) {
        for (const bool from_pipe : {false, true}) {
            SCOPED_TRACE(c.name + (from_pipe ? " from a pipe" : ""));
            temp_folder folder;
            if (!from_pipe) {
                ASSERT_TRUE(write_file_bytes(folder.file("genome"), c.bytes));
            }
            // This file is also the target of -o, so a program that opened its outputs before
            // checking the genome would empty it.
            ASSERT_TRUE(write_file_bytes(folder.file("earlier.txt"), "an earlier report\n"));
            const process_result run = run_batch({"-k", "4", "-o", "earlier.txt", "--tsv", "t",
                                                  "--html", "h.html", from_pipe ? "-" : "genome"},
                                                 folder.path, from_pipe ? c.bytes : "");
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.err.rfind("keydist-batch: ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            // The message must name the input: standard input has no file name and gets a name of
            // its own.
            EXPECT_NE(run.err.find(from_pipe ? "'standard input'" : "'genome'"), std::string::npos)
                << run.err;
            EXPECT_EQ(run.out, "");
            std::vector<std::string> left = {"earlier.txt"};
            if (!from_pipe) left.push_back("genome");
            // No table, page or partly written file may remain, only what was there before the
            // run.
            EXPECT_EQ(folder_entries(folder.path), left);
            EXPECT_EQ(file_text(folder.file("earlier.txt")), "an earlier report\n");
        }
    }
}

// Genomes with their ambiguity codes pass the check of every stretch: scattered through the
// sequence, or packed into a short last line that alone would look like a protein.
TEST(BatchInputs, AmbiguityCodesAnywhereAreNoReasonToRefuse) {
    std::mt19937 random(7);
    std::string sequence;
    // About one letter in 200 is an ambiguity code, some 2000 of them over the whole sequence.
    for (int i = 0; i < 400000; ++i) {
        sequence.push_back(random() % 200 == 0 ? "RYKMSWBDHV"[random() % 10]
                                               : "ACGT"[random() % 4]);
    }
    std::string fasta = ">chr\n";
    for (std::size_t at = 0; at < sequence.size(); at += 80)
        fasta += sequence.substr(at, 80) + "\n";
    // Only 4 of these 24 letters, 17%, are A, C, G or T, a lower share than the 19% for which the
    // protein above is refused, so this line must not be judged alone.
    fasta += "RYKMSWBDHVRYKMSWBDHVACGT\n";
    for (const bool from_pipe : {false, true}) {
        // outputs_of does most of the checking: it expects status 0 and an empty standard error,
        // so a warning would fail the test as well.
        const std::vector<std::string> outputs = outputs_of(fasta, from_pipe, {});
        EXPECT_FALSE(outputs[0].empty());
    }
}

TEST(BatchInputs, AGenomeWithoutBasesGivesAllZeroOutputsAndAWarning) {
    // With CR alone, the text has no line feed to end its first header, so all of it counts as
    // header and no bases remain. The two flags say which hint the warning must give.
    const struct {
        const char* name;
        std::string bytes;
        bool line_ends;    // the warning names CR-only line ends
        bool long_header;  // the warning names bases on a header's own line
    } cases[] = {
        {"empty file", "", false, false},
        {"headers only", ">a\n>b\n", false, false},
        {"FASTQ of empty reads", "@r1\n\n+\n\n", false, false},
        {"CR-only line ends", ">chr1 test\rACGTACGTAC\rGGTTACCA\r", true, false},
        {"CR-only line ends, gzip", gzip_compress(">chr1\rACGT\rACGT\r"), true, false},
        // No CR at all: the bases stand on the header's line, not behind old Mac line ends.
        {"a header longer than 1 MB", ">" + std::string(1100000, 'A') + "\n", false, true},
        {"a 3 MB header of name and bases", ">chr1 " + std::string(3000000, 'C'), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_folder folder;
        // The gzip case is written as g.fa too: the format is found from the bytes, not from the
        // file name.
        ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), c.bytes));
        // The warning must come through in spite of -q.
        const process_result run = run_batch({"-q", "-k", "2", "--tsv", "t", "g.fa"}, folder.path);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(run.err.rfind("keydist-batch: warning: genome file 'g.fa' holds no bases", 0), 0u)
            << run.err;
        // Comparing with the flag checks both directions: the hint is there when it applies and
        // absent when it does not.
        EXPECT_EQ(run.err.find("CR-only line ends") != std::string::npos, c.line_ends) << run.err;
        EXPECT_EQ(run.err.find("bases on the header's own line") != std::string::npos,
                  c.long_header)
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
        const std::string totals = file_text(folder.file("t.totals.tsv"));
        std::string zeros = "distance\tcount\n";
        // Without --max-distance the table runs from 0 to 3999, and every row is written even when
        // all counts are zero.
        for (int d = 0; d <= 3999; ++d) zeros += std::to_string(d) + "\t0\n";
        EXPECT_TRUE(totals == zeros);
        EXPECT_EQ(file_text(folder.file("t.recurrences.tsv")), "key_string\tdistance\tcount\n");
    }
}

TEST(BatchInputs, AmbiguityCodesBreakKeyStringsUnlessSkipped) {
    // With its odd letter passed over, the first genome reads ACGTACGT, where only ACGT comes
    // twice, at 0 and 4: hence the row "ACGT 4 1". With skip, U is passed over as well, and
    // ACGUACGU shrinks to ACGACG, whose ACGA, CGAC and GACG do not recur.
    const struct {
        const char* name;
        std::string genome;
        std::string by_default;  // recurrence rows, -k 4
        std::string skipped;
    } cases[] = {
        // Passed over, R would bring the two ACGT four bases apart; they are five apart.
        {"ACGTRACGT", ">g\nACGTRACGT\n", "", "ACGT\t4\t1\n"},
        {"lower case", ">g\nacgtyacgt\n", "", "ACGT\t4\t1\n"},
        {"U reads as T", ">g\nACGUACGU\n", "ACGT\t4\t1\n", ""},
        {"other letters stay passed over", ">g\nACGTXACGT\n", "ACGT\t4\t1\n", "ACGT\t4\t1\n"},
    };
    for (const auto& c : cases) {
        for (const bool skip : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (skip ? ", skipped" : ""));
            temp_folder folder;
            ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), c.genome));
            std::vector<std::string> arguments = {"-q", "-k", "4", "--tsv", "t", "g.fa"};
            // Options go in front, so the genome stays the last argument.
            if (skip) arguments.insert(arguments.begin(), {"--ambiguous", "skip"});
            const process_result run = run_batch(arguments, folder.path);
            ASSERT_EQ(run.exit_status, 0) << run.err;
            EXPECT_EQ(file_text(folder.file("t.recurrences.tsv")),
                      "key_string\tdistance\tcount\n" + (skip ? c.skipped : c.by_default));
        }
    }
    // With skip, -o is keydist's report of the same file, ambiguity codes and U included.
    std::mt19937 random(43);
    const std::string genome = fasta_of(generated_reads(random, 400));
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), genome));
    process_options console;
    console.working_directory = folder.path;
    // keydist takes its answers from standard input: the genome, the report file and K.
    const process_result keydist = run_process(KEYDIST_BINARY, "g.fa keydist.txt 4\n", console);
    ASSERT_EQ(keydist.exit_status, 0) << keydist.err;
    for (const bool skip : {true, false}) {
        std::vector<std::string> arguments = {"-q", "-k", "4", "-o", "batch.txt", "g.fa"};
        if (skip) arguments.insert(arguments.begin(), {"--ambiguous", "skip"});
        ASSERT_EQ(run_batch(arguments, folder.path).exit_status, 0);
        // Equal with skip and different without it. The second half needs ambiguity codes or U in
        // the genome, which generated_reads puts there.
        EXPECT_EQ(file_text(folder.file("batch.txt")) == file_text(folder.file("keydist.txt")),
                  skip);
    }
    const process_result wrong =
        run_batch({"--ambiguous", "maybe", "-o", "x", "g.fa"}, folder.path);
    EXPECT_EQ(wrong.exit_status, 2);
}

// keydist's report at K = 3 of `bytes`, always under one name, as the report names its genome.
std::string keydist_report_of(const temp_folder& folder, const std::string& bytes) {
    // The file stays in the caller's folder after the return, and the next call overwrites it.
    EXPECT_TRUE(write_file_bytes(folder.file("genome"), bytes));
    process_options console;
    console.working_directory = folder.path;
    const process_result run = run_process(KEYDIST_BINARY, "genome r.txt 3\n", console);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return file_text(folder.file("r.txt"));
}

// Files large enough to be counted in chunks on two threads: every compression and a
// byte-order mark before a header of base letters read as the plain text, by both programs
// (the count itself is checked in every compression by CountGenome).
TEST(BatchInputs, BothProgramsReadLargeFilesOfEveryFormLikeThePlainText) {
    std::mt19937 random(45);
    std::string genome = random_record(random, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 4500000, "ACGT") +
                         random_record(random, "CCCCCCCCCCCCCCCCCC", 4500000, "ACGTN");
    // The letters alone come to 9000000, above the 8388608 bytes of 8 << 20, so line ends and
    // headers are not needed to pass the limit.
    ASSERT_GT(genome.size(), std::size_t{8} << 20);  // the smallest file counted in chunks
    temp_folder folder;
    const struct {
        const char* name;
        std::string bytes;
    } forms[] = {
        {"plain", genome},
        {"marked", "\xEF\xBB\xBF" + genome},
        {"xz", xz_compress(genome, 0)},
        {"marked zstd", zstd_compress("\xEF\xBB\xBF" + genome, 1)},
    };
    // The plain text comes first and its report by keydist is the reference for every later form
    // and for both programs.
    std::string first;
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        const std::string report = keydist_report_of(folder, form.bytes);
        if (first.empty()) first = report;
        EXPECT_TRUE(report == first) << "keydist";
        // This reads the file that keydist_report_of has just written, so it has to follow that
        // call.
        const process_result batch =
            run_batch({"-q", "-t", "2", "-k", "3", "--ambiguous", "skip", "-o", "b.txt", "genome"},
                      folder.path);
        ASSERT_EQ(batch.exit_status, 0) << batch.err;
        EXPECT_TRUE(file_text(folder.file("b.txt")) == first) << "keydist-batch";
    }
    // However the large file is counted, its whole text is checked for being nucleotides.
    genome += random_record(random, "protein", 200000, "ACDEFGHIKLMNPQRSTVWY");
    ASSERT_TRUE(write_file_bytes(folder.file("genome"), genome));
    // Both ways of counting must refuse the file, though the protein stands behind more than 9 MB
    // of good sequence.
    for (const char* threads : {"1", "2"}) {
        const process_result refused =
            run_batch({"-q", "-t", threads, "-k", "3", "--tsv", "t", "genome"}, folder.path);
        EXPECT_EQ(refused.exit_status, 1) << threads << " threads";
        EXPECT_NE(refused.err.find("(a protein sequence?), from byte "), std::string::npos)
            << refused.err;
        // These files are left from the loop above; the refused run has added no table.
        EXPECT_EQ(folder_entries(folder.path),
                  (std::vector<std::string>{"b.txt", "genome", "r.txt"}));
    }
}

TEST(BatchInputs, KeydistReadsTheNewFormatsAndTheMarkButRefusesNothing) {
    std::mt19937 random(44);
    const std::string genome = fasta_of(generated_reads(random, 300));
    temp_folder folder;
    // The names serve the trace only: keydist_report_of writes each form as "genome", so its
    // format has to be told from its bytes.
    const struct {
        const char* name;
        std::string bytes;
    } forms[] = {
        {"plain.fa", genome},
        {"bom.fa", "\xEF\xBB\xBF" + genome},
        {"g.fa.xz", xz_compress(genome)},
        {"g.fa.bz2", bzip2_compress(genome)},
        {"g.fa.zst", zstd_compress(genome)},
    };
    std::string first;
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        const std::string report = keydist_report_of(folder, form.bytes);
        if (first.empty()) first = report;
        EXPECT_TRUE(report == first);
    }
    // Protein is read as keydist always read it: no refusal.
    std::string protein;
    ASSERT_TRUE(read_file_bytes(std::string(KEYDIST_SOURCE_DIR) + "/tests/data/titin_protein.fa.gz",
                                protein));
    ASSERT_TRUE(write_file_bytes(folder.file("p.fa.gz"), protein));
    process_options console;
    console.working_directory = folder.path;
    const process_result run = run_process(KEYDIST_BINARY, "p.fa.gz r.txt 3\n", console);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // A cut-short xz genome is an error, as a cut-short gzip one is.
    const std::string cut = xz_compress(genome);
    // The footer of an xz stream is 12 bytes long, so dropping 9 cuts only into the footer. The
    // compressed blocks are whole, and the file must still count as cut short.
    ASSERT_TRUE(write_file_bytes(folder.file("cut.xz"), cut.substr(0, cut.size() - 9)));
    const process_result failed = run_process(KEYDIST_BINARY, "cut.xz r.txt 3\n", console);
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_NE(failed.err.find("keydist: genome file 'cut.xz' ends inside its compressed data"),
              std::string::npos)
        << failed.err;
}

// The run summary from its input on, without the times and memory of the run.
std::string summary_of_genome(const std::string& json) {
    const std::size_t from = json.find("\"input\"");
    const std::size_t to = json.find("\"wall_seconds\"");
    EXPECT_NE(from, std::string::npos);
    EXPECT_NE(to, std::string::npos);
    // If a mark is missing or they stand the other way round, the whole text is returned, as
    // substr would throw on a start of npos.
    return from < to && to != std::string::npos ? json.substr(from, to - from) : json;
}

TEST(BatchInputs, TwoThreadsGiveTheOutputsOfOne) {
    // Above the size counted in chunks where the reading allows it: many records, some without
    // bases, runs of N, ambiguity codes and U, read both ways; K = 3 keeps the runs short. FASTQ
    // of four-line records and of wrapped ones (quality lines beginning with '@' and '+'), and
    // the work along the genome beside the count.
    std::mt19937 random(71);
    std::vector<std::string> reads;
    std::string genome;
    // 9 << 20 is 9437184 bytes, past the 8 << 20 from which files are counted in chunks.
    while (genome.size() < (std::size_t{9} << 20)) {
        const std::vector<std::string> more = generated_reads(random, 400);
        genome += fasta_of(more);
        // The same reads are kept to be written as FASTQ below.
        reads.insert(reads.end(), more.begin(), more.end());
    }
    // Long records with tandem repeats for the windows, arrays and record tables, as FASTA and
    // as FASTQ reads of 3000 bases.
    std::string bases;
    while (bases.size() < (std::size_t{9} << 20)) {
        for (int i = 0; i < 3000; ++i) bases.push_back("ACGT"[random() % 4]);
        // The unit is the last 2 to 41 bases so far. The loop below appends it 2 to 31 times more,
        // so with the original it stands 3 to 32 times in a row.
        const std::string unit = bases.substr(bases.size() - 2 - random() % 40);
        for (int copies = 2 + static_cast<int>(random() % 30); copies > 0; --copies) bases += unit;
        if (random() % 8 == 0) bases += "NNNNN";
    }
    std::string long_records;
    // Rounding up gives three records: 10 bases would make a length of 4 and records of 4, 4 and
    // 2, where a length of 3 would leave a fourth record of one base.
    const std::size_t record_length = bases.size() / 3 + 1;
    for (std::size_t at = 0; at < bases.size(); at += record_length) {
        long_records += ">chr" + std::to_string(at / record_length + 1) + "\n";
        const std::string record = bases.substr(at, record_length);
        for (std::size_t line = 0; line < record.size(); line += 60)
            long_records += record.substr(line, 60) + "\n";
    }
    std::vector<std::string> long_reads;
    // The cuts fall every 3000 bases without regard to the repeats, so a repeat may be split
    // between two reads.
    for (std::size_t at = 0; at < bases.size(); at += 3000)
        long_reads.push_back(bases.substr(at, 3000));
    // Records of a few bases: many records' ends go to the windows' thread in one hand-over.
    std::string tiny;
    for (int r = 0; r < 20000; ++r) {
        tiny += ">t" + std::to_string(r) + "\n";
        // A record gets 0 to 12 bases; one without any is a header followed by an empty line.
        for (int i = static_cast<int>(random() % 13); i > 0; --i)
            tiny.push_back("ACGT"[random() % 4]);
        tiny += "\n";
    }
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), genome));
    ASSERT_TRUE(write_file_bytes(folder.file("tiny.fa"), tiny));
    ASSERT_TRUE(write_file_bytes(folder.file("g.fq"), fastq_of(reads, false)));
    ASSERT_TRUE(write_file_bytes(folder.file("w.fq"), fastq_of(reads, true, "\r\n")));
    ASSERT_TRUE(write_file_bytes(folder.file("big.fa"), long_records));
    ASSERT_TRUE(write_file_bytes(folder.file("long.fq"), fastq_of(long_reads, false)));
    const std::vector<std::string> counts = {"--tsv", "t", "-o", "r.txt", "--summary", "s.json"};
    const std::vector<std::string> along = {"--max-distance", "300",       "--tsv",    "t",
                                            "--windows",      "2000",      "--arrays", "--html",
                                            "h.html",         "--summary", "s.json"};
    // No --summary here, so this set writes no s.json.
    const std::vector<std::string> per_record = {
        "--max-distance", "300", "--tsv", "t", "--per-record", "--windows", "2000", "--arrays"};
    const std::vector<std::string> counted = {"t.totals.tsv", "t.recurrences.tsv", "r.txt"};
    const std::vector<std::string> along_files = {"t.totals.tsv", "t.windows.tsv", "t.arrays.bed",
                                                  "h.html"};
    const std::vector<std::string> record_files = {"t.totals.tsv", "t.recurrences.tsv",
                                                   "t.windows.tsv", "t.arrays.bed"};
    // The sets are held by address, and the loop tells them apart by comparing addresses, so a
    // copy of a set with the same options would be treated as another one.
    const struct {
        const char* genome;
        const char* ambiguous;
        const std::vector<std::string>* outputs;
        const std::vector<std::string>* files;
    } cases[] = {
        {"g.fa", "n", &counts, &counted},       {"g.fa", "skip", &counts, &counted},
        {"g.fq", "n", &counts, &counted},       {"w.fq", "skip", &counts, &counted},
        {"big.fa", "n", &along, &along_files},  {"long.fq", "skip", &along, &along_files},
        {"tiny.fa", "n", &along, &along_files}, {"big.fa", "skip", &per_record, &record_files},
    };
    for (const auto& run_case : cases) {
        // Four threads for the work along the genome: two count in chunks beside its two.
        std::vector<std::string> one;
        for (const int threads : {1, 2, 4}) {
            // The plain counts are compared at one and two threads only; the other sets also run
            // with four.
            if (threads == 4 && run_case.outputs == &counts) continue;
            SCOPED_TRACE(std::string(run_case.genome) + ", --ambiguous " + run_case.ambiguous +
                         ", " + run_case.files->back() + ", -t " + std::to_string(threads));
            std::vector<std::string> arguments = {
                "-q", "-k", "3", "-t", std::to_string(threads), "--ambiguous", run_case.ambiguous};
            arguments.insert(arguments.end(), run_case.outputs->begin(), run_case.outputs->end());
            arguments.push_back(run_case.genome);
            const process_result run = run_batch(arguments, folder.path, "", 300);
            ASSERT_EQ(run.exit_status, 0) << run.err;
            std::vector<std::string> outputs;
            for (const std::string& file : *run_case.files) {
                const std::string text = file_text(folder.file(file));
                // The page carries details that differ from run to run, so these are taken out
                // first; the other files are compared byte for byte.
                outputs.push_back(file == "h.html" ? without_run_details(text) : text);
            }
            // The folder is shared by all cases and still holds the s.json of an earlier one,
            // which would say nothing about this run.
            if (run_case.outputs != &per_record) {
                outputs.push_back(summary_of_genome(file_text(folder.file("s.json"))));
            }
            // One thread has to stay first in the list, as its outputs are what the other runs are
            // compared with.
            if (threads == 1) {
                one = outputs;
            } else {
                EXPECT_TRUE(outputs == one);
            }
        }
    }
}

}  // namespace
}  // namespace keydist
