// keydist-batch's run summary and MultiQC files end to end: the built program run on generated
// genomes, its JSON read back and held against the literal references, the TSV tables of the
// same run and the closing line on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "sequence/base_codes.h"
#include "support/batch_program.h"
#include "support/gzip_bytes.h"
#include "support/gzip_variants.h"
#include "support/record_reference.h"
#include "support/reference.h"
#include "support/run_process.h"
#include "support/sanitizer.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

using json = nlohmann::json;

// The names the tables give records (every record here has a named header): a name an earlier
// record has gets the first free suffix _2, _3, ...
std::vector<std::string> names_in_tables(const std::vector<reference_record>& records) {
    // The set holds the names handed out so far, generated ones included, so a suffixed name can't
    // clash with a later header. For the names a, a, a_2, a the result is a, a_2, a_2_2, a_3: the
    // third record's own name was taken by the second, so it gets a suffix of its own.
    std::set<std::string> taken;
    std::map<std::string, int> next_suffix;
    std::vector<std::string> names;
    for (const reference_record& record : records) {
        std::string name = record.name;
        if (!taken.insert(name).second) {
            // emplace leaves an existing entry alone, so the counter starts at 2 on the first
            // clash and later continues where it stopped. It has to stay a reference, because the
            // increment below must reach the map. The key is the record's own name, not the
            // suffixed one.
            int& suffix = next_suffix.emplace(record.name, 2).first->second;
            do {
                name = record.name + "_" + std::to_string(suffix++);
            } while (!taken.insert(name).second);
        }
        names.push_back(name);
    }
    return names;
}

// Records of random length with runs of N, repeats and headers of several shapes.
std::string generated_genome(std::mt19937& random, int records) {
    std::string text;
    for (int r = 0; r < records; ++r) {
        // Even records get distinct names, while odd ones share one header with quotes and a tab
        // in it. From four records on, a genome therefore has repeated names, which exercises the
        // suffixes of names_in_tables and the escaping in the JSON.
        text += r % 2 == 0 ? ">contig_" + std::to_string(r) + " some description\n"
                           : ">\"odd\"\tname\n";
        std::string sequence;
        // The target is 100 to 3099 bases. Pieces are appended whole, so a record may end somewhat
        // longer than its target.
        const std::size_t length = 100 + random() % 3000;
        while (sequence.size() < length) {
            // Past 200 bases the modulus below is at least 51, and the copy starts at least 151
            // bases before the end. The longest copy is 119 bases, so it is never cut short. Up to
            // 200 bases this branch is skipped, since size() - 150 could be zero or wrap around.
            if (random() % 9 == 0 && sequence.size() > 200) {
                sequence +=
                    sequence.substr(random() % (sequence.size() - 150), 20 + random() % 100);
            } else if (random() % 12 == 0) {
                // Runs of 1 to 30 N give the N count something to find and interrupt the
                // key-strings.
                sequence += std::string(1 + random() % 30, 'N');
            } else {
                // Both cases of letters are drawn, so the program and the reference have to agree
                // on lower-case bases too.
                for (int i = 0; i < 25; ++i) sequence.push_back("ACGTacgt"[random() % 8]);
            }
        }
        // Every line ends in a newline, the last of a record included, so the next header follows
        // "\n" directly. The split in fates_of relies on that.
        for (std::size_t at = 0; at < sequence.size(); at += 70) {
            text += sequence.substr(at, 70) + "\n";
        }
    }
    return text;
}

// Computes the expected fates of all positions with the literal reference scan. With split set,
// each record is scanned by itself and the fates are added up, so a key-string can't recur across
// a record boundary. Without it, the whole text goes through one scan.
reference_fates fates_of(const std::string& fasta, int key_length, std::int64_t max_distance,
                         bool split) {
    std::vector<std::string> parts;
    if (!split) {
        parts.push_back(fasta);
    } else {
        // Cuts before each header: the search finds "\n>" and the + 1 leaves the newline with the
        // earlier part. In ">a\nAC\n>b\nGT\n" the match is at 5, so the first part is the 6
        // characters up to there and the second begins at the '>' at 6. When no further header is
        // found, the rest of the text is the last part, and begin reaches the size and ends the
        // loop.
        for (std::size_t begin = 0; begin < fasta.size();) {
            std::size_t next = fasta.find("\n>", begin);
            next = next == std::string::npos ? fasta.size() : next + 1;
            parts.push_back(fasta.substr(begin, next - begin));
            begin = next;
        }
    }
    reference_fates sum;
    for (const std::string& part : parts) {
        const reference_fates fates =
            reference_fates_of(reference_codes_of_fasta(part), key_length, max_distance);
        sum.positions += fates.positions;
        sum.recurrences += fates.recurrences;
        sum.beyond_window += fates.beyond_window;
        sum.never_recurring += fates.never_recurring;
    }
    return sum;
}

// The figures of the closing line: bases, N, records, K, wall, CPU, peak memory (MB).
struct closing_line {
    // The fields start at zero, and a line that matches only in part fills just the leading ones.
    // They are meaningful only after parse_closing_line has returned true.
    unsigned long long bases = 0, n = 0, records = 0;
    int key_length = 0;
    double wall = 0, cpu = 0, peak_mb = 0;
};

