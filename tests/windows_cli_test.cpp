// keydist-batch along the genome, end to end: --per-record tables against runs on each record
// alone, window spectra adding up to the record's spectrum, and satellite arrays planted at known
// places found where they are.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_program.h"
#include "support/planted_genome.h"
#include "support/run_process.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

// Period calling and windows over whole genomes take minutes under the sanitizers.
process_result run_slow_batch(const std::vector<std::string>& arguments,
                              const std::string& folder) {
    return run_batch(arguments, folder, "", 240);
}

// The rows of a tab-separated file as fields; lines beginning with '#' or "track" are left out,
// and so is the first line when `header` is set.
std::vector<std::vector<std::string>> rows_of(const std::string& text, bool header) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        const bool skip =
            (first && header) || line.rfind('#', 0) == 0 || line.rfind("track", 0) == 0;
        first = false;
        if (skip) continue;
        std::vector<std::string> fields;
        std::size_t at = 0;
        while (true) {
            const std::size_t tab = line.find('\t', at);
            fields.push_back(
                line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        rows.push_back(fields);
    }
    return rows;
}

long long number(const std::string& text) { return std::stoll(text); }

// Records with N runs, lower case, copies from a little earlier, a header without a name, an
// empty record and bases before the first header.
std::string mixed_genome(std::mt19937& random) {
    std::string text = "ACGTTGCAACGGTNNACGTACGTTTGA\n";
    const char* const headers[] = {">chr1 first", ">chr2\tsecond", ">", ">empty", ">chr5"};
    for (const char* const header : headers) {
        text += std::string(header) + "\n";
        if (std::string(header) == ">empty") continue;
        std::string sequence;
        const std::size_t size = 3000 + random() % 9000;
        while (sequence.size() < size) {
            const auto choice = random() % 10;
            if (choice == 0 && sequence.size() > 400) {
                sequence += sequence.substr(sequence.size() - 300 + random() % 200, 80);
            } else if (choice == 1) {
                sequence += std::string(1 + random() % 4, 'N');
            } else {
                for (int i = 0; i < 20; ++i) sequence += "ACGTacgt"[random() % 8];
            }
        }
        for (std::size_t i = 0; i < sequence.size(); i += 70) text += sequence.substr(i, 70) + "\n";
    }
    return text;
}

// Splits a FASTA text into its records (the text before the first header is one of its own).
std::vector<std::string> fasta_records(const std::string& text) {
    std::vector<std::string> records;
    std::istringstream lines(text);
    std::string line;
    std::string current;
    bool any = false;
    while (std::getline(lines, line)) {
        if (line.rfind('>', 0) == 0) {
            if (any || !current.empty()) records.push_back(current);
            current = line + "\n";
            any = true;
            continue;
        }
        current += line + "\n";
    }
    records.push_back(current);
    return records;
}

// The last distance a record (a FASTA text of one record) can reach: its bases, N included,
// less K, within 0 .. D.
std::size_t record_reach(const std::string& record, int key_length, int max_distance) {
    std::istringstream lines(record);
    std::string line;
    long long bases = 0;
    while (std::getline(lines, line)) {
        if (line.rfind('>', 0) == 0) continue;
        for (const char c : line) bases += std::string("ACGTNacgtn").find(c) != std::string::npos;
    }
    return static_cast<std::size_t>(
        std::clamp<long long>(bases - key_length, 0, static_cast<long long>(max_distance)));
}

