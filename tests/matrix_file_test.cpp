// The key-string x distance table as HDF5: every cell read back through the HDF5 library
// against the table written and against the literal scan of a genome, the expected counts
// against the baseline and the recurrences table, the file's attributes, the same bytes for
// any number of threads, refusals and failures that leave nothing behind, and the Python
// example of the manual run on a real file.
#include "report/matrix_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "expectation/recurrence_baseline.h"
#include "sequence/base_codes.h"
#include "support/all_pairs_reference.h"
#include "support/batch_program.h"
#include "support/matrix_reading.h"
#include "support/reference.h"
#include "support/table_counts.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

std::size_t cell_of(const recurrence_table& table, std::size_t row, std::size_t distance) {
    return row * static_cast<std::size_t>(table.window) + distance;
}

// The table's letters of every row, as the file must name them.
std::vector<std::string> letters_of_rows(int key_length) {
    std::vector<std::string> letters;
    for (key_index key = 0; key < key_count_for(key_length); ++key)
        letters.push_back(key_string_letters(key, key_length));
    return letters;
}

void expect_table_in_file(const recurrence_table& table, const matrix_contents& file) {
    ASSERT_TRUE(file.read) << file.error;
    ASSERT_EQ(file.rows, static_cast<std::size_t>(table.key_count));
    ASSERT_EQ(file.columns, static_cast<std::size_t>(table.window));
    std::size_t differing = 0;
    std::vector<std::uint64_t> row(file.columns);
    for (std::size_t r = 0; r < file.rows; ++r) {
        recurrence_row(table, static_cast<key_index>(r), row.data());
        for (std::size_t d = 0; d < file.columns; ++d) {
            if (file.count(r, d) == row[d]) continue;
            if (++differing <= 5) {
                ADD_FAILURE() << "row " << r << " distance " << d << ": " << file.count(r, d)
                              << " in the file, " << row[d] << " in the table";
            }
        }
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(file.key_strings, letters_of_rows(table.key_length));
    ASSERT_EQ(file.distances.size(), file.columns);
    for (std::size_t d = 0; d < file.columns; ++d) EXPECT_EQ(file.distances[d], std::int64_t(d));
    EXPECT_EQ(file.number_attributes.at("K"), table.key_length);
    EXPECT_EQ(file.number_attributes.at("D"), table.window - 1);
    EXPECT_EQ(file.text_attributes.at("pairs"), table.every_pair ? "all" : "nearest");
    for (const char* dataset : {"counts", "key_strings", "distances"})
        EXPECT_NE(file.descriptions.count(dataset), 0u) << dataset;
}

struct table_case {
    const char* name;
    int key_length;
    std::int32_t max_distance;
    std::uint64_t positions;     // decides the width of the counts
    std::uint64_t largest;       // a count written in the last row
    std::size_t expected_bytes;  // of a count in the file
};

TEST(MatrixFile, HoldsEveryCellOfTheTable) {
    const table_case cases[] = {
        // One chunk; a count past the cells' 16 bits.
        {"K = 2, short rows", 2, 5, 1000000, 70000, 4},
        // 1024 rows of 4000 bytes: chunks of 256 rows, the offsets of four chunks.
        {"K = 5, several chunks", 5, 999, 5000000, 4000000000u, 4},
        // Rows of 400 kB: two a chunk.
        {"K = 3, long rows", 3, 100000, 30000000, 123456, 4},
        // 2^32 positions: a count may pass 32 bits.
        {"K = 3, 64-bit counts", 3, 40, std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 7, 8},
    };
    for (const table_case& c : cases) {
        SCOPED_TRACE(c.name);
        recurrence_table table;
        recurrence_table_init(table, c.key_length, c.max_distance);
        table.positions = c.positions;
        std::mt19937_64 random(static_cast<std::uint64_t>(c.key_length) * 77 + 1);
        for (int i = 0; i < 3000; ++i) {
            const std::size_t row = random() % static_cast<std::size_t>(table.key_count);
            const std::size_t distance = random() % static_cast<std::size_t>(table.window);
            set_count(table, cell_of(table, row, distance), 1 + random() % 300);
        }
        // The last cell of all, and a large count in the first column of the last row.
        const std::size_t last_row = static_cast<std::size_t>(table.key_count) - 1;
        set_count(table, cell_of(table, last_row, 0), c.largest);
        set_count(table, cell_of(table, last_row, static_cast<std::size_t>(table.window) - 1), 9);
        temp_folder folder;
        std::string error;
        matrix_provenance provenance{"genomes/g.fa", "9.9.9", "", {}};
        ASSERT_TRUE(
            write_matrix_file(folder.file("m.h5"), "m.h5", table, nullptr, provenance, 3, error))
            << error;
        const matrix_contents file = read_matrix(folder.file("m.h5"));
        expect_table_in_file(table, file);
        EXPECT_EQ(file.count_bytes, c.expected_bytes);
        EXPECT_TRUE(file.count_unsigned);
        EXPECT_FALSE(file.has_expected);
        EXPECT_EQ(file.datasets, (std::vector<std::string>{"counts", "distances", "key_strings"}));
        EXPECT_EQ(file.text_attributes.at("genome"), "genomes/g.fa");
        EXPECT_EQ(file.text_attributes.at("version"), "9.9.9");
        EXPECT_EQ(file.text_attributes.count("baseline"), 0u);
        // Chunks of whole rows, a power of two of them.
        ASSERT_EQ(file.chunk.size(), 2u);
        EXPECT_EQ(file.chunk[1], file.columns);
        EXPECT_EQ(file.chunk[0] & (file.chunk[0] - 1), 0u);

        // One thread packs the same bytes.
        ASSERT_TRUE(write_matrix_file(folder.file("one.h5"), "one.h5", table, nullptr, provenance,
                                      1, error))
            << error;
        EXPECT_TRUE(file_text(folder.file("one.h5")) == file_text(folder.file("m.h5")))
            << "the file depends on the number of threads";
    }
}

TEST(MatrixFile, ExpectedHoldsTheBaselineOfEveryCell) {
    recurrence_table table;
    recurrence_table_init(table, 4, 600);
    table.positions = 1000;
    set_count(table, cell_of(table, 3, 17), 5);
    recurrence_baseline baseline;
    baseline.kind = baseline_kind::shuffles;
    baseline.shuffles.copies = 3;
    baseline.shuffles.window = table.window;
    const std::size_t cells =
        static_cast<std::size_t>(table.key_count) * static_cast<std::size_t>(table.window);
    baseline.shuffles.sums.resize(cells);
    std::mt19937_64 random(11);
    for (std::uint64_t& sum : baseline.shuffles.sums) sum = random() % 50;
    temp_folder folder;
    std::string error;
    matrix_provenance provenance{"g.fa", "1", "shuffles", {{"shuffles", 3}, {"seed", 42}}};
    ASSERT_TRUE(
        write_matrix_file(folder.file("m.h5"), "m.h5", table, &baseline, provenance, 2, error))
        << error;
    const matrix_contents file = read_matrix(folder.file("m.h5"));
    expect_table_in_file(table, file);
    ASSERT_TRUE(file.has_expected);
    std::vector<double> row;
    std::size_t differing = 0;
    for (key_index key = 0; key < table.key_count; ++key) {
        baseline_expected_row(baseline, key, row);
        for (std::size_t d = 0; d < row.size(); ++d)
            differing += file.expected[static_cast<std::size_t>(key) * file.columns + d] != row[d];
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_FALSE(file.descriptions.at("expected").empty());
    EXPECT_EQ(file.text_attributes.at("baseline"), "shuffles");
    EXPECT_EQ(file.number_attributes.at("shuffles"), 3);
    EXPECT_EQ(file.number_attributes.at("seed"), 42);
}

TEST(MatrixFile, ReportsAFailedWriteWithoutPrinting) {
    recurrence_table table;
    recurrence_table_init(table, 3, 100);
    set_count(table, 5, 3);
    const struct {
        const char* path;
        const char* reason;
    } cases[] = {
        {"/dev/full", "No space left on device"},
        {"/nonexistent-folder/m.h5", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // In a child process: a file whose writes failed stays with the HDF5 library until the
        // process ends. Standard error must hold the message alone.
        EXPECT_EXIT(
            {
                std::string error;
                const bool written = write_matrix_file(c.path, "given.h5", table, nullptr,
                                                       matrix_provenance{}, 2, error);
                std::fprintf(stderr, "[%s]", error.c_str());
                std::fflush(stderr);
                std::_Exit(written ? 1 : 0);
            },
            testing::ExitedWithCode(0),
            std::string("^\\[cannot write 'given\\.h5': [^]]*") + c.reason + "[^]]*\\]$");
    }
}

// Random bases, lower case and runs of N, in two records.
std::string random_genome(std::size_t bases, unsigned seed) {
    std::mt19937 random(seed);
    std::string text = ">one\n";
    for (std::size_t i = 0; i < bases; ++i) {
        if (i == bases / 2) text += "\n>two words\n";
        text.push_back(i % 1499 < 4 ? 'N' : "ACGTacgt"[random() % 8]);
        if (i % 60 == 59) text.push_back('\n');
    }
    return text + "\n";
}

void expect_reference_in_file(const reference_counts& reference, const matrix_contents& file) {
    ASSERT_TRUE(file.read) << file.error;
    ASSERT_EQ(file.rows, static_cast<std::size_t>(reference.key_count));
    ASSERT_EQ(file.columns, static_cast<std::size_t>(reference.window));
    std::size_t differing = 0;
    for (std::int32_t r = 0; r < reference.key_count; ++r) {
        for (std::int32_t d = 0; d < reference.window; ++d) {
            differing += file.count(static_cast<std::size_t>(r), static_cast<std::size_t>(d)) !=
                         static_cast<std::uint64_t>(reference.at(r, d));
        }
    }
    EXPECT_EQ(differing, 0u);
}

TEST(BatchMatrix, CountsAreThoseOfTheLiteralScan) {
    temp_folder folder;
    const std::string genome = random_genome(40000, 3);
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), genome));
    const std::vector<std::uint8_t> codes = reference_codes_of_fasta(genome);
    reference_counts nearest = reference_counts_for(5, 700);
    reference_scan(codes, nearest);
    reference_counts pairs = reference_counts_for(5, 700);
    reference_all_pairs(codes, pairs);
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const reference_counts& reference;
        const char* pairs;
    } cases[] = {
        {"alone, one thread", {"-t", "1"}, nearest, "nearest"},
        {"with the tables, three threads", {"-t", "3", "--tsv", "t"}, nearest, "nearest"},
        {"every pair", {"--pairs", "all"}, pairs, "all"},
    };
    std::string first_bytes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"-q",  "-k",       "5",    "--max-distance",
                                              "700", "--matrix", "m.h5", "g.fa"};
        arguments.insert(arguments.begin(), c.arguments.begin(), c.arguments.end());
        const process_result run = run_batch(arguments, folder.path);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const matrix_contents file = read_matrix(folder.file("m.h5"));
        expect_reference_in_file(c.reference, file);
        EXPECT_EQ(file.count_bytes, 4u);
        EXPECT_EQ(file.text_attributes.at("genome"), "g.fa");
        EXPECT_EQ(file.text_attributes.at("version"), KEYDIST_VERSION);
        EXPECT_EQ(file.text_attributes.at("pairs"), c.pairs);
        EXPECT_EQ(file.number_attributes.at("K"), 5);
        EXPECT_EQ(file.number_attributes.at("D"), 700);
        if (std::string(c.pairs) == "nearest") {
            if (first_bytes.empty()) first_bytes = file_text(folder.file("m.h5"));
            EXPECT_TRUE(file_text(folder.file("m.h5")) == first_bytes)
                << "the file depends on the number of threads or the other outputs";
        }
    }
}

