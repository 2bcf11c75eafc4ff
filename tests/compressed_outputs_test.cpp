// keydist-batch's compressed outputs and its bigWig track: every compressed table holds the
// bytes of the plain run's, the tabix indexes answer region queries with exactly the rows that
// overlap, a failed or interrupted run leaves no compressed file, index or track behind, and
// the bigWig holds the bedGraph's intervals on the genome's records.
#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/tbx.h>
#include <zlib.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_program.h"
#include "support/bgzf_reading.h"
#include "support/interrupted_run.h"
#include "support/planted_genome.h"
#include "support/run_process.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

// Runs that read a planted genome go through here, with an explicit empty third argument and 240
// as the fourth. The small inputs generated in the tests call run_batch with two arguments
// instead.
process_result run_slow_batch(const std::vector<std::string>& arguments,
                              const std::string& folder) {
    return run_batch(arguments, folder, "", 240);
}

// The size test must come first: for "ab" and ".tsv" the subtraction 2 - 4 would wrap to a huge
// unsigned position and compare would throw std::out_of_range.
bool ends_with(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Every gzip member of `data` inflated, one after the other, as gunzip reads a BGZF file.
// Fails the test on anything that is not whole gzip members.
std::string gunzip(const std::string& data) {
    std::string out;
    std::size_t at = 0;
    // One pass per gzip member. Empty input never enters the loop, so it gives an empty string and
    // no failure.
    while (at < data.size()) {
        z_stream stream{};
        // 15 asks for the largest window, 32 KB, and the added 16 makes zlib accept a gzip header
        // and trailer only, so raw or zlib-wrapped data counts as damage.
        EXPECT_EQ(inflateInit2(&stream, 16 + 15), Z_OK);
        // zlib's next_in is not const-qualified by default, hence the cast; inflate only reads
        // from it.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
        stream.avail_in = static_cast<uInt>(data.size() - at);
        char buffer[1 << 16];
        int status = Z_OK;
        // inflate returns Z_OK as long as it makes progress. At the end of a member it returns
        // Z_STREAM_END, and on a member cut short it returns Z_BUF_ERROR once neither input nor
        // output moves, so truncated data cannot loop forever.
        while (status == Z_OK) {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            status = inflate(&stream, Z_NO_FLUSH);
            // Only the part of the buffer that inflate filled is appended; avail_out is what it
            // left unused.
            out.append(buffer, sizeof buffer - stream.avail_out);
        }
        EXPECT_EQ(status, Z_STREAM_END) << "a damaged gzip member at byte " << at;
        // avail_in was set to everything up to the end of the data, so what is left over begins at
        // the next member: with 100 bytes in all and 28 unread, the next pass starts at byte 72.
        at = data.size() - stream.avail_in;
        inflateEnd(&stream);
        // EXPECT_EQ records the failure but does not stop, so the loop has to be left here; going
        // on would start inflating from the middle of a damaged member.
        if (status != Z_STREAM_END) break;
    }
    return out;
}

// Whether htslib takes the file for BGZF (not plain gzip, which tabix cannot index).
bool is_bgzf(const std::string& path) {
    BGZF* stream = bgzf_open(path.c_str(), "r");
    if (stream == nullptr) return false;
    // htslib reports 0 for uncompressed data, 1 for plain gzip and 2 for BGZF. It opens all three
    // for reading, so a successful open proves nothing by itself. The answer must be taken before
    // bgzf_close frees the stream.
    const bool bgzf = bgzf_compression(stream) == 2;  // bgzf
    bgzf_close(stream);
    return bgzf;
}

// Empty fields in the middle are kept, but a separator at the very end adds no field: "a\n" split
// at newlines gives one line, and an empty string gives no fields at all.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, separator)) fields.push_back(field);
    return fields;
}

// The data lines of a BED or bedGraph file (no # header, no track line).
std::vector<std::string> data_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : split(text, '\n')) {
        // rfind with position 0 can match only at the start of the line, so this is a prefix test
        // and "track" further along a row does no harm.
        if (line.empty() || line[0] == '#' || line.rfind("track", 0) == 0) continue;
        lines.push_back(line);
    }
    return lines;
}