TEST(AlongGenome, PerRecordTablesAreThoseOfEachRecordAlone) {
    temp_folder folder;
    std::mt19937 random(3);
    const std::string genome = mixed_genome(random);
    ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), genome));
    const std::vector<std::string> common = {"-q", "-k", "3", "--max-distance", "300"};
    std::vector<std::string> arguments = common;
    for (const char* extra : {"--per-record", "--tsv", "all", "genome.fa"})
        arguments.push_back(extra);
    const process_result run = run_slow_batch(arguments, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;

    const std::vector<std::string> names = {"record_1", "chr1",  "chr2",
                                            "record_4", "empty", "chr5"};
    const std::vector<std::string> records = fasta_records(genome);
    ASSERT_EQ(records.size(), names.size());
    std::map<std::string, std::string> totals;
    std::map<std::string, std::string> recurrences;
    for (const auto& row : rows_of(file_text(folder.file("all.totals.tsv")), true))
        totals[row[0]] += row[1] + "\t" + row[2] + "\n";
    for (const auto& row : rows_of(file_text(folder.file("all.recurrences.tsv")), true))
        recurrences[row[0]] += row[1] + "\t" + row[2] + "\t" + row[3] + "\n";
    EXPECT_EQ(file_text(folder.file("all.totals.tsv")).substr(0, 22), "record\tdistance\tcount\n");

    for (std::size_t r = 0; r < records.size(); ++r) {
        SCOPED_TRACE(names[r]);
        ASSERT_TRUE(write_file_bytes(folder.file("one.fa"), records[r]));
        arguments = common;
        for (const char* extra : {"--tsv", "one", "one.fa"}) arguments.push_back(extra);
        ASSERT_EQ(run_slow_batch(arguments, folder.path).exit_status, 0);
        const std::string one_totals = file_text(folder.file("one.totals.tsv"));
        const std::string one_recurrences = file_text(folder.file("one.recurrences.tsv"));
        if (names[r] == "empty") {
            // A header with no base before the next one shares that record: no rows of its own.
            EXPECT_EQ(totals.count(names[r]), 0u);
            continue;
        }
        // A record's totals stop at the last distance it can reach (its length - K): the
        // record alone counts nothing beyond.
        const std::size_t last = record_reach(records[r], 3, 300);
        std::string reached;
        for (const auto& row : rows_of(one_totals, true)) {
            if (static_cast<std::size_t>(number(row[0])) <= last) {
                reached += row[0] + "\t" + row[1] + "\n";
            } else {
                EXPECT_EQ(row[1], "0") << "distance " << row[0];
            }
        }
        EXPECT_EQ(totals[names[r]], reached);
        EXPECT_EQ(recurrences[names[r]], one_recurrences.substr(one_recurrences.find('\n') + 1));
    }
}

// Reads of a few dozen bases: every record's totals have one row per distance it can reach,
// and with --expected its rows (expected counts, ratios, z, p- and q-values) are those of the
// record counted alone, beyond which the record alone expects nothing.
TEST(AlongGenome, ShortRecordsHaveRowsForTheDistancesTheyReach) {
    temp_folder folder;
    std::mt19937 random(21);
    std::string genome;
    const std::size_t lengths[] = {1, 3, 4, 10, 37, 80, 150, 6};
    for (std::size_t r = 0; r < std::size(lengths); ++r) {
        genome += ">read" + std::to_string(r + 1) + "\n";
        for (std::size_t i = 0; i < lengths[r]; ++i) genome += "ACGTAN"[random() % 6];
        genome += "\n";
    }
    ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), genome));
    const std::vector<std::string> common = {"-q",  "-k",         "3",      "--max-distance",
                                             "100", "--expected", "markov1"};
    std::vector<std::string> arguments = common;
    for (const char* extra : {"--per-record", "--tsv", "all", "genome.fa"})
        arguments.push_back(extra);
    const process_result run = run_slow_batch(arguments, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    std::map<std::string, std::vector<std::vector<std::string>>> totals;
    std::map<std::string, std::string> recurrences;
    for (auto& row : rows_of(file_text(folder.file("all.totals.tsv")), true)) {
        const std::string name = row[0];
        row.erase(row.begin());
        totals[name].push_back(row);
    }
    for (const auto& row : rows_of(file_text(folder.file("all.recurrences.tsv")), true)) {
        std::string line;
        for (std::size_t i = 1; i < row.size(); ++i) line += row[i] + "\t";
        recurrences[row[0]] += line + "\n";
    }
    const std::vector<std::string> records = fasta_records(genome);
    ASSERT_EQ(records.size(), std::size(lengths));
    for (std::size_t r = 0; r < records.size(); ++r) {
        const std::string name = "read" + std::to_string(r + 1);
        SCOPED_TRACE(name);
        const std::size_t last = record_reach(records[r], 3, 100);
        EXPECT_EQ(last, lengths[r] > 3 ? std::min<std::size_t>(lengths[r] - 3, 100) : 0);
        ASSERT_EQ(totals[name].size(), last + 1);
        ASSERT_TRUE(write_file_bytes(folder.file("one.fa"), records[r]));
        arguments = common;
        for (const char* extra : {"--tsv", "one", "one.fa"}) arguments.push_back(extra);
        ASSERT_EQ(run_slow_batch(arguments, folder.path).exit_status, 0);
        const auto one = rows_of(file_text(folder.file("one.totals.tsv")), true);
        ASSERT_EQ(one.size(), 101u);
        for (std::size_t d = 0; d < one.size(); ++d) {
            if (d <= last) {
                EXPECT_EQ(totals[name][d], one[d]) << "distance " << d;
            } else {
                EXPECT_EQ(one[d][1], "0") << "distance " << d;
                EXPECT_EQ(one[d][2], "0") << "distance " << d;  // nothing expected
            }
        }
        std::string one_recurrences;
        for (const auto& row : rows_of(file_text(folder.file("one.recurrences.tsv")), true)) {
            for (const std::string& field : row) one_recurrences += field + "\t";
            one_recurrences += "\n";
        }
        EXPECT_EQ(recurrences[name], one_recurrences);
    }
}

