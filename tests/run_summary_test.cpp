// The run summary's parts: the record catalogue against a line-by-line reference, the counts
// against the forward scan, the JSON text read back (escaping, invalid UTF-8), the shell-quoted
// command line read back by a shell, the input format, and the MultiQC documents.
#include "summary/run_summary.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "counting/genome_counting.h"
#include "report/multiqc_content.h"
#include "report/summary_json.h"
#include "sequence/genome_reader.h"
#include "sequence/record_catalog.h"
#include "support/gzip_bytes.h"
#include "support/gzip_variants.h"
#include "support/record_reference.h"
#include "support/reference.h"
#include "support/run_process.h"
#include "support/sink_capture.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

using json = nlohmann::json;

// FASTA text with awkward headers: names with blanks and tabs, empty names, names longer than
// the limit, CR LF line ends, '>' inside sequence lines, bases before the first header, long
// lines of plain bases, and a last line with or without its line feed.
std::string awkward_fasta(std::mt19937& random, int records) {
    std::string text;
    // One text in three opens with bases that belong to no header, so the parsers must cope with
    // sequence before the first record.
    if (random() % 3 == 0) text += "ACGTN\n";
    for (int r = 0; r < records; ++r) {
        text += '>';
        switch (random() % 6) {
            case 0:
                break;  // no name at all
            case 1:
                // Lengths run from exactly the limit to 39 past it, so both the longest name that
                // fits and names that must be cut come up.
                text += std::string(catalog_name_limit + random() % 40, 'x');
                break;
            case 2:
                text += "chr" + std::to_string(r) + "\tsome description";
                break;
            case 3:
                // The carriage return joins the line feed added below the switch, which gives this
                // header a CR LF end that must not show up in the name.
                text += "rec" + std::to_string(r) + "\r";
                break;
            default:
                text += "seq_" + std::to_string(r) + " len=" + std::to_string(random() % 1000);
        }
        text += '\n';
        // Zero lines is a wanted outcome: it leaves a record without sequence, directly followed
        // by the next header or by the end of the text.
        const int lines = static_cast<int>(random() % 5);
        for (int l = 0; l < lines; ++l) {
            if (random() % 4 == 0) {
                // A long line of plain bases (counted many at a time), with a rare other byte.
                const int length = static_cast<int>(random() % 9000);
                for (int i = 0; i < length; ++i)
                    text.push_back(random() % 500 == 0 ? 'N' : "ACGTacgt"[random() % 8]);
            } else {
                // The alphabet holds '>', so a short line can by chance begin with it and read as
                // another header. The number of records in the text can therefore differ from
                // `records`, and callers take their expectation from the reference parse, not from
                // the argument. A length of zero gives a blank line.
                const int length = static_cast<int>(random() % 70);
                for (int i = 0; i < length; ++i) text.push_back("ACGTNacgtn>.- "[random() % 14]);
            }
            text += random() % 4 == 0 ? "\r\n" : "\n";
        }
    }
    // When the last line ended in CR LF, taking off the line feed leaves a lone carriage return as
    // the final byte, one more ending to be handled.
    if (random() % 2 == 0 && !text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Feeds `text` to a catalogue in pieces of random size.
record_catalog catalogue_in_pieces(const std::string& text, std::mt19937& random,
                                   std::size_t limit) {
    record_catalog catalog;
    catalog.limit = limit;
    for (std::size_t at = 0; at < text.size();) {
        // Pieces of 1 to 50 bytes, clipped to what is left, cut names, CR LF pairs and sequence
        // lines at arbitrary places. The result can be right only if the catalogue carries its
        // state from one scan call to the next.
        const std::size_t piece = std::min<std::size_t>(1 + random() % 50, text.size() - at);
        record_catalog_scan(catalog, reinterpret_cast<const unsigned char*>(text.data()) + at,
                            piece, base_table.data());
        at += piece;
    }
    // The closing call takes the total number of bases. No reader keeps that count here, so the
    // catalogue's own running count is passed.
    record_catalog_finish(catalog, catalog.bases);
    return catalog;
}

// Checks a catalogue against the reference list, of which at most `limit` records are kept. A
// failed ASSERT returns from this helper alone, so the calling test goes on with its next case.
void expect_catalog_matches(const record_catalog& catalog,
                            const std::vector<reference_record>& expected, std::size_t limit,
                            const std::string& text) {
    // This has to be an ASSERT: the loop below indexes `expected` by the catalogue's size, and
    // stopping here keeps it in range. With a limit of 3 and 5 expected records, 3 must be kept
    // and the catalogue marked truncated; with exactly 3 expected, it must not be marked.
    ASSERT_EQ(catalog.records.size(), std::min(limit, expected.size())) << text;
    EXPECT_EQ(catalog.truncated, expected.size() > limit);
    for (std::size_t i = 0; i < catalog.records.size(); ++i) {
        EXPECT_EQ(catalog.records[i].name, expected[i].name) << "record " << i << " of\n" << text;
        EXPECT_EQ(catalog.records[i].length, expected[i].length) << "record " << i << " of\n"
                                                                 << text;
    }
}

TEST(RecordCatalog, NamesAndLengthsMatchTheReferenceForAnyPieces) {
    std::mt19937 random(41);
    for (int trial = 0; trial < 400; ++trial) {
        const std::string text = awkward_fasta(random, 1 + static_cast<int>(random() % 8));
        // One trial in four keeps just three records, and since texts are built with one to eight
        // headers, the limit is met from both sides.
        const std::size_t limit = trial % 4 == 0 ? 3 : default_record_list_limit;
        expect_catalog_matches(catalogue_in_pieces(text, random, limit),
                               reference_records(text, catalog_name_limit), limit, text);
    }
}

TEST(RecordCatalog, TheReaderNotesEveryRecordAcrossItsBlocks) {
    // More than one read of text, with records everywhere, through the real reader.
    std::mt19937 random(42);
    // The line feed added after each batch matters because a batch may have lost its own last one.
    // Without it the next batch's first '>' would sit inside a sequence line and no longer open a
    // record.
    std::string text;
    while (text.size() < 3 * genome_block_capacity) text += awkward_fasta(random, 50) + "\n";
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), text));
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa.gz"), gzip_compress(text)));
    for (const std::string name : {"g.fa", "g.fa.gz"}) {
        genome_reader reader;
        record_catalog catalog;
        // A limit far above the number of records generated, so that truncation cannot hide one
        // lost at a block boundary.
        catalog.limit = 1000000;
        // The catalogue is attached before the file is opened and the first block read, so no text
        // passes by unnoted.
        reader.catalog = &catalog;
        ASSERT_TRUE(genome_reader_open(reader, folder.file(name)));
        int status;
        // The loop body is empty because reading is enough to fill the catalogue. A positive
        // status means there is more to fetch, zero is the end, and the check after the loop
        // rejects anything else.
        while ((status = genome_reader_next(reader)) > 0) {
        }
        ASSERT_EQ(status, 0) << reader.error;
        // Here the total comes from the reader, which counts bases over the whole file, so the
        // last record's length also tests that the two agree.
        record_catalog_finish(catalog, reader.stats.bases);
        const std::vector<reference_record> expected = reference_records(text, catalog_name_limit);
        EXPECT_EQ(reader.stats.records, expected.size());
        // The file name stands in for the text in failure messages, since the text spans several
        // blocks.
        expect_catalog_matches(catalog, expected, catalog.limit, name);
    }
}

