// keydist-batch with a baseline end to end: the columns --expected and --shuffles add, that the
// tables stay as they were without them, repeatable shuffles, and the usage errors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_program.h"
#include "support/run_process.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

// Random bases with runs of N, in two records.
std::string random_genome(std::size_t bases, unsigned seed) {
    // The raw output of std::mt19937 is fixed by the C++ standard, so one seed gives the same
    // genome on every platform; a standard distribution would not promise that.
    std::mt19937 random(seed);
    std::string text = ">one\n";
    for (std::size_t i = 0; i < bases; ++i) {
        // With 60000 bases the second header comes at base 30000, right after a full line, so the
        // break before it leaves an empty line. With 40000 it comes at base 20000 and cuts a line
        // after 20 bases.
        if (i == bases / 2) text += "\n>two\n";
        // Bases 0 to 2, 997 to 999, 1994 to 1996 and so on are N; no random number is drawn for
        // them.
        text.push_back(i % 997 < 3 ? 'N' : "ACGT"[random() % 4]);
        if (i % 60 == 59) text.push_back('\n');
    }
    return text + "\n";
}

// GoogleTest builds a new fixture object for each test, so each has its own folder and its own
// copy of g.fa. The program runs with that folder as working directory, hence the bare file names
// in the arguments.
class BatchExpected : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running on a missing genome.
        ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), random_genome(60000, 5)));
    }
    temp_folder folder;
};

TEST_F(BatchExpected, AddsItsColumnsAndKeepsTheCountsAsTheyWere) {
    ASSERT_EQ(
        run_batch({"-q", "-k", "3", "--max-distance", "100", "--tsv", "plain", "g.fa"}, folder.path)
            .exit_status,
        0);
    // Both kinds of baseline must give the same columns and keep the same limits. Each pass
    // overwrites the "with" tables, so they are read before the next run.
    for (const std::vector<std::string>& baseline :
         {std::vector<std::string>{"--expected", "markov1"},
          std::vector<std::string>{"--shuffles", "3", "--seed", "9"}}) {
        std::vector<std::string> arguments = {
            "-q", "-k", "3", "--max-distance", "100", "--split-records", "--tsv", "with", "g.fa"};
        arguments.insert(arguments.end(), baseline.begin(), baseline.end());
        const process_result run = run_batch(arguments, folder.path);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const auto totals = tsv_rows(file_text(folder.file("with.totals.tsv")));
        const auto cells = tsv_rows(file_text(folder.file("with.recurrences.tsv")));
        ASSERT_EQ(totals[0],
                  (std::vector<std::string>{"distance", "count", "expected", "ratio", "z"}));
        ASSERT_EQ(cells[0], (std::vector<std::string>{"key_string", "distance", "count", "expected",
                                                      "ratio", "p_value", "q_value"}));
        // One header row and the distances 0 to 100, as --max-distance is inclusive.
        ASSERT_EQ(totals.size(), 102u);
        // Nothing is expected at distance 0, so ratio and z are NA. The loop below starts at row 2
        // because std::stod would throw on that text.
        EXPECT_EQ(totals[1], (std::vector<std::string>{"0", "0", "0", "NA", "NA"}));
        for (std::size_t i = 2; i < totals.size(); ++i) {
            ASSERT_EQ(totals[i].size(), 5u);
            const double count = std::stod(totals[i][1]);
            const double expected = std::stod(totals[i][2]);
            EXPECT_GT(expected, 0);
            // The table holds rounded decimals, so the ratio recomputed from them may differ by
            // one part in 100000. A count of 0 leaves no tolerance: its ratio must read exactly 0.
            EXPECT_NEAR(std::stod(totals[i][3]), count / expected, 1e-5 * count / expected);
        }
        for (std::size_t i = 1; i < cells.size(); ++i) {
            ASSERT_EQ(cells[i].size(), 7u);
            const double p = std::stod(cells[i][5]);
            const double q = std::stod(cells[i][6]);
            EXPECT_GT(p, 0);
            EXPECT_LE(p, 1);
            // A q-value is a p-value raised for the number of tests, so it may not lie below its
            // p; the factor allows for the rounding of both in the table.
            EXPECT_GE(q, p * (1 - 1e-5));
            EXPECT_LE(q, 1);
        }
    }
    // Without a baseline the same run writes the tables as before.
    const process_result run = run_batch(
        {"-q", "-k", "3", "--max-distance", "100", "--tsv", "again", "g.fa"}, folder.path);
    ASSERT_EQ(run.exit_status, 0);
    EXPECT_EQ(file_text(folder.file("again.totals.tsv")),
              file_text(folder.file("plain.totals.tsv")));
    // Two equal tables could both have gained columns, so the header is pinned as well.
    EXPECT_EQ(tsv_rows(file_text(folder.file("plain.totals.tsv")))[0],
              (std::vector<std::string>{"distance", "count"}));
}

// Each key-string recurs at its observed rate unless --rate chain asks for the chain's; the
// summary says which.
TEST_F(BatchExpected, TheObservedRateIsTheDefault) {
    std::vector<std::string> tables;
    for (const std::vector<std::string>& rate :
         {std::vector<std::string>{}, std::vector<std::string>{"--rate", "observed"},
          std::vector<std::string>{"--rate", "chain"}}) {
        std::vector<std::string> arguments = {"-q",  "-k",         "3",       "--max-distance",
                                              "100", "--expected", "markov0", "--tsv",
                                              "r",   "g.fa"};
        arguments.insert(arguments.end(), rate.begin(), rate.end());
        const process_result run = run_batch(arguments, folder.path);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        // The next run overwrites the r files, so their text is kept here: index 0 is the default,
        // 1 is observed and 2 is chain.
        tables.push_back(file_text(folder.file("r.recurrences.tsv")) +
                         file_text(folder.file("r.totals.tsv")));
        const nlohmann::json summary =
            nlohmann::json::parse(file_text(folder.file("r.summary.json")));
        EXPECT_EQ(summary["options"]["rate"], rate.empty() ? "observed" : rate[1]);
    }
    EXPECT_EQ(tables[0], tables[1]);
    EXPECT_NE(tables[0], tables[2]);
}