// Reads the closing line out of everything the program wrote to standard error. Returns false when
// there is no such line or when one of the seven figures can't be read.
bool parse_closing_line(const std::string& err, closing_line& line) {
    // The search runs from the end, because earlier messages may carry the same prefix and the
    // closing line is the last of them.
    std::size_t at = err.rfind("keydist-batch: ");
    if (at == std::string::npos) return false;
    std::string text = err.substr(at);
    at = text.find(" record, ");  // one record; any other number is "records"
    // Brings the singular to the plural form, so one sscanf pattern serves both; 9 is the length
    // of " record, " with its two spaces. Without this a genome of one record would stop the scan
    // after the third figure.
    if (at != std::string::npos) text.replace(at, 9, " records, ");
    // sscanf returns the number of figures it stored, so 7 means that each field of the line was
    // filled.
    return std::sscanf(text.c_str(),
                       "keydist-batch: %llu bases read, %llu N, %llu records, K = %d; wall %lf s, "
                       "CPU %lf s, peak memory %lf MB",
                       &line.bases, &line.n, &line.records, &line.key_length, &line.wall, &line.cpu,
                       &line.peak_mb) == 7;
}

// The closing line carries rounded figures and the JSON finer ones, so the tests compare both as
// text at the printed precision: 1.23456 from the JSON and 1.23 from the line both become "1.23".
std::string two_decimals(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string four_decimals(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

std::string one_decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Adds up the second column of a table, the count in the totals table. Each row, the last one
// included, must end in a newline, because the position of the next row is taken from it. An empty
// text gives 0.
std::uint64_t sum_of_tsv_counts(const std::string& tsv) {
    std::uint64_t sum = 0;
    std::size_t at = tsv.find('\n') + 1;  // past the header
    while (at < tsv.size()) {
        const std::size_t tab = tsv.find('\t', at);
        const std::size_t end = tsv.find('\n', at);
        // The piece runs from the first tab to the end of the line. stoull stops at the next tab,
        // so any further columns are ignored.
        sum += std::stoull(tsv.substr(tab + 1, end - tab - 1));
        at = end + 1;
    }
    return sum;
}

// The order matters: the test below uses the value as an index into its list of expected format
// names, so a new form needs an entry at the same place there.
enum class input_form { plain, gzip, bgzf, pipe, gzip_pipe };

// For each case a genome is generated, stored or piped in the form asked for, and run once. The
// JSON of that run is then compared with three independent sources: the closing line, the literal
// reference scan of the uncompressed text, and the TSV totals.
TEST(BatchSummary, AgreesWithTheReferenceTheTablesAndTheClosingLine) {
    struct run_case {
        int key_length;
        std::int32_t max_distance;
        bool split;
        input_form form;
    };
    const std::vector<run_case> cases = {
        {4, 3999, false, input_form::plain},    {3, 50, true, input_form::plain},
        {6, 200, false, input_form::gzip},      {2, 7, true, input_form::bgzf},
        {5, 1000, false, input_form::pipe},     {8, 30, true, input_form::pipe},
        {4, 100, false, input_form::gzip_pipe},
    };
    // One generator with a fixed seed serves all cases, so each gets a different genome. Adding,
    // removing or reordering cases changes the genomes of those after it.
    std::mt19937 random(71);
    for (const run_case& c : cases) {
        SCOPED_TRACE("K = " + std::to_string(c.key_length) +
                     ", D = " + std::to_string(c.max_distance) + ", form " +
                     std::to_string(static_cast<int>(c.form)));
        temp_folder folder;
        const std::string fasta = generated_genome(random, 1 + static_cast<int>(random() % 5));
        std::string stored = fasta;
        if (c.form == input_form::gzip) stored = gzip_compress(fasta);
        if (c.form == input_form::bgzf) stored = bgzf_compress(fasta);
        // BGZF bytes are piped here, not plain gzip, so that the case also shows which format name
        // such a stream is given.
        if (c.form == input_form::gzip_pipe) stored = bgzf_compress(fasta);
        const bool pipe = c.form == input_form::pipe || c.form == input_form::gzip_pipe;
        // The space in the file name is deliberate: the command recorded in the summary has to
        // quote it, which the last check of the loop looks for.
        const std::string genome = pipe ? "-" : "genome file.fa";
        if (!pipe) {
            ASSERT_TRUE(write_file_bytes(folder.file(genome), stored));
        }
        std::vector<std::string> arguments = {"-k",
                                              std::to_string(c.key_length),
                                              "--max-distance",
                                              std::to_string(c.max_distance),
                                              "--summary",
                                              "run.json",
                                              "--tsv",
                                              "t"};
        if (c.split) arguments.push_back("--split-records");
        arguments.push_back(genome);
        // Standard input gets the genome only in the pipe forms, where "-" is the GENOME argument.
        // The folder is the working directory, so the relative output names end up there.
        const process_result run = run_batch(arguments, folder.path, pipe ? stored : "");
        // This has to be an ASSERT, since the reads below need the files of a successful run.
        ASSERT_EQ(run.exit_status, 0) << run.err;

        const std::string text = file_text(folder.file("run.json"));
        // The copy beside the tables is the same document, times included.
        EXPECT_EQ(file_text(folder.file("t.summary.json")), text);
        const json summary = json::parse(text);

        closing_line line;
        ASSERT_TRUE(parse_closing_line(run.err, line)) << run.err;
        EXPECT_EQ(summary["bases"], line.bases);
        EXPECT_EQ(summary["n_bases"], line.n);
        EXPECT_EQ(summary["records"], line.records);
        EXPECT_EQ(summary["key_length"], line.key_length);
        EXPECT_EQ(two_decimals(summary["wall_seconds"]), two_decimals(line.wall));
        EXPECT_EQ(two_decimals(summary["cpu_seconds"]), two_decimals(line.cpu));
        // The line's MB are 1e6 bytes, not 2^20. A peak of 123456789 bytes is 123.456789 MB and
        // compares as "123.5".
        EXPECT_EQ(one_decimal(summary["peak_memory_bytes"].get<double>() / 1e6),
                  one_decimal(line.peak_mb));

        const std::vector<std::uint8_t> codes = reference_codes_of_fasta(fasta);
        std::uint64_t n = 0;
        // The comparison adds 1 for each code 4, the reference's code for a base that counts as N.
        // N is part of the bases as well, so codes.size() is the full base count.
        for (const std::uint8_t code : codes) n += code == 4;
        EXPECT_EQ(summary["bases"], codes.size());
        EXPECT_EQ(summary["n_bases"], n);
        // This is the size of the uncompressed FASTA text in every form. The size of the stored
        // file is checked separately, as the input's size_bytes.
        EXPECT_EQ(summary["bytes"], fasta.size());

        const reference_fates fates = fates_of(fasta, c.key_length, c.max_distance, c.split);
        EXPECT_EQ(summary["positions"], fates.positions);
        EXPECT_EQ(summary["recurrences"], fates.recurrences);
        EXPECT_EQ(summary["beyond_window"], fates.beyond_window);
        EXPECT_EQ(summary["never_recurring"], fates.never_recurring);
        // Independent of the reference, the three fates must add up to the positions: a position
        // has exactly one of them.
        EXPECT_EQ(summary["positions"].get<std::uint64_t>(),
                  summary["recurrences"].get<std::uint64_t>() +
                      summary["beyond_window"].get<std::uint64_t>() +
                      summary["never_recurring"].get<std::uint64_t>());
        // In this default mode each recurrence is one count in the tables, so the totals add up to
        // the recurrences and the pairs equal them. With --pairs all this no longer holds, as a
        // later test shows.
        EXPECT_EQ(summary["recurrences"],
                  sum_of_tsv_counts(file_text(folder.file("t.totals.tsv"))));
        EXPECT_EQ(summary["pairs"], summary["recurrences"]);

        const std::vector<reference_record> records = reference_records(fasta, 256);
        const std::vector<std::string> names = names_in_tables(records);
        // The sizes must match before the loop indexes both lists side by side.
        ASSERT_EQ(summary["record_list"].size(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(summary["record_list"][i]["name"], names[i]);
            EXPECT_EQ(summary["record_list"][i]["length"], records[i].length);
        }
        EXPECT_EQ(summary["record_list_truncated"], false);

        // Compressed bytes from a pipe show as gzip, even BGZF: they are read before the format
        // could be looked at.
        const char* const formats[] = {"plain", "gzip", "bgzf", "plain", "gzip"};
        // The enum value selects the expected name: bgzf is 2 and gives "bgzf", gzip_pipe is 4 and
        // gives "gzip".
        EXPECT_EQ(summary["input"]["format"], std::string(formats[static_cast<int>(c.form)]));
        EXPECT_EQ(summary["input"]["name"], genome);
        if (pipe) {
            // A pipe has no size to report, so the field is null and not 0.
            EXPECT_TRUE(summary["input"]["size_bytes"].is_null());
        } else {
            // For a file it is the size on disk, compressed where the form is, and so differs from
            // the summary's bytes.
            EXPECT_EQ(summary["input"]["size_bytes"], stored.size());
        }
        EXPECT_EQ(summary["max_distance"], c.max_distance);
        EXPECT_EQ(summary["split_records"], c.split);
        EXPECT_EQ(summary["options"]["split-records"], c.split);
        EXPECT_EQ(summary["options"]["ambiguous"], "n");
        EXPECT_EQ(summary["options"]["tsv"], "t");
        // Options that were not given and have no value in effect appear as null, so a reader
        // finds the key in either case.
        EXPECT_TRUE(summary["options"]["html"].is_null());
        EXPECT_TRUE(summary["options"]["rate"].is_null());
        // The extra entry is the program itself, which precedes the arguments passed here.
        EXPECT_EQ(summary["arguments"].size(), arguments.size() + 1);
        EXPECT_EQ(summary["arguments"].back(), genome);
        EXPECT_NE(summary["command"].get<std::string>().find(pipe ? " -" : " 'genome file.fa'"),
                  std::string::npos);
    }
}

// Random bases with a key-string planted in pairs 137 bases apart and a tandem array, so that
// the run has significant cells and periods to report.
std::string planted_pairs_genome(std::mt19937& random, const std::string& motif) {
    std::string sequence;
    // With a 5-base motif a round adds 900 + 137 + 5 = 1042 bases, and 116 rounds are needed to
    // pass 120000. That plants 116 pairs.
    while (sequence.size() < 120000) {
        for (int i = 0; i < 900; ++i) sequence.push_back("ACGT"[random() % 4]);
        sequence += motif;
        // The filler starts at the motif's length, so 137 is the distance from start to start: 5
        // motif bases and 132 random ones precede the second copy. Motifs longer than 137 bases
        // would break this.
        for (std::size_t i = motif.size(); i < 137; ++i) sequence.push_back("ACGT"[random() % 4]);
        sequence += motif;
    }
    std::string unit;
    for (int i = 0; i < 43; ++i) unit.push_back("ACGT"[random() % 4]);
    // 80 copies of a 43-base unit follow each other. Each has one base redrawn, which may give the
    // same letter again, so the copies are similar but not all identical and the period at 43
    // stays strong.
    for (int copy = 0; copy < 80; ++copy) {
        std::string mutated = unit;
        mutated[random() % unit.size()] = "ACGT"[random() % 4];
        sequence += mutated;
    }
    for (int i = 0; i < 3000; ++i) sequence.push_back("ACGT"[random() % 4]);
    std::string text = ">planted\n";
    for (std::size_t at = 0; at < sequence.size(); at += 60) text += sequence.substr(at, 60) + "\n";
    return text;
}

// A number written with six significant digits (or four and two decimals) read back.
void expect_written_as(double written, double value, const std::string& what) {
    // Rounding to six significant digits moves a value by at most 5e-6 of itself, so 1e-5 leaves
    // room for twice that. The added 1e-300 keeps some tolerance for values at or next to zero,
    // such as extremely small q-values.
    EXPECT_NEAR(written, value, 1e-5 * std::abs(value) + 1e-300) << what;
}

// The summary's analyses and the MultiQC files say what the tables of the same run say, and
// what the literal counts say: every significant cell's count and expectation, the periods in
// their order, the spectrum's ratios and the share of positions without a recurrence.
TEST(BatchSummary, AnalysesAgreeWithTheTablesOfTheSameRun) {
    std::mt19937 random(404);
    const std::string motif = "ACGTT";
    const std::string fasta = planted_pairs_genome(random, motif);
    temp_folder folder;
    // The MultiQC prefix used below points into this folder, so it is made before the run.
    ASSERT_EQ(::mkdir(folder.file("qc").c_str(), 0777), 0);
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), fasta));
    const process_result run =
        run_batch({"-q", "-k", "5", "--max-distance", "400", "--expected", "markov1", "--periods",
                   "--summary", "s.json", "--tsv", "t", "--multiqc", "qc/g", "g.fa"},
                  folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const json summary = json::parse(file_text(folder.file("s.json")));
    EXPECT_EQ(summary["options"]["expected"], "markov1");
    // No --rate is given. With --expected the summary shows the value in effect, "observed",
    // whereas without a baseline the option is null, as the first test checks.
    EXPECT_EQ(summary["options"]["rate"], "observed");

    // The cells' rows of the recurrence table, by key-string and distance.
    std::map<std::pair<std::string, int>, std::vector<std::string>> cells;
    {
        std::istringstream lines(file_text(folder.file("t.recurrences.tsv")));
        std::string line;
        std::getline(lines, line);
        ASSERT_EQ(line, "key_string\tdistance\tcount\texpected\tratio\tp_value\tq_value");
        while (std::getline(lines, line)) {
            std::vector<std::string> fields;
            std::istringstream split(line);
            // getline yields no field after a trailing tab, so a row whose last column is empty
            // would have six fields and fail the check of the count below.
            for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
            ASSERT_EQ(fields.size(), 7u) << line;
            cells[{fields[0], std::stoi(fields[1])}] = fields;
        }
    }
    // The literal counts are built in three steps: room for K = 5 and distances to 400, the scan
    // of the genome, then the sums per distance. The last step must come before literal.totals is
    // read further down.
    reference_counts literal = reference_counts_for(5, 400);
    reference_scan(reference_codes_of_fasta(fasta), literal);
    reference_sum_totals(literal);

    const json& significant = summary["significant_cells"];
    ASSERT_TRUE(significant.is_array());
    ASSERT_GE(significant.size(), 1u);
    // The summary lists at most 20 cells; the table is the full source they are looked up in.
    EXPECT_LE(significant.size(), 20u);
    // The 116 planted pairs make this cell the strongest by far, so it has to come first and
    // exceed its expectation more than fivefold.
    EXPECT_EQ(significant[0]["key_string"], motif);
    EXPECT_EQ(significant[0]["distance"], 137);
    EXPECT_GT(significant[0]["observed"].get<double>(),
              5 * significant[0]["expected"].get<double>());
    // Zero lets the first cell pass the order check, as no p-value is below it.
    double previous_p = 0;
    for (const json& cell : significant) {
        const std::string key = cell["key_string"];
        const int distance = cell["distance"];
        SCOPED_TRACE(key + " at " + std::to_string(distance));
        const auto row = cells.find({key, distance});
        // The row must exist before it is dereferenced: a cell in the summary but not in the table
        // ends the test here.
        ASSERT_NE(row, cells.end());
        const std::vector<std::string>& fields = row->second;
        EXPECT_EQ(cell["observed"], std::stoull(fields[2]));
        EXPECT_EQ(cell["observed"], literal.at(key_index_of(key), distance));
        expect_written_as(std::stod(fields[3]), cell["expected"].get<double>(), "expected");
        // The summary's score is the table's last column, the q-value, while the order of the list
        // is checked on the p-value column.
        expect_written_as(std::stod(fields[6]), cell["score"].get<double>(), "q-value");
        const double p = std::stod(fields[5]);
        // The p-values come from the table in rounded form, so a drop of up to 1e-5 of the
        // previous value still counts as in order.
        EXPECT_GE(p, previous_p * (1 - 1e-5)) << "most significant first";
        previous_p = p;
    }

    // The whole genome's periods of the table in the summary and the MultiQC table, listed
    // fundamentals first, then higher-order periods, then harmonics, each strongest first.
    std::vector<std::vector<std::string>> periods;
    {
        std::istringstream lines(file_text(folder.file("t.periods.tsv")));
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::vector<std::string> fields;
            std::istringstream split(line);
            for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
            // Only rows for the whole genome are kept. The columns used below are 1 period, 2
            // kind, 3 family, 4 strength, 5 score and 6 recurrences.
            if (fields[0] == "all") periods.push_back(fields);
        }
    }
    ASSERT_GE(periods.size(), 2u) << "the planted distance and the array's unit";
    const auto listing_rank = [](const std::vector<std::string>& fields) {
        return fields[2] == "fundamental" ? 0 : fields[2] == "higher_order" ? 1 : 2;
    };
    // Rebuilds the listing order from the table: kind first, then falling strength, then the
    // shorter period on a tie. A harmonic at 274 thus comes after a fundamental at 43, however
    // strong it is.
    std::stable_sort(periods.begin(), periods.end(),
                     [&](const std::vector<std::string>& a, const std::vector<std::string>& b) {
                         if (listing_rank(a) != listing_rank(b))
                             return listing_rank(a) < listing_rank(b);
                         if (std::stod(a[4]) != std::stod(b[4]))
                             return std::stod(a[4]) > std::stod(b[4]);
                         return std::stoi(a[1]) < std::stoi(b[1]);
                     });
    ASSERT_EQ(summary["periods"].size(), periods.size());
    const json mqc_periods = json::parse(file_text(folder.file("qc/g_keydist_periods_mqc.json")));
    // The sample name "g" is the last part of the prefix qc/g, not taken from the genome's file
    // name.
    const json& columns = mqc_periods["data"]["g"];
    for (std::size_t i = 0; i < periods.size(); ++i) {
        SCOPED_TRACE("period " + periods[i][1]);
        const json& period = summary["periods"][i];
        EXPECT_EQ(period["period"], std::stoi(periods[i][1]));
        EXPECT_EQ(period["kind"], periods[i][2]);
        EXPECT_EQ(period["family"], std::stoi(periods[i][3]));
        EXPECT_EQ(four_decimals(period["strength"].get<double>()), periods[i][4]);
        EXPECT_EQ(two_decimals(period["score"].get<double>()), periods[i][5]);
        EXPECT_EQ(period["recurrences"], std::stoull(periods[i][6]));
        const std::string n = std::to_string(i + 1);
        // The MultiQC table has columns for the first five periods only, numbered from 1. A
        // fundamental is written as a plain number, any other kind as text naming its family:
        // period 274 of family 137 becomes "274 (harmonic of 137)".
        if (i < 5 && periods[i][2] == "fundamental") {
            EXPECT_EQ(columns["period_" + n], std::stoi(periods[i][1]));
            expect_written_as(columns["strength_" + n].get<double>(),
                              period["strength"].get<double>(), "strength");
        } else if (i < 5) {
            // A multiple of another period is marked with it.
            EXPECT_EQ(columns["period_" + n],
                      periods[i][1] + " (" +
                          (periods[i][2] == "harmonic" ? "harmonic" : "higher-order") + " of " +
                          periods[i][3] + ")");
            expect_written_as(columns["strength_" + n].get<double>(),
                              period["strength"].get<double>(), "strength");
        } else {
            EXPECT_FALSE(columns.contains("period_" + n));
        }
    }
    const json stats = json::parse(file_text(folder.file("qc/g_keydist_stats_mqc.json")));
    const json& row = stats["data"]["g"];
    // The top period is the first of the listing, so a fundamental goes before a stronger harmonic
    // here as well.
    EXPECT_EQ(row["keydist_top_period"], std::stoi(periods[0][1]));
    const reference_fates fates = reference_fates_of(reference_codes_of_fasta(fasta), 5, 400);
    EXPECT_EQ(row["keydist_recurrences"], fates.recurrences);
    // Overflow is the share of positions with no recurrence inside the window, both those
    // recurring farther away and those that never do. With 600 and 400 of 10000 positions it is 10
    // percent.
    expect_written_as(row["keydist_overflow_percent"].get<double>(),
                      100.0 * static_cast<double>(fates.beyond_window + fates.never_recurring) /
                          static_cast<double>(fates.positions),
                      "overflow");

    // The spectrum's ratios are the totals table's count over expected.
    const json spectrum = json::parse(file_text(folder.file("qc/g_keydist_spectrum_mqc.json")));
    const json& points = spectrum["data"]["g"];
    std::istringstream lines(file_text(folder.file("t.totals.tsv")));
    std::string line;
    std::getline(lines, line);
    std::size_t compared = 0;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        ASSERT_EQ(fields.size(), 5u);
        const int distance = std::stoi(fields[0]);
        EXPECT_EQ(std::stoull(fields[1]),
                  static_cast<std::uint64_t>(literal.totals[static_cast<std::size_t>(distance)]));
        // The row of distance 0 has its count checked above but takes no part in the ratio and z
        // checks.
        if (distance == 0) continue;
        // The points are keyed by the distance as text, so the table's first field serves directly
        // as the key.
        const double ratio = std::stod(fields[1]) / std::stod(fields[2]);
        expect_written_as(points[fields[0]].get<double>(), ratio, "ratio at " + fields[0]);
        // z has the sign of count - expected, and the planted distance stands out.
        const double z = std::stod(fields[4]);
        EXPECT_EQ(z > 0, std::stod(fields[1]) > std::stod(fields[2])) << distance;
        if (distance == 137) {
            EXPECT_GT(z, 8);
        }
        ++compared;
    }
    // Shows that the loop really saw a row for each of the distances 1 to 400; a short or empty
    // table would otherwise pass unnoticed.
    EXPECT_EQ(compared, 400u);
}