// Random genomes with runs of N, repeats and several records.
std::string counting_genome(std::mt19937& random, std::size_t bases) {
    std::string sequence;
    while (sequence.size() < bases) {
        // The size guard keeps the modulus positive, and the copy stays whole: it starts more than
        // 200 bases before the end and is at most 169 long. Such copies make key-strings recur at
        // distances that random bases alone would seldom give.
        if (random() % 8 == 0 && sequence.size() > 300) {
            sequence += sequence.substr(random() % (sequence.size() - 200), 20 + random() % 150);
        } else if (random() % 8 == 0) {
            sequence += std::string(1 + random() % 4, 'N');
        } else {
            for (int i = 0; i < 30; ++i) sequence.push_back("ACGT"[random() % 4]);
        }
    }
    // The last stretch added usually overshoots, so the sequence is cut to the exact length before
    // it is split into two records.
    sequence.resize(bases);
    return ">a\n" + sequence.substr(0, bases / 2) + "\n>b\n" + sequence.substr(bases / 2) + "\n";
}

TEST(RunSummary, CountsMatchTheForwardScan) {
    std::mt19937 random(43);
    for (int trial = 0; trial < 40; ++trial) {
        const std::string text = counting_genome(random, 200 + random() % 4000);
        const int key_length = 2 + static_cast<int>(random() % 4);
        // Reaches of 1 to 300 against genomes of 200 to 4199 bases leave recurrences on both sides
        // of the window, so the counts of those beyond it are exercised too.
        const std::int32_t max_distance = 1 + static_cast<std::int32_t>(random() % 300);
        temp_folder folder;
        ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), text));
        genome_reader reader;
        ASSERT_TRUE(genome_reader_open(reader, folder.file("g.fa")));
        recurrence_table table;
        recurrence_table_init(table, key_length, max_distance);
        std::string error;
        ASSERT_TRUE(count_genome(reader, table, counting_options{}, error)) << error;
        std::vector<std::uint64_t> totals;
        sum_distance_totals(table, totals);
        run_summary summary;
        // The summary is filled after counting, because count_genome is what drives the reader
        // through the file and completes its statistics.
        summarise_reading(reader.stats, nullptr, summary);
        summarise_counts(table, totals, summary);

        // The reference works from the text itself, not from the table, so a mistake in reading or
        // counting cannot cancel itself out.
        const reference_fates fates =
            reference_fates_of(reference_codes_of_fasta(text), key_length, max_distance);
        EXPECT_EQ(summary.positions, fates.positions);
        EXPECT_EQ(summary.recurrences, fates.recurrences);
        EXPECT_EQ(summary.beyond_window, fates.beyond_window);
        EXPECT_EQ(summary.never_recurring, fates.never_recurring);
        EXPECT_EQ(summary.records, 2u);
        // The most frequent distances, in order, ties by the smaller distance.
        ASSERT_LE(summary.top_distances.size(), summary_top_distance_count);
        for (std::size_t i = 0; i < summary.top_distances.size(); ++i) {
            const distance_count& entry = summary.top_distances[i];
            EXPECT_EQ(entry.count, totals[static_cast<std::size_t>(entry.distance)]);
            if (i > 0) {
                const distance_count& before = summary.top_distances[i - 1];
                // The order is strict: a count of 9 at distance 4, then 9 at 7, then 5 at 2
                // passes, while a distance listed twice fails because neither condition holds.
                EXPECT_TRUE(before.count > entry.count ||
                            (before.count == entry.count && before.distance < entry.distance));
            }
        }
        // Order alone would also accept a sorted list that missed the leaders, so the first entry
        // is held against the largest total over distances from 1 up.
        if (!summary.top_distances.empty()) {
            std::uint64_t largest = 0;
            for (std::size_t d = 1; d < totals.size(); ++d) largest = std::max(largest, totals[d]);
            EXPECT_EQ(summary.top_distances.front().count, largest);
        }
    }
}