TEST_F(BatchExpected, TheSameSeedGivesTheSameTables) {
    std::vector<std::string> texts;
    // The repeated 4 must reproduce the tables. The 5 must change them, or a program that ignored
    // the seed would pass too.
    for (const char* seed : {"4", "4", "5"}) {
        const process_result run = run_batch(
            {"-q", "-k", "4", "--max-distance", "300", "--shuffles", "2", "--shuffle-preserve", "3",
             "--shuffle-window", "500", "--seed", seed, "--tsv", "s", "g.fa"},
            folder.path);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        texts.push_back(file_text(folder.file("s.recurrences.tsv")) +
                        file_text(folder.file("s.totals.tsv")));
    }
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_NE(texts[0], texts[2]);
}

// Progress over many quick copies: a line at most every two seconds, each with the time left,
// not a line per copy.
TEST_F(BatchExpected, ShuffleProgressIsPacedWithTheTimeLeft) {
    const process_result run = run_batch({"--progress", "-k", "3", "--max-distance", "100",
                                          "--shuffles", "60", "-t", "2", "--tsv", "s", "g.fa"},
                                         folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // The number after "wall " is the run's time in seconds as the program reports it; std::stod
    // stops at the first character that is not part of the number.
    const std::size_t wall_at = run.err.find("wall ");
    ASSERT_NE(wall_at, std::string::npos) << run.err;
    const double wall = std::stod(run.err.substr(wall_at + 5));
    std::istringstream lines(run.err);
    int copy_lines = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("shuffled copy") == std::string::npos) continue;
        ++copy_lines;
        EXPECT_NE(line.find(" s left"), std::string::npos) << line;
    }
    // One line at the start and one for each full two seconds: a wall time of 5 s allows 1 + 2 = 3
    // lines, where a line per copy would give 60.
    EXPECT_LE(copy_lines, 1 + static_cast<int>(wall / 2)) << run.err;
}

TEST_F(BatchExpected, RefusesWhatCannotWork) {
    // Options that exclude each other, options without the one they belong to, values out of
    // range, and a baseline asked for on standard input. The failure message prints the first two
    // arguments, so a case needs at least two.
    const std::vector<std::vector<std::string>> cases = {
        {"--expected", "markov3", "--tsv", "t", "g.fa"},
        {"--expected", "markov1", "--shuffles", "2", "--tsv", "t", "g.fa"},
        {"--seed", "3", "--tsv", "t", "g.fa"},
        {"--shuffle-preserve", "2", "--tsv", "t", "g.fa"},
        {"--shuffles", "2", "--shuffle-preserve", "4", "--tsv", "t", "g.fa"},
        {"--shuffles", "0", "--tsv", "t", "g.fa"},
        {"--expected", "markov0", "--tsv", "t", "-"},
        {"--shuffles", "1", "--tsv", "t", "-"},
        {"--rate", "chain", "--tsv", "t", "g.fa"},
        {"--expected", "markov0", "--rate", "genome", "--tsv", "t", "g.fa"},
        {"--shuffles", "2", "--rate", "observed", "--tsv", "t", "g.fa"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        const process_result run = run_batch(arguments, folder.path);
        EXPECT_EQ(run.exit_status, 2) << arguments[0] << " " << arguments[1];
        // rfind with position 0 looks at the start of the text only, so this tests for a prefix.
        EXPECT_EQ(run.err.rfind("keydist-batch: ", 0), 0u) << run.err;
    }
    // A genome that is not a regular file cannot be read twice.
    const process_result fifo =
        run_batch({"--expected", "markov0", "--tsv", "t", "/dev/null"}, folder.path);
    EXPECT_EQ(fifo.exit_status, 2);
    EXPECT_NE(fifo.err.find("not a regular file"), std::string::npos) << fifo.err;
}

TEST(BatchTables, FormattedOnSeveralThreadsAreTheSameBytes) {
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), random_genome(40000, 17)));
    for (const char* k : {"3", "5"}) {
        // The reference table is reset for each pair of -k and baseline, as only the thread count
        // may vary without changing the bytes.
        for (const bool expected : {false, true}) {
            std::string first;
            for (const char* threads : {"1", "2", "3"}) {
                SCOPED_TRACE(std::string("-k ") + k + (expected ? " --expected markov1" : "") +
                             " -t " + threads);
                std::vector<std::string> arguments = {"-q", "-k", k, "-t", threads, "--tsv", "t"};
                if (expected) arguments.insert(arguments.end(), {"--expected", "markov1"});
                arguments.push_back("g.fa");
                const process_result run = run_batch(arguments, folder.path);
                ASSERT_EQ(run.exit_status, 0) << run.err;
                const std::string table = file_text(folder.file("t.recurrences.tsv"));
                // The one-thread run comes first and becomes the reference. The row count keeps
                // the comparison from passing on tables with next to nothing in them.
                if (first.empty()) {
                    first = table;
                    EXPECT_GT(tsv_rows(table).size(), 1000u);
                } else {
                    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both tables in
                    // full.
                    EXPECT_TRUE(table == first);
                }
            }
        }
    }
}

}  // namespace
}  // namespace keydist