// Records of random sequence with tandem arrays (periods to call) and runs of N, each with a
// composition of its own.
std::string arrays_genome(std::mt19937& random, int records) {
    std::string text;
    for (int r = 0; r < records; ++r) {
        text += ">rec" + std::to_string(r + 1) + "\n";
        const char* const letters = r % 2 == 0 ? "ACGTACGT" : "AATTGCAT";  // AT-rich or not
        std::string sequence;
        const std::size_t size = 20000 + random() % 20000;
        while (sequence.size() < size) {
            const auto choice = random() % 30;
            if (choice == 0) {
                std::string unit;
                for (std::size_t i = 0, n = 5 + random() % 60; i < n; ++i)
                    unit += letters[random() % 8];
                for (std::size_t copies = 20 + random() % 40; copies > 0; --copies) {
                    std::string copy = unit;
                    copy[random() % copy.size()] = letters[random() % 8];
                    sequence += copy;
                }
            } else if (choice == 1) {
                sequence += std::string(1 + random() % 30, 'N');
            } else {
                for (int i = 0; i < 40; ++i) sequence += letters[random() % 8];
            }
        }
        for (std::size_t i = 0; i < sequence.size(); i += 60) text += sequence.substr(i, 60) + "\n";
    }
    return text;
}

// With --expected and --periods, every record's rows (expected counts from its own
// composition, its own periods) are those of the record counted alone.
TEST(AlongGenome, PerRecordBaselinesAndPeriodsAreThoseOfEachRecordAlone) {
    temp_folder folder;
    std::mt19937 random(8);
    // The last round without a baseline: periods against the smooth fit of each record.
    const char* const models[] = {"markov0", "markov1", "markov2", ""};
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(models[round]);
        const std::string genome = arrays_genome(random, 2 + round % 3);
        ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), genome));
        std::vector<std::string> common = {"-q", "-k", "4", "--max-distance", "400", "--periods"};
        if (*models[round] != '\0') {
            common.push_back("--expected");
            common.push_back(models[round]);
        }
        std::vector<std::string> arguments = common;
        for (const char* extra : {"--per-record", "--tsv", "all", "genome.fa"})
            arguments.push_back(extra);
        const process_result run = run_slow_batch(arguments, folder.path);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const char* const tables[] = {"totals", "recurrences", "periods", "power"};
        std::map<std::string, std::map<std::string, std::string>> rows;  // table, record: rows
        for (const char* table : tables) {
            const std::string text = file_text(folder.file(std::string("all.") + table + ".tsv"));
            for (const auto& row : rows_of(text, true)) {
                std::string line;
                for (std::size_t i = 1; i < row.size(); ++i)
                    line += row[i] + (i + 1 < row.size() ? "\t" : "\n");
                rows[table][row[0]] += line;
            }
        }
        const std::vector<std::string> records = fasta_records(genome);
        EXPECT_GT(rows["periods"].size(), 0u);
        ASSERT_EQ(records.size(), static_cast<std::size_t>(2 + round % 3));
        for (std::size_t r = 0; r < records.size(); ++r) {
            const std::string name = "rec" + std::to_string(r + 1);
            SCOPED_TRACE(name);
            ASSERT_TRUE(write_file_bytes(folder.file("one.fa"), records[r]));
            arguments = common;
            for (const char* extra : {"--tsv", "one", "one.fa"}) arguments.push_back(extra);
            ASSERT_EQ(run_slow_batch(arguments, folder.path).exit_status, 0);
            for (const char* table : tables) {
                const std::string one =
                    file_text(folder.file(std::string("one.") + table + ".tsv"));
                EXPECT_EQ(rows[table][name], one.substr(one.find('\n') + 1)) << table;
            }
        }
    }
}