TEST(SummaryJson, TextsOfEveryKindReadBackUnchanged) {
    // Two texts are given with explicit lengths. The one with a NUL inside needs it, as building
    // from a plain literal would stop after "nul".
    const std::vector<std::string> texts = {
        "plain.fa",
        "with \"quotes\" and \\backslashes\\",
        std::string("control\x01\x1f\b\f\n\r\t", 14),
        "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.fa",  // UTF-8: é and two CJK characters
        "emoji \xf0\x9f\xa7\xac",
        std::string("nul\0inside", 10),
        "</script><!--",
    };
    for (const std::string& text : texts) {
        run_summary summary;
        // The same text goes in as input name, argument and record name, so the escaping is tested
        // in each of these places.
        summary.input.name = text;
        summary.input.format = "plain";
        summary.arguments = {"keydist-batch", "--summary", text};
        summary.record_list = {{text, 0, 12}};
        const json document = json::parse(summary_json_text(summary));
        EXPECT_EQ(document["input"]["name"], text);
        EXPECT_EQ(document["arguments"][2], text);
        EXPECT_EQ(document["record_list"][0]["name"], text);
        EXPECT_EQ(document["record_list"][0]["length"], 12);
    }
}

TEST(SummaryJson, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    // In the first case each stray byte becomes one replacement character and the 't' between them
    // survives. In the second, the two bytes of a sequence cut short become a single replacement,
    // not two.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"latin1 \xe9t\xe9.fa", "latin1 \xef\xbf\xbdt\xef\xbf\xbd.fa"},
        {"cut \xe6\x97", "cut \xef\xbf\xbd"},
        {"\xff", "\xef\xbf\xbd"},
    };
    for (const auto& [given, shown] : cases) {
        run_summary summary;
        summary.input.name = given;
        const std::string text = summary_json_text(summary);
        // The parser itself rejects ill-formed UTF-8, so a raw byte left in the output would make
        // this throw before the comparison.
        EXPECT_EQ(json::parse(text)["input"]["name"], shown) << text;
    }
}