// The rows tabix returns for `region`, through the file's .tbi index.
std::vector<std::string> tabix_rows(const std::string& path, const std::string& region) {
    std::vector<std::string> rows;
    htsFile* file = hts_open(path.c_str(), "r");
    // The null second argument makes htslib look for the index beside the data file. The flag
    // keeps it quiet when there is none, and the expectation below reports that instead.
    tbx_t* index = tbx_index_load3(path.c_str(), nullptr, HTS_IDX_SILENT_FAIL);
    EXPECT_NE(file, nullptr) << path;
    EXPECT_NE(index, nullptr) << path << " has no index";
    // The expectations above do not end the function, so null handles are kept away from htslib
    // here and the result is then an empty list.
    if (file != nullptr && index != nullptr) {
        // No iterator: the index knows no row of that record.
        if (hts_itr_t* iterator = tbx_itr_querys(index, region.c_str())) {
            // htslib allocates and grows this one buffer, reusing it for each row, so the text is
            // copied into rows before the next read. The buffer is released with free because it
            // comes from malloc; when no row was read it is still null, which free accepts.
            kstring_t line{0, 0, nullptr};
            while (tbx_itr_next(file, index, iterator, &line) >= 0) rows.emplace_back(line.s);
            std::free(line.s);
            hts_itr_destroy(iterator);
        }
    }
    if (index != nullptr) tbx_destroy(index);
    if (file != nullptr) hts_close(file);
    return rows;
}

// The rows of `lines` overlapping the 1-based, closed region `record`:`first`-`last`, found
// literally.
std::vector<std::string> overlapping(const std::vector<std::string>& lines,
                                     const std::string& record, long long first, long long last) {
    std::vector<std::string> rows;
    for (const std::string& line : lines) {
        const std::vector<std::string> fields = split(line, '\t');
        // BED rows are 0-based and half-open, so a row 100-200 covers bases 101 to 200 of the
        // 1-based region. It overlaps 200-300, since 100 < 300 and 200 >= 200, but neither 201-300
        // (200 < 201) nor 50-100 (100 is not below 100).
        if (fields[0] == record && std::stoll(fields[1]) < last && std::stoll(fields[2]) >= first)
            rows.push_back(line);
    }
    return rows;
}

// A bigWig as pyBigWig reads it: its chromosomes with their lengths, and its intervals.
struct bigwig_content {
    // Keyed by name, so comparing two tracks ignores the order in which the file lists its
    // chromosomes.
    std::map<std::string, long long> chromosomes;
    // Kept as tab-separated text in the order dumped, so a comparison covers order and number
    // formatting too.
    std::vector<std::string> intervals;  // record, start, end, value
};

// Hands the file to a Python script and parses its standard output. A failed script is recorded as
// a test failure, and whatever it printed up to then is still parsed.
bigwig_content read_bigwig(const std::string& path) {
    process_options options;
    options.arguments = {std::string(KEYDIST_SOURCE_DIR) + "/tests/support/bigwig_dump.py", path};
    const process_result dump = run_process("/usr/bin/python3", "", options);
    EXPECT_EQ(dump.exit_status, 0) << dump.failure << dump.err;
    bigwig_content content;
    for (const std::string& line : split(dump.out, '\n')) {
        const std::vector<std::string> fields = split(line, '\t');
        // Lines tagged #chrom carry a name and a length; any other line is taken whole as an
        // interval.
        if (fields[0] == "#chrom") {
            content.chromosomes[fields[1]] = std::stoll(fields[2]);
        } else {
            content.intervals.push_back(line);
        }
    }
    return content;
}

// The bedGraph's rows with their values written as the bigWig dump writes them.
std::vector<std::string> bedgraph_intervals(const std::string& text) {
    std::vector<std::string> rows;
    for (const std::string& line : data_lines(text)) {
        const std::vector<std::string> fields = split(line, '\t');
        char value[32];
        // At most nine significant digits with trailing zeros dropped, so "171.500" becomes
        // "171.5". The rows are compared with the dump as strings, so this format and the script's
        // must stay in step.
        std::snprintf(value, sizeof value, "%.9g", std::stod(fields[3]));
        rows.push_back(fields[0] + "\t" + fields[1] + "\t" + fields[2] + "\t" + value);
    }
    return rows;
}