TEST(AlongGenome, WindowSpectraAddUpToTheRecordSpectrum) {
    temp_folder folder;
    std::mt19937 random(5);
    ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), mixed_genome(random)));
    for (const char* const length : {"1", "999", "4096", "100000"}) {
        SCOPED_TRACE(std::string("windows of ") + length);
        const process_result run =
            run_slow_batch({"-q", "-k", "4", "--max-distance", "700", "--per-record", "--windows",
                            length, "--tsv", "out", "genome.fa"},
                           folder.path);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        std::map<std::string, long long> by_windows;
        std::map<std::string, long long> by_record;
        std::map<std::string, long long> covered;  // bases of the windows, N included
        for (const auto& row : rows_of(file_text(folder.file("out.windows.tsv")), true)) {
            ASSERT_EQ(row.size(), 14u);
            by_windows[row[0]] += number(row[4]);
            covered[row[0]] += number(row[2]) - number(row[1]);
        }
        for (const auto& row : rows_of(file_text(folder.file("out.totals.tsv")), true))
            by_record[row[0]] += number(row[2]);
        by_record.erase("empty");  // no window: it has no bases
        EXPECT_EQ(by_windows, by_record);
        EXPECT_EQ(covered.size(), by_record.size());
    }
}

TEST(AlongGenome, PlantedArraysAreFoundWhereTheyAre) {
    temp_folder folder;
    const planted_genome genome = make_planted_genome(17);
    ASSERT_TRUE(write_file_bytes(folder.file("planted.fa"), genome.fasta));
    struct layout {
        const char* length;
        const char* step;
    };
    for (const layout& l : {layout{"10000", "10000"}, layout{"8000", "4000"}}) {
        SCOPED_TRACE(std::string("windows of ") + l.length + " every " + l.step);
        const long long length = number(l.length);
        const process_result run = run_slow_batch(
            {"-q", "--windows", l.length, "--step", l.step, "--tsv", "out", "planted.fa"},
            folder.path);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const auto called = rows_of(file_text(folder.file("out.arrays.bed")), false);
        for (const planted_array& planted : genome.arrays) {
            bool found = false;
            for (const auto& row : called) {
                ASSERT_EQ(row.size(), 11u);
                found |= row[0] == planted.record &&
                         std::llabs(number(row[1]) - planted.start) <= length &&
                         std::llabs(number(row[2]) - planted.end) <= length &&
                         std::llabs(number(row[3]) - planted.unit) <= 1;
                if (found && planted.order > 1) {
                    EXPECT_LE(std::llabs(number(row[10]) - planted.order * planted.unit), 2)
                        << "higher-order period of the array at " << planted.start;
                }
                if (found) break;
            }
            EXPECT_TRUE(found) << "array of " << planted.unit << " at " << planted.record << ":"
                               << planted.start << "-" << planted.end << " not called";
        }
        for (const auto& row : called) {
            bool planted_here = false;
            for (const planted_array& planted : genome.arrays) {
                planted_here |= row[0] == planted.record && number(row[1]) < planted.end &&
                                number(row[2]) > planted.start;
            }
            EXPECT_TRUE(planted_here) << "array called in random sequence: " << row[0] << ":"
                                      << row[1] << "-" << row[2] << " period " << row[3];
            const long long score = number(row[4]);
            EXPECT_TRUE(score >= 0 && score <= 1000);
            EXPECT_EQ(row[5], ".");
            EXPECT_EQ(number(row[6]), number(row[2]) - number(row[1]));
        }
        const auto windows = rows_of(file_text(folder.file("out.windows.tsv")), true);
        // The bedGraph: the leading period of every window that has one, over the middle `step`
        // bases of the window, so that intervals follow each other without overlapping.
        std::map<std::pair<std::string, long long>, std::string> lead_of;  // by record and start
        for (const auto& window : windows) lead_of[{window[0], number(window[1])}] = window[5];
        const long long step = number(l.step);
        std::string record;
        long long previous_end = 0;
        std::size_t intervals = 0;
        for (const auto& row : rows_of(file_text(folder.file("out.period.bedgraph")), false)) {
            ASSERT_EQ(row.size(), 4u);
            if (row[0] != record) previous_end = 0;
            record = row[0];
            const long long start = number(row[1]);
            const long long end = number(row[2]);
            EXPECT_GE(start, previous_end) << row[0] << ":" << row[1];
            EXPECT_TRUE(end - start == step || (end - start < step && end > start))
                << row[0] << ":" << row[1] << "-" << row[2];
            previous_end = end;
            const auto window = lead_of.find({row[0], start - (length - step) / 2});
            ASSERT_NE(window, lead_of.end()) << row[0] << ":" << row[1];
            EXPECT_EQ(row[3], window->second) << row[0] << ":" << row[1];
            ++intervals;
        }
        std::size_t with_periods = 0;
        for (const auto& window : windows) with_periods += !window[5].empty();
        EXPECT_GE(intervals + genome.records.size(), with_periods);
        EXPECT_LE(intervals, with_periods);
        // The windows tile every record, and the bedGraph starts with its track line.
        std::size_t expected_windows = 0;
        for (const std::int64_t record_length : genome.lengths)
            expected_windows +=
                static_cast<std::size_t>((record_length + number(l.step) - 1) / number(l.step));
        EXPECT_EQ(windows.size(), expected_windows);
        EXPECT_EQ(file_text(folder.file("out.period.bedgraph")).rfind("track type=bedGraph", 0),
                  0u);
        // The same tables from one thread (windows handled in the counting thread) and from
        // three (handled on a thread of their own).
        for (const char* const threads : {"1", "3"}) {
            ASSERT_EQ(run_slow_batch({"-q", "-t", threads, "--windows", l.length, "--step", l.step,
                                      "--tsv", "again", "planted.fa"},
                                     folder.path)
                          .exit_status,
                      0);
            for (const char* const table : {".windows.tsv", ".period.bedgraph", ".arrays.bed"}) {
                EXPECT_TRUE(file_text(folder.file(std::string("again") + table)) ==
                            file_text(folder.file(std::string("out") + table)))
                    << table << " with -t " << threads;
            }
        }
    }
    // Many small windows, most of them in arrays: the thread of the windows falls behind the
    // counter, whose thread then makes some of the period calls. The rows stay those of one
    // thread, in order.
    for (const char* const threads : {"1", "2", "3"}) {
        ASSERT_EQ(run_slow_batch({"-q", "-t", threads, "--windows", "600", "--step", "200", "--tsv",
                                  std::string("small") + threads, "planted.fa"},
                                 folder.path)
                      .exit_status,
                  0);
    }
    for (const char* const table : {".windows.tsv", ".period.bedgraph", ".arrays.bed"}) {
        const std::string alone = file_text(folder.file(std::string("small1") + table));
        EXPECT_FALSE(alone.empty());
        for (const char* const threads : {"2", "3"}) {
            EXPECT_TRUE(file_text(folder.file(std::string("small") + threads + table)) == alone)
                << table << " in small windows with -t " << threads;
        }
    }
}