TEST(SummaryJson, FieldsAndTheirTypes) {
    run_summary summary;
    summary.program = "keydist-batch";
    // A size of -1 means the size is unknown and must come out as null, not as a number.
    summary.input = {"-", -1, "gzip"};
    summary.positions = 10;
    summary.recurrences = 6;
    summary.beyond_window = 3;
    summary.never_recurring = 1;
    // This sum is 0.30000000000000004 as a double. The expected 0.3, and 0.333333 for the third
    // below, show that times are written rounded.
    summary.wall_seconds = 0.1 + 0.2;
    summary.cpu_seconds = 1.0 / 3.0;
    // Each option carries a field for every kind, and its kind picks the one written. An empty
    // text is written as null, which is how an option not given appears.
    summary.options = {{"tsv", option_value_kind::text, "", 0, false},
                       {"html", option_value_kind::text, "x.html", 0, false},
                       {"key-length", option_value_kind::integer, "", 6, false},
                       {"quiet", option_value_kind::flag, "", 0, true}};
    json document = json::parse(summary_json_text(summary));
    EXPECT_TRUE(document["input"]["size_bytes"].is_null());
    EXPECT_TRUE(document["options"]["tsv"].is_null());
    EXPECT_EQ(document["options"]["html"], "x.html");
    EXPECT_EQ(document["options"]["key-length"], 6);
    EXPECT_EQ(document["options"]["quiet"], true);
    EXPECT_TRUE(document["periods"].is_null());
    EXPECT_TRUE(document["significant_cells"].is_null());
    EXPECT_EQ(document["wall_seconds"], 0.3);
    EXPECT_EQ(document["cpu_seconds"], 0.333333);
    EXPECT_EQ(document["format_version"], summary_format_version);

    summary.periods_called = true;
    summary.periods = {{10, "fundamental", 10, 1.5, 0, 40}};
    // Scored with no cells listed must give an empty array, whereas the null checked earlier means
    // that no scoring took place. Readers of the JSON rely on that difference.
    summary.cells_scored = true;
    document = json::parse(summary_json_text(summary));
    EXPECT_EQ(document["periods"][0]["period"], 10);
    EXPECT_EQ(document["periods"][0]["kind"], "fundamental");
    EXPECT_TRUE(document["significant_cells"].is_array());
    EXPECT_TRUE(document["significant_cells"].empty());
}

TEST(ShellCommandLine, AShellReadsBackTheSameWords) {
    const std::vector<std::string> words = {
        "keydist-batch", "plain",     "",     "two words",   "it's", "\"double\"", "$HOME", "a\\b",
        "tab\there",     "new\nline", "*.fa", "caf\xc3\xa9", "-",    "--tsv=out/x"};
    const std::string line = shell_command_line(words);
    // Searching backwards from position 0 is a prefix test. Plain words must stay unquoted, and
    // the empty word needs its quotes or it would vanish from the line.
    EXPECT_EQ(line.rfind("keydist-batch plain '' 'two words' ", 0), 0u) << line;
    std::string expected;
    for (const std::string& word : words) expected += word + "|";
    process_options shell;
    // With -c, the argument after the script becomes $0. The eval parses it as a shell would a
    // typed line, so an unquoted $HOME, *.fa or blank would change the words. The bar printed
    // after each word keeps empty words and word boundaries visible.
    shell.arguments = {"-c", "eval \"set -- $0\"; for w in \"$@\"; do printf '%s|' \"$w\"; done",
                       line};
    const process_result result = run_process("/bin/sh", "", shell);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, expected);
}