// One row of the table that drives the first test. The options are shared by the plain run and
// both compressed runs, so that only the compression differs between them.
struct compression_case {
    const char* name;
    const char* threads;  // one: compressed in the writing thread; more: the table on each
    std::vector<std::string> options;
};

// The plain run serves as the reference: the names it produced decide which compressed files,
// indexes and tracks must exist, and its bytes decide what they must hold.
TEST(CompressedOutputs, DecompressToThePlainRunsBytesWithIndexesBeside) {
    const planted_genome genome = make_planted_genome(23);
    // The second case takes windows of 8000 every 4000, so neighbours share 4000 bases. The last
    // asks for neither windows nor periods.
    const std::vector<compression_case> cases = {
        {"windows, arrays and periods", "2", {"--windows", "10000", "--periods"}},
        {"every record apart, windows overlapping",
         "3",
         {"-k", "4", "--max-distance", "700", "--per-record", "--periods", "--windows", "8000",
          "--step", "4000"}},
        {"tables alone", "1", {"-k", "3", "--max-distance", "300", "--expected", "markov1"}},
    };
    for (const compression_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_folder run_folder;
        ASSERT_TRUE(write_file_bytes(run_folder.file("planted.fa"), genome.fasta));
        // Builds the command line with the input last and the output options after those of the
        // case. Standard error must be empty, so an unexpected warning fails the test even when
        // the run succeeds.
        const auto run = [&](std::vector<std::string> extra) {
            std::vector<std::string> arguments = {"-q", "-t", c.threads};
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            arguments.push_back("planted.fa");
            const process_result result = run_slow_batch(arguments, run_folder.path);
            EXPECT_EQ(result.exit_status, 0) << result.err;
            EXPECT_EQ(result.err, "");
        };
        // All three runs write into the same folder, told apart by prefix alone, and none may
        // disturb the files of another.
        run({"--tsv", "plain"});
        run({"--compress", "--tsv", "packed"});
        run({"--tsv", "named.gz"});  // a prefix ending in .gz compresses as --compress does

        // Collects every name the folder may hold. Comparing whole sets at the end catches a stray
        // leftover as well as a missing file.
        std::set<std::string> expected = {"planted.fa"};
        for (const std::string& entry : folder_entries(run_folder.path)) {
            if (entry.rfind("plain.", 0) != 0) continue;
            // Dropping the five letters of "plain" leaves the dot in place, so the rest can be
            // joined directly to another prefix.
            const std::string rest = entry.substr(5);  // ".totals.tsv"
            // Tables get .gz added to their names. Other outputs, such as the .bw track, keep the
            // same name under each prefix.
            const bool compressed =
                ends_with(rest, ".tsv") || ends_with(rest, ".bed") || ends_with(rest, ".bedgraph");
            const bool indexed = ends_with(rest, ".bed") || ends_with(rest, ".bedgraph");
            // The prefix was given as "named.gz", yet "named" is used here: its .gz moves to the
            // end of each table's name, as in named.totals.tsv.gz.
            for (const std::string prefix : {"packed", "named"}) {
                SCOPED_TRACE(prefix + rest);
                expected.insert("plain" + rest);
                if (!compressed) {
                    expected.insert(prefix + rest);
                    continue;
                }
                const std::string path = run_folder.file(prefix + rest + ".gz");
                expected.insert(prefix + rest + ".gz");
                EXPECT_TRUE(is_bgzf(path));
                // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole tables.
                EXPECT_TRUE(gunzip(file_text(path)) == file_text(run_folder.file(entry)))
                    << "decompressed, not the plain run's bytes";
                std::string held;
                std::string fault;
                // A second check of the container, by the test's own block reader. The text it
                // yields is not compared again; fault only explains a failure.
                EXPECT_TRUE(read_bgzf_blocks(file_text(path), held, fault)) << fault;
                if (indexed) expected.insert(prefix + rest + ".gz.tbi");
            }
        }
        const std::vector<std::string> entries = folder_entries(run_folder.path);
        EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), expected);
        // Not every case has to produce a track, so the comparison runs only where the plain run
        // wrote one.
        if (path_exists(run_folder.file("plain.period.bw"))) {
            // Made from the compressed bedGraph, the same track.
            const bigwig_content plain = read_bigwig(run_folder.file("plain.period.bw"));
            const bigwig_content packed = read_bigwig(run_folder.file("packed.period.bw"));
            EXPECT_EQ(plain.chromosomes, packed.chromosomes);
            EXPECT_EQ(plain.intervals, packed.intervals);
            // Two empty tracks would compare equal and prove nothing.
            EXPECT_FALSE(plain.intervals.empty());
        }
    }
}