// With --per-record the report and the page still show the whole genome, counted with records
// apart: the report is that of --split-records.
// A baseline or --periods changes nothing along the genome; with a baseline the map compares its
// cells with the expected counts: per distance bin, the genome's expected recurrences per
// key-string position, which over all bins add up to the expected total.
// The run summary of --per-record counts the whole genome, records apart, even when no
// genome table is kept (no -o or --html): its counts are those of --split-records.
TEST(AlongGenome, PerRecordSummaryCountsTheWholeGenome) {
    temp_folder folder;
    std::mt19937 random(12);
    ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), arrays_genome(random, 3)));
    const std::vector<std::string> common = {"-q", "-k", "4", "--max-distance", "300"};
    std::vector<std::string> arguments = common;
    for (const char* extra : {"--per-record", "--tsv", "per", "genome.fa"})
        arguments.push_back(extra);
    ASSERT_EQ(run_slow_batch(arguments, folder.path).exit_status, 0);
    arguments = common;
    for (const char* extra : {"--split-records", "--tsv", "split", "genome.fa"})
        arguments.push_back(extra);
    ASSERT_EQ(run_slow_batch(arguments, folder.path).exit_status, 0);
    const std::string per = file_text(folder.file("per.summary.json"));
    const std::string split = file_text(folder.file("split.summary.json"));
    // The counts block, from "positions" to the end of the top distances.
    const auto counts_of = [](const std::string& text) {
        const std::size_t from = text.find("\"positions\"");
        const std::size_t to = text.find(']', text.find("\"top_distances\""));
        return from == std::string::npos || to == std::string::npos ? std::string()
                                                                    : text.substr(from, to - from);
    };
    EXPECT_NE(counts_of(per), "");
    EXPECT_EQ(counts_of(per), counts_of(split));
    EXPECT_EQ(per.find("\"positions\": 0,"), std::string::npos);
}