TEST(DescribeInput, FormatAndSizeComeFromTheContent) {
    temp_folder folder;
    const std::string text = ">x\nACGT\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {text, "plain"},
        {gzip_compress(text), "gzip"},
        {bgzf_compress(text), "bgzf"},
        {gzip_compress_with_header_fields(text), "gzip"},
        {"", "plain"},
    };
    for (const auto& [bytes, format] : cases) {
        ASSERT_TRUE(write_file_bytes(folder.file("g"), bytes));
        genome_reader reader;
        ASSERT_TRUE(genome_reader_open(reader, folder.file("g")));
        // compression::none is passed for every case, yet the expected formats differ, so the
        // answer has to come from the bytes behind the descriptor. The reader already has that
        // descriptor open, hence the reading check that follows.
        const input_facts facts = describe_input(reader.fd, "g", compression::none);
        EXPECT_EQ(facts.format, format);
        EXPECT_EQ(facts.size_bytes, static_cast<std::int64_t>(bytes.size()));
        // Nothing was consumed: the reader still reads the whole genome.
        int status;
        while ((status = genome_reader_next(reader)) > 0) {
        }
        EXPECT_EQ(reader.stats.bases, bytes.empty() ? 0u : 4u);
    }
}

run_summary sample_summary() {
    run_summary summary;
    summary.bases = 1000;
    summary.n_bases = 10;
    summary.records = 2;
    // The three fates below add up to these positions: 300 + 60 + 40 = 400. The percentages
    // expected in the tests are taken from these numbers, so change them together.
    summary.positions = 400;
    summary.recurrences = 300;
    summary.beyond_window = 60;
    summary.never_recurring = 40;
    return summary;
}

TEST(MultiqcContent, SpectrumIsOneLineOfTheSampleUnderTheKeydistSection) {
    const run_summary summary = sample_summary();
    // Indexed by distance, with slot 0 unused. The 100 and 200 set below add up to the sample's
    // 300 recurrences.
    std::vector<std::uint64_t> totals(6, 0);
    totals[1] = 100;
    totals[3] = 200;
    const json spectrum = json::parse(captured_output("spectrum", [&](report_sink& sink) {
        write_multiqc_spectrum(sink, "strain_7", summary, totals);
    }));
    EXPECT_EQ(spectrum["id"], "keydist_spectrum");
    EXPECT_EQ(spectrum["parent_id"], "keydist");
    EXPECT_EQ(spectrum["plot_type"], "linegraph");
    ASSERT_EQ(spectrum["data"].size(), 1u);
    const json& points = spectrum["data"]["strain_7"];
    ASSERT_EQ(points.size(), 5u);  // distances 1 to 5; 0 never counts
    EXPECT_EQ(points["1"], 25.0);  // percent of the 400 positions
    EXPECT_EQ(points["2"], 0.0);
    EXPECT_EQ(points["3"], 50.0);

    // With expected counts given, the points become observed over expected: 100 / 50 and 200 / 100
    // both give 2, and 0 / 1 gives 0. An expectation of zero has no ratio, so its point is left
    // out.
    const std::vector<double> expected = {0, 50, 0, 100, 1, 1};
    const json ratio = json::parse(captured_output("ratio", [&](report_sink& sink) {
        write_multiqc_spectrum(sink, "s", summary, totals, &expected);
    }));
    const json& ratios = ratio["data"]["s"];
    EXPECT_EQ(ratios.size(), 4u);  // distance 2 expects nothing
    EXPECT_EQ(ratios["1"], 2.0);
    EXPECT_EQ(ratios["3"], 2.0);
    EXPECT_EQ(ratios["4"], 0.0);
}