TEST(CompressedOutputs, TheTotalsGoToStandardOutputCompressed) {
    temp_folder folder;
    // A fixed seed, so the same genome is generated each time the test runs.
    std::mt19937 random(3);
    std::string genome = ">one\n";
    for (int i = 0; i < 50000; ++i) genome += "ACGT"[random() % 4];
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), genome + "\n"));
    const process_result plain = run_batch({"-q", "-k", "3", "--tsv", "-", "g.fa"}, folder.path);
    const process_result packed =
        run_batch({"-q", "-k", "3", "--compress", "--tsv", "-", "g.fa"}, folder.path);
    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    ASSERT_EQ(packed.exit_status, 0) << packed.err;
    EXPECT_TRUE(gunzip(packed.out) == plain.out);
    // With "-" as the prefix the tables go to standard output, so the input must remain the only
    // file.
    EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"g.fa"});
    // Not to a terminal, where the bytes are no use: refused before anything is counted.
    process_options on_screen;
    on_screen.arguments = {"-q", "-k", "3", "--compress", "--tsv", "-", "g.fa"};
    on_screen.working_directory = folder.path;
    on_screen.output_to_terminal = true;
    const process_result screen = run_process(KEYDIST_BATCH_BINARY, "", on_screen);
    ASSERT_EQ(screen.failure, "");
    EXPECT_EQ(screen.exit_status, 1);
    EXPECT_EQ(screen.out, "");
    EXPECT_NE(screen.err.find("terminal"), std::string::npos) << screen.err;
    on_screen.arguments = {"-q", "-k", "3", "--tsv", "-", "g.fa"};  // plain text is welcome
    EXPECT_EQ(run_process(KEYDIST_BATCH_BINARY, "", on_screen).exit_status, 0);
    // Without tables there is nothing to compress.
    const process_result alone =
        run_batch({"-q", "--compress", "-o", "r.txt", "g.fa"}, folder.path);
    // Status 2 here, against 1 for the refused terminal above.
    EXPECT_EQ(alone.exit_status, 2);
    EXPECT_NE(alone.err.find("--compress"), std::string::npos) << alone.err;
}