TEST(AlongGenome, WindowsWithABaselineOrPeriods) {
    temp_folder folder;
    const planted_genome genome = make_planted_genome(23);
    ASSERT_TRUE(write_file_bytes(folder.file("planted.fa"), genome.fasta));
    const std::vector<std::string> common = {"-q",  "-k",        "5",    "--max-distance",
                                             "600", "--windows", "20000"};
    const auto run_with = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments = common;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back("planted.fa");
        const process_result run = run_slow_batch(arguments, folder.path);
        EXPECT_EQ(run.exit_status, 0) << run.err;
    };
    run_with({"--tsv", "plain", "--html", "plain.html"});
    run_with({"--expected", "markov1", "--periods", "--tsv", "model", "--html", "model.html"});
    run_with({"--shuffles", "2", "--tsv", "shuffled"});
    for (const char* table : {".windows.tsv", ".arrays.bed", ".period.bedgraph"}) {
        const std::string plain = file_text(folder.file(std::string("plain") + table));
        EXPECT_EQ(file_text(folder.file(std::string("model") + table)), plain) << table;
        EXPECT_EQ(file_text(folder.file(std::string("shuffled") + table)), plain) << table;
    }
    // The genome's periods are those of a run without windows.
    std::vector<std::string> arguments = {"-q",    "-k",         "5",         "--max-distance",
                                          "600",   "--expected", "markov1",   "--periods",
                                          "--tsv", "alone",      "planted.fa"};
    ASSERT_EQ(run_slow_batch(arguments, folder.path).exit_status, 0);
    EXPECT_EQ(file_text(folder.file("model.periods.tsv")),
              file_text(folder.file("alone.periods.tsv")));

    EXPECT_EQ(file_text(folder.file("plain.html")).find("\"expected_share\""), std::string::npos);
    const std::string page = file_text(folder.file("model.html"));
    const std::size_t at = page.find("\"expected_share\":[");
    ASSERT_NE(at, std::string::npos);
    double share_sum = 0;
    std::istringstream shares(page.substr(at + 18, page.find(']', at) - at - 18));
    for (std::string share; std::getline(shares, share, ',');) share_sum += std::stod(share);
    // The map compares its windows at the chain's rates, whatever the tables' rate.
    run_with({"--expected", "markov1", "--rate", "chain", "--tsv", "chain"});
    double expected_sum = 0;
    for (const auto& row : rows_of(file_text(folder.file("chain.totals.tsv")), true))
        expected_sum += std::stod(row[2]);
    const std::string summary = file_text(folder.file("model.summary.json"));
    const std::size_t positions_at = summary.find("\"positions\":");
    ASSERT_NE(positions_at, std::string::npos);
    const double positions = std::stod(summary.substr(positions_at + 12));
    EXPECT_NEAR(share_sum * positions / expected_sum, 1.0, 1e-4);
}

TEST(AlongGenome, WholeGenomeOutputsStayWithPerRecordTables) {
    temp_folder folder;
    std::mt19937 random(9);
    ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), mixed_genome(random)));
    ASSERT_EQ(run_slow_batch({"-q", "--per-record", "--tsv", "t", "-o", "per.txt", "genome.fa"},
                             folder.path)
                  .exit_status,
              0);
    ASSERT_EQ(run_slow_batch({"-q", "--split-records", "-o", "split.txt", "genome.fa"}, folder.path)
                  .exit_status,
              0);
    EXPECT_TRUE(file_text(folder.file("per.txt")) == file_text(folder.file("split.txt")));
}

// Record names are the header's first word, also when the header line straddles two reads of
// the genome file, cut at 1024 bytes.
TEST(AlongGenome, RecordNamesSurviveReadBoundaries) {
    temp_folder folder;
    std::mt19937 random(13);
    std::string text = ">first\n";
    while (text.size() < (std::size_t{1} << 20) - 10) text += "ACGTTGCA"[random() % 8];
    const std::string long_name(3000, 'x');
    text += "\n>" + long_name + " description\nACGTACGTTTGACCA\n>third\tmore\nGGGCCCAAATTT";
    ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), text));
    const process_result run = run_slow_batch(
        {"-q", "-k", "2", "--max-distance", "5", "--per-record", "--tsv", "t", "genome.fa"},
        folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    std::vector<std::string> names;
    for (const auto& row : rows_of(file_text(folder.file("t.totals.tsv")), true)) {
        if (names.empty() || names.back() != row[0]) names.push_back(row[0]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"first", long_name.substr(0, 1024), "third"}));
}