TEST(BatchMatrix, HoldsTheWholeGenomeWithEveryRecordApart) {
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), random_genome(30000, 8)));
    const std::vector<std::string> common = {"-q",  "-k",         "4",       "--max-distance",
                                             "300", "--expected", "markov1", "g.fa"};
    std::vector<std::string> split = common;
    split.insert(split.end(), {"--split-records", "--matrix", "split.h5"});
    std::vector<std::string> records = common;
    records.insert(records.end(), {"--per-record", "--tsv", "r", "--matrix", "records.h5"});
    ASSERT_EQ(run_batch(split, folder.path).exit_status, 0);
    const process_result run = run_batch(records, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(file_text(folder.file("records.h5")) == file_text(folder.file("split.h5")))
        << "--per-record --matrix is not the genome's table";
    const matrix_contents file = read_matrix(folder.file("records.h5"));
    ASSERT_TRUE(file.read) << file.error;
    EXPECT_TRUE(file.has_expected);
    EXPECT_EQ(file.text_attributes.at("baseline"), "markov1");
}

TEST(BatchMatrix, ExpectedIsTheColumnOfTheRecurrencesTable) {
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), random_genome(30000, 4)));
    for (const std::vector<std::string>& baseline :
         {std::vector<std::string>{"--expected", "markov2"},
          std::vector<std::string>{"--shuffles", "4", "--seed", "5"}}) {
        SCOPED_TRACE(baseline[0]);
        std::vector<std::string> arguments = {"-q",    "-k", "3",        "--max-distance", "200",
                                              "--tsv", "t",  "--matrix", "m.h5",           "g.fa"};
        arguments.insert(arguments.end(), baseline.begin(), baseline.end());
        const process_result run = run_batch(arguments, folder.path);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const matrix_contents file = read_matrix(folder.file("m.h5"));
        ASSERT_TRUE(file.read) << file.error;
        ASSERT_TRUE(file.has_expected);
        const auto rows = tsv_rows(file_text(folder.file("t.recurrences.tsv")));
        ASSERT_GT(rows.size(), 100u);
        ASSERT_EQ(rows[0][3], "expected");
        std::size_t differing = 0;
        std::uint64_t counted = 0;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const std::size_t row = static_cast<std::size_t>(
                std::find(file.key_strings.begin(), file.key_strings.end(), rows[i][0]) -
                file.key_strings.begin());
            const std::size_t distance = std::stoul(rows[i][1]);
            ASSERT_LT(row, file.rows);
            const double expected = file.expected[row * file.columns + distance];
            // The table gives six significant digits.
            differing += std::fabs(expected - std::stod(rows[i][3])) > 5e-6 * std::fabs(expected);
            differing += file.count(row, distance) != std::stoull(rows[i][2]);
            counted += std::stoull(rows[i][2]);
        }
        EXPECT_EQ(differing, 0u);
        std::uint64_t in_file = 0;
        for (const std::uint64_t count : file.counts) in_file += count;
        EXPECT_EQ(in_file, counted) << "the file holds counts the table does not list";
        const std::string name = baseline[0] == "--expected" ? "markov2" : "shuffles";
        EXPECT_EQ(file.text_attributes.at("baseline"), name);
        if (name == "shuffles") {
            EXPECT_EQ(file.number_attributes.at("shuffles"), 4);
            EXPECT_EQ(file.number_attributes.at("seed"), 5);
            EXPECT_EQ(file.number_attributes.at("shuffle_preserve"), 2);
            EXPECT_EQ(file.number_attributes.at("shuffle_window"), 10000);
        }
    }
}

