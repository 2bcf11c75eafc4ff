// The report writer: the example genome line by line, the shape of the report for every key
// length, byte-for-byte agreement with the plain printf writer in support/reference.cpp, wide
// counts, and write failures.
#include "report/report_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "report/report_sink.h"
#include "support/reference.h"
#include "support/sequence_store.h"
#include "support/sink_capture.h"
#include "support/table_counts.h"

namespace keydist {
namespace {

// The bytes write_report produces for `table`, with the genome named `genome_name`.
std::string report_of(const std::string& genome_name, const recurrence_table& table) {
    // The totals and the rankings are both worked out from the table before the sink is opened,
    // since write_report takes them ready made. They describe the table as it is at this call, so
    // a test that changes a cell must call report_of again.
    std::vector<std::uint64_t> totals;
    sum_distance_totals(table, totals);
    report_rankings rankings;
    rank_report_tables(table, rankings);
    return captured_output("report", [&](report_sink& sink) {
        write_report(sink, genome_name, table, totals, rankings);
    });
}

// Runs the counting code under test on the genome text: counter_start prepares the counter for the
// initialised table, then all codes of the sequence are counted in one call.
recurrence_table counted(const std::string& genome_text, int k) {
    const sequence_store store = sequence_from_text(genome_text);
    recurrence_table table;
    recurrence_table_init(table, k);
    recurrence_counter counter;
    counter_start(counter, table);
    count_recurrences(counter, table, store.codes.data(), store.codes.size());
    return table;
}

// Gets the expected bytes from the genome text through the reference functions alone, so a
// difference can come from counting, ranking or formatting. The totals are summed after the scan
// has filled the counts.
std::string reference_report_of(const std::string& genome_text, int k, const std::string& name) {
    reference_counts counts = reference_counts_for(k);
    reference_scan(reference_codes_of_fasta(genome_text), counts);
    reference_sum_totals(counts);
    return reference_report(name, counts);
}

// Line i (from 1) is lines[i - 1]; the text after the last line feed is not a line.
std::vector<std::string> lines_of(const std::string& report) {
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    // An empty line is kept as an empty string, so the number of lines equals the number of line
    // feeds and the fixed line numbers in the tests hold.
    while ((end = report.find('\n', start)) != std::string::npos) {
        lines.push_back(report.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The cells of a row of the second table in which no key-string recurs: equal counts stand in key
// order, so the first twelve keys of K=3 appear. The count may be at most 12, the length of the
// list.
std::string cells_of_zero_key_strings(int count) {
    const char* const first[] = {"AAA", "AAC", "AAG", "AAT", "ACA", "ACC",
                                 "ACG", "ACT", "AGA", "AGC", "AGG", "AGT"};
    std::string cells;
    for (int i = 0; i < count; ++i) cells += std::string("       0(") + first[i] + ")";
    return cells;
}

// Describes where two reports first differ.
::testing::AssertionResult same_report(const std::string& got, const std::string& expected) {
    if (got == expected) return ::testing::AssertionSuccess();
    const std::vector<std::string> a = lines_of(got), b = lines_of(expected);
    // Stops at the shorter report. If the common lines all agree, the difference is in extra lines
    // or in text after the last line feed, and the sizes below tell of it.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) {
            return ::testing::AssertionFailure()
                   << "line " << i + 1 << " is\n[" << a[i] << "]\nexpected\n[" << b[i] << "]";
        }
    }
    return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << expected.size()
                                         << ", lines " << a.size() << " and " << b.size();
}

TEST(ReportWriter, ExampleGenomeLineByLine) {
    // ACG starts at 0, 4, 8 and 12 and CGT at 1, 5, 9 and 13, three recurrences each; GTA and TAC
    // start three times, two recurrences each. A recurrence is measured from the nearest earlier
    // occurrence, so distance 8 stays at zero. The last AC, cut off by NN, is too short for a
    // key-string.
    const std::string genome = "ACGTACGTACGTACGTNNAC";
    const std::string report = report_of("example.fa", counted(genome, 3));
    const std::vector<std::string> lines = lines_of(report);
    ASSERT_EQ(lines.size(), 4500u);

    // The first table has 400 rows of 10 cells, and column t of row r holds distance 400 * t + r.
    // Row 0 therefore shows 0, 400, up to 3600.
    std::string zero_row_table_1;
    for (int t = 0; t < 10; ++t) {
        char cell[32];
        std::snprintf(cell, sizeof cell, "       0(%4d)", 400 * t);
        zero_row_table_1 += cell;
    }
    // Distance 4 falls in row 4, column 0, and its total over all key-strings is 3 + 3 + 2 + 2 =
    // 10.
    std::string row_4_table_1 = "      10(   4)";
    for (int t = 1; t < 10; ++t) {
        char cell[32];
        std::snprintf(cell, sizeof cell, "       0(%4d)", 400 * t + 4);
        row_4_table_1 += cell;
    }
    const std::string separator_1 =
        "======================-------------------------------------------------------";
    const std::string separator_2 =
        "=========----========================----------------------------------------";
    const std::string separator_3 =
        "===========----======================----------------------------------------";
    const std::string equals_75(75, '=');
    const struct {
        std::size_t line;
        std::string text;
    } expected[] = {
        {1, ""},
        {2, "Frequencies of Distances of Key-strings with 3 Bases in Genome File example.fa"},
        {3, std::string(84, '=')},
        {4, ""},
        {5, "Table of Results:"},
        {6, std::string(17, '-')},
        {7, ""},
        {8, "Frequencies(Distances) ..."},
        {9, separator_1},
        {10, zero_row_table_1},
        {14, row_4_table_1},
        {410, separator_1},
        {411, ""},
        {412, ""},
        {413, ""},
        {414, "3-bases Key-strings with Maximal Frequencies for Series of Distances"},
        {415, "(in Genome File -example.fa-)"},
        {416, equals_75},
        {417, ""},
        {418, "Table of Results:"},
        {419, std::string(17, '-')},
        {420, ""},
        {421, "Distances    Frequencies(Key-strings) ..."},
        {422, separator_2},
        {423, "   0" + cells_of_zero_key_strings(12)},
        {427,
         "   4       3(ACG)       3(CGT)       2(GTA)       2(TAC)       0(AAA)       0(AAC)"
         "       0(AAG)       0(AAT)       0(ACA)       0(ACC)       0(ACT)       0(AGA)"},
        {4422, "3999" + cells_of_zero_key_strings(12)},
        {4423, separator_2},
        {4424, ""},
        {4425, ""},
        {4426, ""},
        {4427, "Distances with Maximal Frequencies for Series of Key-strings with 3 Bases"},
        {4428, "(in Genome File -example.fa-)"},
        {4429, equals_75},
        {4430, ""},
        {4431, "Table of Results:"},
        {4432, std::string(17, '-')},
        {4433, ""},
        {4434, "Key-strings    Frequencies(Distances) ..."},
        {4435, separator_3},
        {4436,
         "AAA       0(   0)       0(   1)       0(   2)       0(   3)       0(   4)       0(   5)"
         "       0(   6)       0(   7)       0(   8)       0(   9)       0(  10)       0(  11)"},
        {4442,
         "ACG       3(   4)       0(   0)       0(   1)       0(   2)       0(   3)       0(   5)"
         "       0(   6)       0(   7)       0(   8)       0(   9)       0(  10)       0(  11)"},
        {4499,
         "TTT       0(   0)       0(   1)       0(   2)       0(   3)       0(   4)       0(   5)"
         "       0(   6)       0(   7)       0(   8)       0(   9)       0(  10)       0(  11)"},
        {4500, separator_3},
    };
    for (const auto& e : expected) EXPECT_EQ(lines[e.line - 1], e.text) << "line " << e.line;
    // The list above picks out some lines; this covers the rest, byte for byte.
    EXPECT_TRUE(same_report(report, reference_report_of(genome, 3, "example.fa")));
}

TEST(ReportWriter, ShapeAndBytesForEveryKeyLength) {
    const std::string name = "genome.fa";
    std::mt19937_64 rng(11);
    for (int k = 3; k <= 6; ++k) {
        SCOPED_TRACE("K " + std::to_string(k));
        // A small genome of short repeats, so that many cells are filled.
        std::string genome;
        while (genome.size() < 3000) {
            // The start is at most 4 and the length at most 6, so the unit stays within the ten
            // letters.
            const std::string unit = std::string("ACGTTGCAAC").substr(rng() % 5, 2 + rng() % 5);
            for (std::uint64_t copies = rng() % 6; copies-- > 0;) genome += unit;
            // One letter is added even when the unit is copied zero times, so the loop always
            // ends.
            genome += "ACGT"[rng() % 4];
        }
        const std::string report = report_of(name, counted(genome, k));
        const std::size_t q = static_cast<std::size_t>(key_count_for(k));
        const std::size_t size_k = static_cast<std::size_t>(k);

        // The name appears three times. A row of the second table takes 4 + 12 * (10 + K) bytes
        // and a line feed, one of the third K + 12 * 14 and a line feed; the constant holds the
        // first table and the fixed text. The sum is exact because no count from about 3000 bases
        // outgrows its eight-character field.
        EXPECT_EQ(report.size(),
                  57589 + 3 * name.size() + 4000 * (125 + 12 * size_k) + q * (169 + size_k));
        ASSERT_FALSE(report.empty());
        EXPECT_EQ(report.front(), '\n');
        EXPECT_EQ(report.back(), '\n');
        EXPECT_EQ(report.find('\r'), std::string::npos);
        const std::vector<std::string> lines = lines_of(report);
        // For K=3 there are 64 keys, which gives the 4500 lines of the example.
        ASSERT_EQ(lines.size(), 4436 + q);
        for (std::size_t i = 10; i <= 409; ++i)
            EXPECT_EQ(lines[i - 1].size(), 140u) << "line " << i;
        for (std::size_t i = 423; i <= 4422; ++i) {
            EXPECT_EQ(lines[i - 1].size(), 4 + 12 * (10 + size_k)) << "line " << i;
        }
        for (std::size_t i = 4436; i < 4436 + q; ++i) {
            EXPECT_EQ(lines[i - 1].size(), size_k + 168) << "line " << i;
        }
        // The six separators, one above and one below each table; the last is also the last line
        // of the report.
        for (std::size_t i : {std::size_t{9}, std::size_t{410}, std::size_t{422}, std::size_t{4423},
                              std::size_t{4435}, 4436 + q}) {
            EXPECT_EQ(lines[i - 1].size(), 77u) << "line " << i;
        }
        EXPECT_TRUE(same_report(report, reference_report_of(genome, k, name)));
    }
}

TEST(ReportWriter, MatchesPlainWriterOnGeneratedGenomes) {
    // One generator serves all cases in turn, so adding a case or changing a length alters the
    // genomes of the cases after it.
    std::mt19937_64 rng(12);
    // The edges include a genome with no bases and one of 5 bases at K=6, where no key-string
    // fits. Repeating a letter in an alphabet makes it likelier: in the last case A has 19 chances
    // in 20, so AAA recurs at distance 1 about 160000 * 0.95^4 times, some 130,000.
    const struct {
        const char* name;
        int k;
        std::size_t length;
        const char* alphabet;
    } cases[] = {
        {"empty.fa", 3, 0, "ACGT"},
        {"short.fa", 6, 5, "ACGT"},
        {"uniform.fa", 3, 20000, "ACGT"},
        {"two-letters.fa", 4, 6000, "AT"},
        {"with-n.fa", 5, 8000, "ACGTNACGTACGTACGTACGTACGTACGTACGT"},
        {"lower-case.fa", 4, 5000, "acgtn"},
        {"a name with blanks and 31 chars", 5, 9000, "ACGGGGGGCCCCT"},
        {"x", 3, 4000, "CG"},
        // Counts past 16 bits at the shortest distances.
        {"mostly-a.fa", 3, 160000, "AAAAAAAAAAAAAAAAAAAC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string alphabet = c.alphabet;
        std::string genome;
        for (std::size_t i = 0; i < c.length; ++i) genome += alphabet[rng() % alphabet.size()];
        const recurrence_table table = counted(genome, c.k);
        const std::string report = report_of(c.name, table);
        EXPECT_TRUE(same_report(report, reference_report_of(genome, c.k, c.name)));
    }
}

TEST(ReportWriter, WideCountsWidenTheirCells) {
    // A prepared table: ACC (5) recurs 123,456,789 times at distance 7, TTT 99,999,999 times at
    // distance 3999 (the widest count that fits its field).
    const std::string genome_name = "big.fa";
    recurrence_table table;
    recurrence_table_init(table, 3);
    reference_counts counts = reference_counts_for(3);
    // A cell's index is key * 4000 + distance. The same count goes into the table and the
    // reference, which must stay equal for the comparison below.
    set_count(table, 5 * 4000 + 7, 123456789);
    counts.at(5, 7) = 123456789;
    set_count(table, 63 * 4000 + 3999, 99999999);
    counts.at(63, 3999) = 99999999;
    reference_sum_totals(counts);

    const std::string report = report_of(genome_name, table);
    EXPECT_TRUE(same_report(report, reference_report("big.fa", counts)));
    const std::vector<std::string> lines = lines_of(report);
    ASSERT_EQ(lines.size(), 4500u);
    EXPECT_EQ(lines[17 - 1].substr(0, 29), "123456789(   7)       0( 407)");
    EXPECT_EQ(lines[17 - 1].size(), 141u);
    // Distance 3999 is row 399, column 9, so its cell starts at 9 * 14 = 126. Eight digits fill
    // the field exactly and the row keeps its length.
    EXPECT_EQ(lines[409 - 1].substr(126), "99999999(3999)");
    EXPECT_EQ(lines[409 - 1].size(), 140u);
    // The padding of the field is all that parts the distance from the count, so a count of eight
    // or more digits stands directly against it.
    EXPECT_EQ(lines[430 - 1].substr(0, 31), "   7123456789(ACC)       0(AAA)");
    EXPECT_EQ(lines[430 - 1].size(), 161u);
    EXPECT_EQ(lines[4441 - 1].substr(0, 32), "ACC123456789(   7)       0(   0)");
    EXPECT_EQ(lines[4441 - 1].size(), 172u);
    EXPECT_EQ(lines[4499 - 1].substr(0, 17), "TTT99999999(3999)");

    // Beyond 32 bits: written whole, never cut or wrapped.
    set_count(table, 5 * 4000 + 7, 5000000000);
    // The reference counts still hold the old value, so this report is checked against literal
    // text. The new count replaces the earlier one, and the total for distance 7 follows because
    // report_of sums again.
    const std::vector<std::string> wide = lines_of(report_of(genome_name, table));
    EXPECT_EQ(wide[17 - 1].substr(0, 30), "5000000000(   7)       0( 407)");
    EXPECT_EQ(wide[430 - 1].substr(0, 32), "   75000000000(ACC)       0(AAA)");
    EXPECT_EQ(wide[4441 - 1].substr(0, 33), "ACC5000000000(   7)       0(   0)");
}

// On Linux /dev/full opens normally but refuses writes with a no-space error. write_report's call
// gives no result to test here; the failure is read from the sink, whose close returns false and
// whose error names the path given at attach.
TEST(ReportWriter, FailedWritesAreReportedAtClose) {
    const int fd = ::open("/dev/full", O_WRONLY);
    // Systems without this device skip the test instead of failing it.
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    report_sink sink;
    report_sink_attach(sink, fd, "/dev/full", true);
    const recurrence_table table = counted("ACGTACGTACGT", 4);
    std::vector<std::uint64_t> totals;
    sum_distance_totals(table, totals);
    report_rankings rankings;
    rank_report_tables(table, rankings);
    write_report(sink, "small.fa", table, totals, rankings);
    EXPECT_FALSE(report_sink_close(sink));
    EXPECT_NE(sink.error.find("/dev/full"), std::string::npos) << sink.error;
}

}  // namespace
}  // namespace keydist