// With every pair counted the tables hold more than one count per position; the position
// fields still sort each position into exactly one fate, as the literal scan does.
TEST(BatchSummary, EveryPairKeepsThePositionFieldsOfTheNearestScan) {
    std::mt19937 random(31);
    const std::string fasta = generated_genome(random, 4);
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), fasta));
    // Both rounds write to the same names, so the second replaces the tables of the first. The
    // summary is read from t.summary.json, which --tsv writes without --summary being given.
    for (const bool split : {false, true}) {
        std::vector<std::string> arguments = {
            "-q", "-k", "3", "--max-distance", "200", "--pairs", "all", "--tsv", "t"};
        if (split) arguments.push_back("--split-records");
        arguments.push_back("g.fa");
        const process_result run = run_batch(arguments, folder.path);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const json summary = json::parse(file_text(folder.file("t.summary.json")));
        const reference_fates fates = fates_of(fasta, 3, 200, split);
        EXPECT_EQ(summary["positions"], fates.positions);
        EXPECT_EQ(summary["recurrences"], fates.recurrences);
        EXPECT_EQ(summary["beyond_window"], fates.beyond_window);
        EXPECT_EQ(summary["never_recurring"], fates.never_recurring);
        const std::uint64_t pairs = sum_of_tsv_counts(file_text(folder.file("t.totals.tsv")));
        EXPECT_EQ(summary["pairs"], pairs);
        // A key-string at positions 0, 10 and 30 has two nearest recurrences, at distances 10 and
        // 20, but three pairs, since 30 counts too. A genome of this size at K = 3 has many such
        // triples, so the pairs must be strictly more.
        EXPECT_GT(pairs, fates.recurrences);
    }
}