TEST(BatchMatrix, RefusesWhatCannotHoldItAndLeavesNothing) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int exit_status;
        const char* message;  // a part of standard error
    } cases[] = {
        {"standard output", {"--matrix", "-", "g.fa"}, 2, "cannot be written to standard output"},
        {"the genome", {"--matrix", "./g.fa", "g.fa"}, 1, "is the genome file"},
        {"another output", {"-o", "m.h5", "--matrix", "m.h5", "g.fa"}, 2, "are one file"},
        {"a named pipe", {"--matrix", "pipe", "g.fa"}, 1, "not to a pipe or device"},
        {"a device", {"--matrix", "/dev/null", "g.fa"}, 1, "not to a pipe or device"},
        {"several genomes, one file", {"--matrix", "m.h5", "g.fa", "h.fa"}, 2, "names a folder"},
    };
    const std::string genome = random_genome(2000, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_folder folder;
        ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), genome));
        ASSERT_TRUE(write_file_bytes(folder.file("h.fa"), genome));
        ASSERT_EQ(::mkfifo(folder.file("pipe").c_str(), 0600), 0);
        std::vector<std::string> arguments = {"-q"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const process_result run = run_batch(arguments, folder.path);
        EXPECT_EQ(run.exit_status, c.exit_status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(folder_entries(folder.path), (std::vector<std::string>{"g.fa", "h.fa", "pipe"}));
        EXPECT_EQ(file_text(folder.file("g.fa")), genome);
    }
}