// Filters the plain run's rows by hand for each region and requires tabix to return the same rows,
// in the same order, from the compressed file.
TEST(CompressedOutputs, TabixReturnsExactlyTheRowsOverlappingARegion) {
    temp_folder folder;
    const planted_genome genome = make_planted_genome(29);
    ASSERT_TRUE(write_file_bytes(folder.file("planted.fa"), genome.fasta));
    ASSERT_EQ(run_slow_batch({"-q", "-t", "2", "--windows", "5000", "--tsv", "plain", "planted.fa"},
                             folder.path)
                  .exit_status,
              0);
    ASSERT_EQ(run_slow_batch({"-q", "-t", "2", "--windows", "5000", "--compress", "--tsv", "packed",
                              "planted.fa"},
                             folder.path)
                  .exit_status,
              0);
    std::mt19937 random(31);
    for (const std::string table : {".arrays.bed", ".period.bedgraph"}) {
        SCOPED_TRACE(table);
        const std::vector<std::string> lines = data_lines(file_text(folder.file("plain" + table)));
        // Without rows every query would match trivially.
        ASSERT_FALSE(lines.empty());
        const std::string packed = folder.file("packed" + table + ".gz");
        std::size_t rows_seen = 0;
        for (std::size_t r = 0; r < genome.records.size(); ++r) {
            const std::string& record = genome.records[r];
            const long long length = genome.lengths[r];
            // The whole record, its first and last bases, and regions of every size.
            std::vector<std::pair<long long, long long>> regions = {
                {1, length}, {1, 1}, {length, length}, {1, 100000}};
            for (int i = 0; i < 40; ++i) {
                // The start lies within 1 to length, which needs a record of at least one base.
                // The first twenty regions span up to 3000 bases and the rest up to 300000; a
                // start of 5001 with size 3000 gives 5001-8000. The end may pass the end of the
                // record, which both sides of the comparison must accept.
                const long long first = 1 + static_cast<long long>(random() % length);
                const long long size =
                    1 + static_cast<long long>(random() % (i < 20 ? 3000 : 300000));
                regions.push_back({first, first + size - 1});
            }
            for (const auto& [first, last] : regions) {
                const std::string region =
                    record + ":" + std::to_string(first) + "-" + std::to_string(last);
                const std::vector<std::string> expected = overlapping(lines, record, first, last);
                EXPECT_EQ(tabix_rows(packed, region), expected) << region;
                if (first == 1 && last == length) rows_seen += expected.size();
            }
            // A record name without a range asks tabix for the whole record.
            EXPECT_EQ(tabix_rows(packed, record), overlapping(lines, record, 1, length));
        }
        EXPECT_EQ(rows_seen, lines.size());  // every row is on one of the records
        // An unknown name yields no iterator, so the list is empty without any failure being
        // recorded.
        EXPECT_TRUE(tabix_rows(packed, "no_such_record").empty());
    }
}

TEST(CompressedOutputs, AFailedOrInterruptedRunLeavesNothingBehind) {
    temp_folder folder;
    const planted_genome genome = make_planted_genome(37);
    // A protein record after the DNA: found as it is read, the run then fails at its end.
    std::mt19937 random(41);
    std::string protein = ">protein\n";
    // One sequence line of 200000 letters drawn from twenty, many of them no DNA base.
    for (int i = 0; i < 200000; ++i) protein += "ACDEFGHIKLMNPQRSTVWY"[random() % 20];
    ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), genome.fasta + protein + "\n"));
    // Both ways of compressing are tried, in the writing thread and on several. The folder is
    // reused, so the second pass also starts from one that the first must have left as it was.
    for (const char* const threads : {"1", "2"}) {
        const process_result failed =
            run_slow_batch({"-q", "-t", threads, "--windows", "10000", "--periods", "--compress",
                            "--tsv", "out", "genome.fa"},
                           folder.path);
        EXPECT_EQ(failed.exit_status, 1) << failed.err;
        EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"genome.fa"});
    }
    for (const int signal_number : {SIGINT, SIGTERM}) {
        temp_folder stopped;
        // A fresh folder for each signal. The input is the first 100000 characters of the FASTA
        // text, headers and line ends included.
        const interrupted_run run = run_until_signal(
            KEYDIST_BATCH_BINARY, stopped.path, "g.fa", genome.fasta.substr(0, 100000),
            {"-t", "2", "--windows", "1000", "--compress", "--tsv", "out", "g.fa"}, signal_number);
        // A run that was never sent the signal would say nothing about cleaning up, so the test
        // stops here.
        ASSERT_TRUE(run.signal_sent) << run.result.err;
        // The process must end by the signal itself and not by an ordinary exit status, so that
        // its caller can see it was interrupted.
        EXPECT_EQ(run.result.term_signal, signal_number) << run.result.err;
        // Not even g.fa is expected here, unlike after the failed runs, where the input file
        // stays.
        EXPECT_EQ(folder_entries(stopped.path), std::vector<std::string>{});
    }
}