TEST(MultiqcContent, GeneralStatisticsAndPeriods) {
    run_summary summary = sample_summary();
    // The lambda captures the summary by reference, so calling it again after the periods are set
    // gives the new state.
    const auto stats_of = [&] {
        return json::parse(captured_output(
            "stats", [&](report_sink& sink) { write_multiqc_general_stats(sink, "g1", summary); }));
    };
    json stats = stats_of();
    EXPECT_EQ(stats["plot_type"], "generalstats");
    EXPECT_EQ(stats["pconfig"], stats["headers"]);
    const json& row = stats["data"]["g1"];
    EXPECT_EQ(row["keydist_bases"], 1000);
    EXPECT_EQ(row["keydist_n_percent"], 1.0);
    EXPECT_EQ(row["keydist_records"], 2);
    EXPECT_EQ(row["keydist_recurrences"], 300);
    // Recurrences beyond the window and positions that never recur are both in this share: (60 +
    // 40) / 400 is 25 percent.
    EXPECT_EQ(row["keydist_overflow_percent"], 25.0);
    EXPECT_FALSE(row.contains("keydist_top_period"));
    // With no periods called, nothing at all is written, not even an empty document, so this
    // output is compared as text and not parsed.
    EXPECT_EQ(captured_output(
                  "none", [&](report_sink& sink) { write_multiqc_periods(sink, "g1", summary); }),
              "");

    summary.periods_called = true;
    summary.periods = {{147, "fundamental", 147, 2.5, 0, 10}, {10, "fundamental", 10, 1.25, 0, 5}};
    // `row` refers into the value replaced here, so the lines below look the row up afresh.
    stats = stats_of();
    EXPECT_EQ(stats["data"]["g1"]["keydist_top_period"], 147);
    const json periods = json::parse(captured_output(
        "periods", [&](report_sink& sink) { write_multiqc_periods(sink, "g1", summary); }));
    EXPECT_EQ(periods["plot_type"], "table");
    EXPECT_EQ(periods["parent_id"], "keydist");
    ASSERT_EQ(periods["data"].size(), 1u);  // one row: the genome, never a period
    EXPECT_EQ(periods["data"]["g1"]["period_1"], 147);
    EXPECT_EQ(periods["data"]["g1"]["strength_2"], 1.25);
    EXPECT_FALSE(periods["data"]["g1"].contains("period_3"));
    // The headers cover a period and a strength for each possible column, even though this genome
    // fills just two pairs.
    EXPECT_EQ(periods["headers"].size(), 2 * multiqc_period_columns);

    // Multiples of another period are marked with it.
    summary.periods = {{12, "fundamental", 12, 1.5, 0, 10},
                       {96, "harmonic", 12, 3.0, 0, 10},
                       {2052, "higher_order", 171, 2.0, 0, 10}};
    const json marked = json::parse(captured_output(
        "marked", [&](report_sink& sink) { write_multiqc_periods(sink, "g1", summary); }));
    EXPECT_EQ(marked["data"]["g1"]["period_1"], 12);
    // A fundamental stays a number, as 12 does above, while a multiple becomes text naming its
    // base period: 96 is 8 times 12, and 2052 is 12 times 171. The strength remains a number
    // either way.
    EXPECT_EQ(marked["data"]["g1"]["period_2"], "96 (harmonic of 12)");
    EXPECT_EQ(marked["data"]["g1"]["period_3"], "2052 (higher-order of 171)");
    EXPECT_EQ(marked["data"]["g1"]["strength_2"], 3.0);
}

TEST(RunSummary, PeriodsAreListedFundamentalsFirstStrongestFirst) {
    // As the genome of E. coli gave them, strongest first: a harmonic led the list.
    std::vector<summary_period> periods = {
        {93, "harmonic", 31, 4.0, 0, 1},    {12, "fundamental", 12, 3.0, 0, 1},
        {33, "fundamental", 33, 2.0, 0, 1}, {45, "higher_order", 15, 2.5, 0, 1},
        {96, "harmonic", 12, 1.5, 0, 1},    {31, "fundamental", 31, 3.0, 0, 1},
        {15, "fundamental", 15, 1.0, 0, 1}, {62, "harmonic", 31, 4.0, 0, 1},
    };
    order_summary_periods(periods);
    std::vector<std::int32_t> order;
    for (const summary_period& period : periods) order.push_back(period.period);
    // The fundamentals 12 and 31 tie at 3.0 and the smaller period goes first. The multiples
    // follow even when stronger, and strength alone does not order them: 45 at 2.5 stands before
    // 62 at 4.0.
    EXPECT_EQ(order, (std::vector<std::int32_t>{12, 31, 33, 15, 45, 62, 93, 96}));
}

}  // namespace
}  // namespace keydist