TEST(BatchMatrix, SeveralGenomesWriteOneFileEachInTheFolder) {
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("a.fa"), random_genome(3000, 1)));
    ASSERT_TRUE(write_file_bytes(folder.file("c.fa"), random_genome(3000, 2)));
    ASSERT_EQ(::mkdir(folder.file("out").c_str(), 0700), 0);
    const process_result run =
        run_batch({"-q", "-k", "3", "--matrix", "out/", "a.fa", "c.fa"}, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(folder_entries(folder.file("out")), (std::vector<std::string>{"a.h5", "c.h5"}));
    const matrix_contents c = read_matrix(folder.file("out/c.h5"));
    ASSERT_TRUE(c.read) << c.error;
    EXPECT_EQ(c.text_attributes.at("genome"), "c.fa");
}

TEST(BatchMatrix, AFailedWriteLeavesNoOutputAtAll) {
    // A file-size limit the summary fits in and the matrix does not; the limit's signal is
    // ignored, so the write fails as on a full disk.
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), random_genome(60000, 9)));
    process_options options;
    options.working_directory = folder.path;
    options.arguments = {"-c",
                         "ulimit -f 40 && trap '' XFSZ && exec \"$0\" -q -k 6 --summary s.json "
                         "--matrix m.h5 g.fa",
                         KEYDIST_BATCH_BINARY};
    const process_result run = run_process("/bin/sh", "", options);
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_EQ(run.err.rfind("keydist-batch: cannot write 'm.h5': ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"g.fa"});
}

// The fenced block of `language` in the section of the manual that begins with `heading`.
std::string manual_example(const std::string& heading, const std::string& language) {
    const std::string manual =
        file_text(std::string(KEYDIST_SOURCE_DIR) + "/docs/keydist-batch.md");
    const std::size_t section = manual.find("\n" + heading + "\n");
    EXPECT_NE(section, std::string::npos) << heading;
    const std::string fence = "```" + language + "\n";
    const std::size_t start = manual.find(fence, section);
    const std::size_t end = manual.find("```\n", start + fence.size());
    EXPECT_TRUE(start != std::string::npos && end != std::string::npos);
    if (start == std::string::npos || end == std::string::npos) return "";
    return manual.substr(start + fence.size(), end - start - fence.size());
}

TEST(BatchMatrix, ThePythonExampleOfTheManualReadsTheFile) {
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("ecoli.fa"), random_genome(20000, 6)));
    const process_result run =
        run_batch({"-q", "-k", "6", "--max-distance", "300", "--expected", "markov1", "--tsv",
                   "ecoli", "--matrix", "ecoli.h5", "ecoli.fa"},
                  folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::string example = manual_example("## THE MATRIX (HDF5)", "python");
    EXPECT_LE(std::count(example.begin(), example.end(), '\n'), 3) << example;
    // After the example: `counts`, `keys` and `K` against the recurrences table of the same run.
    const std::string checks = R"(
import csv
import numpy
assert K == 6 and counts.shape == (4096, 301) and counts.dtype == numpy.uint32, counts.shape
assert len(keys) == 4096 and keys[0] == "AAAAAA" and keys[27] == "AAACGT", keys[:30]
with h5py.File("ecoli.h5", "r") as f:
    attributes = {name: f.attrs[name] for name in f.attrs}
    expected = f["expected"][:]
    distances = f["distances"][:]
assert attributes["D"] == 300 and attributes["genome"] == "ecoli.fa", attributes
assert attributes["pairs"] == "nearest" and attributes["baseline"] == "markov1", attributes
assert list(distances) == list(range(301))
assert expected.shape == counts.shape and expected.dtype == numpy.float64
table = numpy.zeros(counts.shape, dtype=numpy.uint64)
row_of = {key: row for row, key in enumerate(keys)}
with open("ecoli.recurrences.tsv") as rows:
    for line in csv.DictReader(rows, delimiter="\t"):
        row, distance = row_of[line["key_string"]], int(line["distance"])
        table[row, distance] = int(line["count"])
        assert abs(expected[row, distance] - float(line["expected"])) <= 5e-6 * expected[row, distance]
assert (table == counts).all(), "the counts differ from the recurrences table"
print("read", int(counts.sum()), "recurrences")
)";
    ASSERT_TRUE(write_file_bytes(folder.file("example.py"), example + checks));
    process_options options;
    options.working_directory = folder.path;
    options.arguments = {"example.py"};
    const process_result python = run_process("/usr/bin/python3", "", options);
    EXPECT_EQ(python.exit_status, 0) << python.err;
    EXPECT_EQ(python.out.rfind("read ", 0), 0u) << python.out;
    EXPECT_NE(python.out, "read 0 recurrences\n");
}

}  // namespace
}  // namespace keydist