TEST(PeriodTrack, TheBigWigHoldsTheBedGraphOnTheRecordsLengths) {
    temp_folder folder;
    const planted_genome genome = make_planted_genome(43);
    ASSERT_TRUE(write_file_bytes(folder.file("planted.fa"), genome.fasta));
    struct layout {
        const char* length;
        const char* step;
    };
    // The first layout has windows that just touch; in the second, windows of 6000 every 2000 put
    // a base in up to three of them.
    for (const layout& l : {layout{"10000", "10000"}, layout{"6000", "2000"}}) {
        SCOPED_TRACE(std::string("windows of ") + l.length + " every " + l.step);
        const process_result run = run_slow_batch(
            {"-q", "--windows", l.length, "--step", l.step, "--tsv", "out", "planted.fa"},
            folder.path);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const bigwig_content track = read_bigwig(folder.file("out.period.bw"));
        const std::vector<std::string> rows =
            bedgraph_intervals(file_text(folder.file("out.period.bedgraph")));
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(track.intervals, rows);
        // Its chromosomes: the records with intervals, each as long as the record.
        std::map<std::string, long long> lengths;
        for (std::size_t r = 0; r < genome.records.size(); ++r) {
            for (const std::string& row : rows) {
                // The tab after the name makes it match whole: without it, a record "chr1" would
                // also claim the rows of "chr10". Records without a row get no entry, so the track
                // must not name them either.
                if (row.rfind(genome.records[r] + "\t", 0) == 0)
                    lengths[genome.records[r]] = genome.lengths[r];
            }
        }
        EXPECT_EQ(track.chromosomes, lengths);
    }

    // The same genome with a record named as another: the track names it as the tables do.
    std::string twice = genome.fasta;
    // The trailing space keeps a longer name with the same beginning from matching. It relies on
    // the planted headers having a space after the name; if nothing were found, replace would
    // throw std::out_of_range.
    const std::string second = ">" + genome.records[1] + " ";
    twice.replace(twice.find(second), second.size(), ">" + genome.records[0] + " ");
    ASSERT_TRUE(write_file_bytes(folder.file("twice.fa"), twice));
    const process_result run =
        run_slow_batch({"-q", "--windows", "4000", "--tsv", "twice", "twice.fa"}, folder.path);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const bigwig_content track = read_bigwig(folder.file("twice.period.bw"));
    EXPECT_EQ(track.intervals, bedgraph_intervals(file_text(folder.file("twice.period.bedgraph"))));
    // The second record of the same name appears with "_2" added. Only its header was changed, so
    // it keeps its own length.
    const std::map<std::string, long long> lengths = {
        {genome.records[0], genome.lengths[0]}, {genome.records[0] + "_2", genome.lengths[1]}};
    EXPECT_EQ(track.chromosomes, lengths);

    // No window with a period: a track without intervals, naming the first record (a bigWig
    // names one at least); no base at all: no track, with a warning.
    ASSERT_TRUE(write_file_bytes(folder.file("flat.fa"),
                                 ">flat\n" + std::string(5000, 'A') + "\n>second\nACGT\n"));
    ASSERT_EQ(
        run_batch({"-q", "--windows", "1000", "--tsv", "flat", "flat.fa"}, folder.path).exit_status,
        0);
    const bigwig_content flat = read_bigwig(folder.file("flat.period.bw"));
    // The four-base record "second" has no interval and is not the first, so it must be absent.
    EXPECT_EQ(flat.chromosomes, (std::map<std::string, long long>{{"flat", 5000}}));
    EXPECT_TRUE(flat.intervals.empty());
    ASSERT_TRUE(write_file_bytes(folder.file("empty.fa"), ">empty\n\n"));
    const process_result empty =
        run_batch({"-q", "--windows", "1000", "--tsv", "empty", "empty.fa"}, folder.path);
    EXPECT_EQ(empty.exit_status, 0);
    // The missing track is a warning and not an error: the exit status stays 0, and -q does not
    // silence the message.
    EXPECT_NE(empty.err.find("warning: cannot write 'empty.period.bw'"), std::string::npos)
        << empty.err;
    EXPECT_FALSE(path_exists(folder.file("empty.period.bw")));
    // The bedGraph is still written when the track cannot be.
    EXPECT_TRUE(path_exists(folder.file("empty.period.bedgraph")));
    // After all the runs in this folder, the one that gave up its track included, no file whose
    // name starts with a dot may remain.
    for (const std::string& entry : folder_entries(folder.path)) EXPECT_NE(entry[0], '.');
}

}  // namespace
}  // namespace keydist