// Names are one field and unique in every table along the genome: control characters become
// '_', a name an earlier record has gets the first free suffix _2, _3, ... (also against
// record_N names and names that already end in a suffix), and standard error says so once.
TEST(AlongGenome, RecordNamesAreUniqueAndOneField) {
    temp_folder folder;
    const struct {
        std::string header;
        std::string name;
    } records[] = {
        {">chr1 first", "chr1"},
        {">chr1 again", "chr1_2"},
        {">chr1_2", "chr1_2_2"},
        {">chr1", "chr1_3"},
        {">", "record_5"},
        {">record_5", "record_5_2"},
        {">a\x01"
         "b",
         "a_b"},
        {">a_b", "a_b_2"},
        {">x\x7f\x1b\x0by z", "x___y"},
    };
    std::string text;
    std::mt19937 random(17);
    for (const auto& record : records) {
        text += record.header + "\n";
        for (int i = 0; i < 300; ++i) text += "ACGT"[random() % 4];
        text += "\n";
    }
    ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), text));
    const process_result run =
        run_slow_batch({"-q", "-k", "3", "--max-distance", "50", "--per-record", "--windows", "100",
                        "--tsv", "t", "--summary", "t.json", "genome.fa"},
                       folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err,
              "keydist-batch: warning: 5 records have the name of an earlier record and got a "
              "suffix in the tables (the first: 'chr1' is 'chr1_2')\n"
              "keydist-batch: warning: 2 record names hold control characters, written as '_' in "
              "the tables\n");
    std::vector<std::string> expected;
    for (const auto& record : records) expected.push_back(record.name);
    const struct {
        const char* file;
        std::size_t fields;
    } tables[] = {{"t.totals.tsv", 3},
                  {"t.recurrences.tsv", 4},
                  {"t.windows.tsv", 14},
                  {"t.period.bedgraph", 4}};
    for (const auto& table : tables) {
        SCOPED_TRACE(table.file);
        std::vector<std::string> names;
        for (const auto& row : rows_of(file_text(folder.file(table.file)), true)) {
            EXPECT_EQ(row.size(), table.fields);
            if (names.empty() || names.back() != row[0]) names.push_back(row[0]);
        }
        if (std::string(table.file) == "t.period.bedgraph") {
            for (const std::string& name : names)
                EXPECT_NE(std::find(expected.begin(), expected.end(), name), expected.end());
        } else {
            EXPECT_EQ(names, expected);
        }
    }
    // The run summary lists the records by the same names.
    const nlohmann::json summary = nlohmann::json::parse(file_text(folder.file("t.json")));
    std::vector<std::string> listed;
    for (const auto& record : summary["record_list"]) listed.push_back(record["name"]);
    EXPECT_EQ(listed, expected);
}