TEST(BatchSummary, LongRecordListsStopAtTheirLimit) {
    std::string fasta;
    // 1005 records are five more than the list holds. The total in "records" must stay complete
    // while the list ends at its 1000th entry, r999, and says that it was cut.
    for (int r = 0; r < 1005; ++r) fasta += ">r" + std::to_string(r) + "\nACGTACGTAC\n";
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), fasta));
    const process_result run =
        run_batch({"-q", "-k", "2", "--summary", "s.json", "g.fa"}, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const json summary = json::parse(file_text(folder.file("s.json")));
    EXPECT_EQ(summary["records"], 1005);
    EXPECT_EQ(summary["record_list"].size(), 1000u);
    EXPECT_EQ(summary["record_list"][999]["name"], "r999");
    EXPECT_EQ(summary["record_list"][999]["length"], 10);
    EXPECT_EQ(summary["record_list_truncated"], true);
}

TEST(BatchSummary, MultiqcFilesCarryTheSampleNamedByThePrefix) {
    temp_folder folder;
    ASSERT_EQ(::mkdir(folder.file("qc").c_str(), 0777), 0);
    // The sequence has 31 letters, the closing N among them, which is the base count expected
    // below.
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), ">x\nACGTTGCAACGTAGCTAGCATCGACTAGCAN\n"));
    // --multiqc alone is an output.
    const process_result run =
        run_batch({"-q", "-k", "3", "--multiqc", "qc/strain_12", "g.fa"}, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // The whole folder is compared, so this also shows that no periods file is written without
    // --periods.
    EXPECT_EQ(folder_entries(folder.file("qc")),
              (std::vector<std::string>{"strain_12_keydist_spectrum_mqc.json",
                                        "strain_12_keydist_stats_mqc.json"}));
    const json spectrum =
        json::parse(file_text(folder.file("qc/strain_12_keydist_spectrum_mqc.json")));
    ASSERT_EQ(spectrum["data"].size(), 1u);
    // The number of points follows from the default maximum distance of 3999, not from the genome,
    // which has just 31 bases.
    EXPECT_EQ(spectrum["data"]["strain_12"].size(), 3999u);
    const json stats = json::parse(file_text(folder.file("qc/strain_12_keydist_stats_mqc.json")));
    EXPECT_EQ(stats["data"]["strain_12"]["keydist_bases"], 31);
    EXPECT_EQ(stats["data"]["strain_12"]["keydist_records"], 1);

    // With periods, a table of them; with a baseline, the spectrum is observed / expected.
    const std::string lambda = std::string(KEYDIST_SOURCE_DIR) + "/examples/lambda_virus.fa";
    const process_result periods = run_batch({"-q", "-k", "3", "--periods", "--expected", "markov0",
                                              "--tsv", "l", "--multiqc", "qc/lambda", lambda},
                                             folder.path);
    ASSERT_EQ(periods.exit_status, 0) << periods.err;
    const json table = json::parse(file_text(folder.file("qc/lambda_keydist_periods_mqc.json")));
    EXPECT_EQ(table["data"].size(), 1u) << table.dump();
    EXPECT_EQ(table["data"]["lambda"].is_object(), true) << table.dump();
    const json ratio = json::parse(file_text(folder.file("qc/lambda_keydist_spectrum_mqc.json")));
    std::vector<double> ratios;
    // The JSON object iterates its keys in text order (1, 10, 100, ...), so the ratios don't
    // arrive by distance. That does no harm, because they are sorted for the median next.
    for (const auto& point : ratio["data"]["lambda"].items()) {
        if (std::stoi(point.key()) <= 200) ratios.push_back(point.value().get<double>());
    }
    ASSERT_EQ(ratios.size(), 200u);
    std::sort(ratios.begin(), ratios.end());
    // After sorting, index 100 of 200 is the upper of the two middle values, so a few extreme
    // distances can't move the check.
    EXPECT_NEAR(ratios[100], 1.0, 0.2) << "the ratios of the near distances center on 1";

    // Argument lists that must be turned down with exit status 2, each with part of the message
    // expected. In the second, --tsv s implies the file s.summary.json, which --html names as
    // well.
    struct refused {
        std::vector<std::string> arguments;
        const char* message;
    };
    const std::vector<refused> cases = {
        {{"--multiqc", "-", "g.fa"}, "--multiqc needs a file name prefix"},
        {{"--summary", "s.json", "--tsv", "s", "--html", "s.summary.json", "g.fa"},
         "the outputs 's.summary.json' and 's.summary.json' are one file"},
        {{"--summary", "-", "-o", "-", "g.fa"}, "only one output can go to standard output"},
        {{"-k", "3"}, "GENOME is required"},
    };
    for (const refused& c : cases) {
        const process_result refusal = run_batch(c.arguments, folder.path);
        EXPECT_EQ(refusal.exit_status, 2);
        EXPECT_NE(refusal.err.find(c.message), std::string::npos) << refusal.err;
    }
    // --summary FILE naming the summary --tsv writes anyway: one file.
    const process_result same =
        run_batch({"-q", "--summary", "t.summary.json", "--tsv", "t", "g.fa"}, folder.path);
    ASSERT_EQ(same.exit_status, 0) << same.err;
    EXPECT_TRUE(json::parse(file_text(folder.file("t.summary.json"))).is_object());
    // The summary to standard output.
    const process_result out = run_batch({"-q", "-k", "2", "--summary", "-", "g.fa"}, folder.path);
    ASSERT_EQ(out.exit_status, 0) << out.err;
    // Parsing the whole of standard output also shows that nothing but the JSON was written there.
    EXPECT_EQ(json::parse(out.out)["bases"], 31);
}