// Short records are read row by row (the rows of their own key-strings), long ones whole: in a
// mix of both, with N, every record's tables are those of the record counted alone, and the
// genome's report (-o) is that of --split-records, also when the genome's cells pass 16 bits
// (14,000 reads of A: 70,000 recurrences of AAAAA at distance 1).
TEST(AlongGenome, ShortAndLongRecordsMixedKeepEveryCount) {
    temp_folder folder;
    std::mt19937 random(23);
    std::vector<std::string> records;
    for (int r = 0; r < 40; ++r) {
        const std::size_t length = r % 7 == 3 ? 2000 + random() % 1000 : 5 + random() % 120;
        std::string record = ">mix" + std::to_string(r) + "\n";
        for (std::size_t i = 0; i < length; ++i) record += "ACGTACGTN"[random() % 9];
        records.push_back(record + "\n");
    }
    std::string genome;
    for (const std::string& record : records) genome += record;
    for (int r = 0; r < 14000; ++r) genome += ">a" + std::to_string(r) + "\nAAAAAAAAAA\n";
    ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), genome));
    const std::vector<std::string> common = {"-q", "-k", "5"};
    std::vector<std::string> arguments = common;
    for (const char* extra : {"--per-record", "--tsv", "all", "-o", "per.txt", "genome.fa"})
        arguments.push_back(extra);
    const process_result run = run_slow_batch(arguments, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    arguments = common;
    for (const char* extra : {"--split-records", "-o", "split.txt", "genome.fa"})
        arguments.push_back(extra);
    ASSERT_EQ(run_slow_batch(arguments, folder.path).exit_status, 0);
    EXPECT_TRUE(file_text(folder.file("per.txt")) == file_text(folder.file("split.txt")));

    std::map<std::string, std::string> totals;
    std::map<std::string, std::string> recurrences;
    for (const auto& row : rows_of(file_text(folder.file("all.totals.tsv")), true))
        totals[row[0]] += row[1] + "\t" + row[2] + "\n";
    for (const auto& row : rows_of(file_text(folder.file("all.recurrences.tsv")), true))
        recurrences[row[0]] += row[1] + "\t" + row[2] + "\t" + row[3] + "\n";
    EXPECT_EQ(recurrences["a13999"], "AAAAA\t1\t5\n");
    for (std::size_t r = 0; r < records.size(); ++r) {
        const std::string name = "mix" + std::to_string(r);
        SCOPED_TRACE(name);
        ASSERT_TRUE(write_file_bytes(folder.file("one.fa"), records[r]));
        arguments = common;
        for (const char* extra : {"--tsv", "one", "one.fa"}) arguments.push_back(extra);
        ASSERT_EQ(run_slow_batch(arguments, folder.path).exit_status, 0);
        const std::size_t last = record_reach(records[r], 5, 3999);
        std::string reached;
        for (const auto& row : rows_of(file_text(folder.file("one.totals.tsv")), true)) {
            if (static_cast<std::size_t>(number(row[0])) <= last)
                reached += row[0] + "\t" + row[1] + "\n";
        }
        EXPECT_EQ(totals[name], reached);
        const std::string one = file_text(folder.file("one.recurrences.tsv"));
        EXPECT_EQ(recurrences[name], one.substr(one.find('\n') + 1));
    }
}

// A genome of reads that goes on for a terabyte (the file is sparse: zeros after 300 kB of
// reads): the cost the first block foretells is said on standard error before anything is
// counted, and the run is stopped once its outputs are open.
TEST(AlongGenome, PerRecordWarnsUpFrontWhenTheRunWillBeLarge) {
    temp_folder folder;
    std::mt19937 random(29);
    std::string reads;
    for (int r = 0; reads.size() < 300000; ++r) {
        reads += ">r" + std::to_string(r) + "\n";
        for (int i = 0; i < 150; ++i) reads += "ACGT"[random() % 4];
        reads += "\n";
    }
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), reads));
    ASSERT_EQ(::truncate(folder.file("g.fa").c_str(), off_t{1} << 40), 0);
    process_options options;
    options.arguments = {"-q", "--per-record", "--tsv", "t", "g.fa"};
    options.working_directory = folder.path;
    bool stopped = false;
    options.while_running = [&](int pid) {
        for (const std::string& name : folder_entries(folder.path)) {
            if (name[0] != '.' || stopped) continue;
            ::kill(pid, SIGTERM);
            stopped = true;
        }
    };
    const process_result run = run_process(KEYDIST_BATCH_BINARY, "", options);
    EXPECT_TRUE(stopped) << run.err;
    EXPECT_EQ(run.err.rfind("keydist-batch: warning: --per-record on about ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("minutes and write a totals table of about "), std::string::npos)
        << run.err;
    ::unlink(folder.file("g.fa").c_str());
}

TEST(AlongGenome, WindowOptionsAreChecked) {
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), ">a\nACGTACGTAC\n"));
    const std::vector<std::vector<std::string>> refused = {
        {"--windows", "10000", "--step", "3000", "--tsv", "o", "g.fa"},
        {"--windows", "1000", "--step", "2000", "--tsv", "o", "g.fa"},
        {"--step", "1000", "--tsv", "o", "g.fa"},
        {"--windows", "1000", "-o", "r.txt", "g.fa"},
        {"--windows", "0", "--tsv", "o", "g.fa"},
        {"--per-record", "--shuffles", "3", "--tsv", "o", "g.fa"},
        {"--per-record", "--pairs", "all", "--tsv", "o", "g.fa"},
        {"--windows", "1000", "--pairs", "all", "--tsv", "o", "g.fa"},
    };
    for (const auto& arguments : refused) {
        const process_result run = run_slow_batch(arguments, folder.path);
        EXPECT_EQ(run.exit_status, 2) << arguments[0] << " " << arguments[1];
        EXPECT_EQ(run.err.rfind("keydist-batch: ", 0), 0u) << run.err;
    }
}

}  // namespace
}  // namespace keydist