TEST(BatchSummary, AFailedRunWritesNoSummary) {
    temp_folder folder;
    ASSERT_TRUE(
        write_file_bytes(folder.file("bad.fa.gz"), gzip_compress(">x\nACGT\n").substr(0, 15)));
    // One genome can't be opened and the other fails while being read. Both must give exit status
    // 1, distinct from the 2 of refused arguments, and leave neither file behind.
    for (const std::string genome : {"missing.fa", "bad.fa.gz"}) {
        const process_result run =
            run_batch({"--summary", "s.json", "--multiqc", "m", genome}, folder.path);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_FALSE(path_exists(folder.file("s.json")));
        EXPECT_FALSE(path_exists(folder.file("m_keydist_stats_mqc.json")));
    }
}

TEST(BatchMemoryEstimate, IsTheCheckedNeedAndCoversARealRun) {
    temp_folder folder;
    std::mt19937 random(5);
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), generated_genome(random, 3)));
    // 64 MiB, or 67108864 bytes, which the estimate adds to the size of the table itself.
    constexpr std::uint64_t margin = std::uint64_t{64} << 20;
    struct estimate_case {
        std::vector<std::string> arguments;
        std::uint64_t bytes;
    };
    // The first case gives neither K nor a genome, so the defaults K = 6 and distance 3999 apply
    // and GENOME is not required. The third has the option between others, so its place doesn't
    // matter.
    const std::vector<estimate_case> cases = {
        {{"--memory-estimate"}, recurrence_table_bytes(6, 3999) + margin},
        {{"--memory-estimate", "-k", "3", "--max-distance", "100"},
         recurrence_table_bytes(3, 100) + margin},
        {{"-k", "8", "--memory-estimate", "g.fa"}, recurrence_table_bytes(8, 3999) + margin},
    };
    for (const estimate_case& c : cases) {
        const process_result run = run_batch(c.arguments, folder.path);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(run.out, std::to_string(c.bytes) + "\n") << run.err;
        // Standard output has just the number and a newline, and standard error nothing, so a
        // script can use the output as it is.
        EXPECT_EQ(run.err, "");
    }
    // Genomes of any size need the same, even those whose counts pass 32 bits (sparse files).
    const std::vector<std::pair<std::string, std::uint64_t>> sizes = {
        {">x\nACGT\n", (std::uint64_t{1} << 32) - 1},
        {">x\nACGT\n", std::uint64_t{1} << 32},
        {gzip_compress(">x\nACGT\n"), (std::uint64_t{1} << 29) - 1},
        {gzip_compress(">x\nACGT\n"), std::uint64_t{1} << 29},
    };
    for (const auto& [head, size] : sizes) {
        ASSERT_TRUE(write_file_bytes(folder.file("big"), head));
        // truncate extends the few bytes just written to the full size, and the added part reads
        // as zeros, so gigabytes need not be written. The sizes lie on either side of a limit:
        // 4294967295 and 4294967296 bytes plain, 536870911 and 536870912 compressed.
        ASSERT_EQ(::truncate(folder.file("big").c_str(), static_cast<off_t>(size)), 0);
        const process_result run = run_batch({"--memory-estimate", "big"}, folder.path);
        EXPECT_EQ(run.out, std::to_string(recurrence_table_bytes(6, 3999) + margin) + "\n") << size;
    }

    const process_result missing = run_batch({"--memory-estimate", "none.fa"}, folder.path);
    // Though the estimate doesn't depend on the genome's size, a genome that is named must exist.
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_NE(missing.err.find("none.fa"), std::string::npos) << missing.err;

    // What a run really takes stays within the estimate asked with the same arguments, for
    // every option that costs memory (not under AddressSanitizer, whose shadow memory and
    // quarantine come on top): the shuffled copies' tables on every thread, each record's
    // tables, the analyses' arrays along long distances, the page's data.
    if (built_with_address_sanitizer()) return;
    // Replaces the genome of three records with one of eight, so that the per-record runs have
    // more tables to hold.
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), generated_genome(random, 8)));
    const std::vector<std::vector<std::string>> runs = {
        {"-k", "4", "--html", "p.html"},
        {"-k", "6", "--html", "p.html", "--tsv", "t"},
        {"-k", "5", "--shuffles", "3", "-t", "1", "--tsv", "t"},
        {"-k", "5", "--shuffles", "4", "-t", "4", "--tsv", "t"},
        {"-k", "5", "--shuffles", "2", "-t", "2", "--html", "p.html"},
        {"-k", "6", "--expected", "markov2", "--periods", "--tsv", "t"},
        {"-k", "6", "--per-record", "--html", "p.html"},
        {"-k", "6", "--per-record", "--matrix", "m.h5"},
        {"-k", "6", "--matrix", "m.h5", "-t", "32"},
        {"-k", "3", "--max-distance", "40000", "--expected", "markov2", "--matrix", "m.h5", "-t",
         "4"},
        {"-k", "4", "--per-record", "--expected", "markov1", "--periods", "--tsv", "t"},
        {"-k", "6", "--windows", "5000", "--periods", "--html", "p.html"},
        {"-k", "6", "--pairs", "all", "--tsv", "t"},
        {"-k", "6", "--arrays", "--tsv", "t"},
        {"-k", "3", "--max-distance", "40000", "--windows", "20000", "--periods", "--html",
         "p.html", "-t", "4"},
        {"-k", "3", "--max-distance", "40000", "--expected", "markov2", "--periods", "--html",
         "p.html", "-t", "2"},
    };
    for (const std::vector<std::string>& options : runs) {
        std::vector<std::string> arguments = {"-q", "--summary", "s.json"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back("g.fa");
        const process_result run = run_batch(arguments, folder.path);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        // The same arguments, outputs included, are asked for an estimate, so each option's share
        // enters both sides of the comparison.
        arguments.insert(arguments.begin(), "--memory-estimate");
        const process_result estimate = run_batch(arguments, folder.path);
        ASSERT_EQ(estimate.exit_status, 0) << estimate.err;
        // The summary is read after the estimate call, which was given the same s.json. The check
        // therefore relies on --memory-estimate leaving the real run's file as it was.
        const json summary = json::parse(file_text(folder.file("s.json")));
        std::string line;
        // Joins the options into one text, so that a failure names the run it belongs to.
        for (const std::string& option : options) line += option + " ";
        EXPECT_LT(summary["peak_memory_bytes"].get<std::uint64_t>(), std::stoull(estimate.out))
            << line;
    }
}

}  // namespace
}  // namespace keydist
