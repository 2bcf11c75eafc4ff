// Counting a file in chunks on several threads against the literal forward scan: cells, both
// tallies and the reader's statistics, with chunk boundaries inside headers, inside runs of N,
// at record starts and anywhere else, records joined or kept apart, small tables (private
// copies per chunk) and large ones (shared buckets under region locks); the reader's letters,
// its record catalogue and a first block read ahead carried into the chunks. FASTQ against the
// stream, cut inside every kind of line, its faults reported as the stream reports them, and
// multi-line records that look like four-line ones where the cut falls. With an observer, the
// events it sees against those of the stream.
#include "counting/chunked_counting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "counting/genome_counting.h"
#include "counting/recurrence_counter.h"
#include "sequence/record_catalog.h"
#include "support/reading_reference.h"
#include "support/reference.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

using codes_vector = std::vector<base_code>;

struct generated_file {
    std::string fasta;
    codes_vector joined;                      // every record's codes, one after the other
    codes_vector apart;                       // the same with an N between records
    std::vector<std::size_t> header_offsets;  // byte offset of each '>'
    std::vector<std::size_t> n_offsets;       // byte offsets of some N letters
};

// Records of random bases, copies of earlier stretches and runs of N, under headers of
// 1 to 300 bytes, in lines of random width with random case.
generated_file generate(std::mt19937_64& rng, std::size_t bases, int records) {
    generated_file file;
    for (int r = 0; r < records; ++r) {
        file.header_offsets.push_back(file.fasta.size());
        file.fasta += '>' + std::string(rng() % 300, 'h') + '\n';
        if (r > 0) file.apart.push_back(code_n);
        codes_vector codes;
        const std::size_t length = bases / static_cast<std::size_t>(records);
        while (codes.size() < length) {
            const unsigned kind = static_cast<unsigned>(rng() % 8);
            const std::size_t run = 1 + rng() % 300;
            if (kind < 4 || codes.size() < 100) {
                for (std::size_t i = 0; i < run; ++i)
                    codes.push_back(static_cast<base_code>(rng() % 4));
            } else if (kind < 7) {
                const std::size_t from = rng() % codes.size();
                for (std::size_t i = 0; i < run && from + i < codes.size(); ++i)
                    codes.push_back(codes[from + i]);
            } else {
                for (std::size_t i = 0; i < run % 40; ++i) codes.push_back(code_n);
            }
        }
        const std::size_t width = 1 + rng() % 80;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            if (codes[i] == code_n && rng() % 4 == 0) file.n_offsets.push_back(file.fasta.size());
            const char letter = "ACGTN"[codes[i]];
            file.fasta += rng() % 3 == 0 ? static_cast<char>(letter | 0x20) : letter;
            if ((i + 1) % width == 0 || i + 1 == codes.size()) file.fasta += '\n';
        }
        file.joined.insert(file.joined.end(), codes.begin(), codes.end());
        file.apart.insert(file.apart.end(), codes.begin(), codes.end());
    }
    return file;
}

// Byte offsets to cut at: inside a header, at a header's '>', inside a run of N, anywhere.
std::vector<std::int64_t> pick_cuts(const generated_file& file, std::mt19937_64& rng, int count) {
    std::vector<std::int64_t> cuts;
    for (int i = 0; i < count; ++i) {
        const std::size_t header = file.header_offsets[rng() % file.header_offsets.size()];
        switch (rng() % 4) {
            case 0:
                cuts.push_back(static_cast<std::int64_t>(header + 1 + rng() % 3));
                break;
            case 1:
                cuts.push_back(static_cast<std::int64_t>(header));
                break;
            case 2:
                if (!file.n_offsets.empty()) {
                    cuts.push_back(
                        static_cast<std::int64_t>(file.n_offsets[rng() % file.n_offsets.size()]));
                    break;
                }
                [[fallthrough]];
            default:
                cuts.push_back(static_cast<std::int64_t>(rng() % file.fasta.size()));
        }
    }
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

TEST(ChunkedCounting, MatchesForwardScanWhereverChunksBegin) {
    const struct {
        int k;
        std::int32_t max_distance;
        std::size_t bases;
    } settings[] = {{2, 5, 3000}, {3, 40, 6000}, {5, 100, 8000}, {6, 3999, 40000}, {6, 30, 9000}};
    temp_folder folder;
    const std::string path = folder.file("genome.fa");
    std::uint64_t seed = 500;
    int applied = 0;
    int tried = 0;
    for (const auto& setting : settings) {
        reference_counts expected = reference_counts_for(setting.k, setting.max_distance);
        recurrence_table table;
        recurrence_table_init(table, setting.k, setting.max_distance);
        for (int round = 0; round < 6; ++round, ++seed) {
            std::mt19937_64 rng(seed);
            const generated_file file =
                generate(rng, setting.bases, 1 + static_cast<int>(rng() % 6));
            ASSERT_TRUE(write_file_bytes(path, file.fasta));
            const std::vector<std::int64_t> cuts =
                pick_cuts(file, rng, 1 + static_cast<int>(rng() % 3));
            for (const bool split_records : {false, true}) {
                SCOPED_TRACE("K = " + std::to_string(setting.k) +
                             ", D = " + std::to_string(setting.max_distance) + ", seed " +
                             std::to_string(seed) + (split_records ? ", records apart" : ""));
                const codes_vector& codes = split_records ? file.apart : file.joined;
                recurrence_table_init(table, setting.k, setting.max_distance);
                genome_reader reader;
                ASSERT_TRUE(genome_reader_open(reader, path)) << reader.error;
                counting_options options;
                options.split_records = split_records;
                std::string error;
                ++tried;
                const int result = count_genome_in_chunks_at(reader, table, options, cuts, error);
                ASSERT_GE(result, 0) << error;
                if (result == 0) continue;  // a chunk too short to replay from
                ++applied;
                std::fill(expected.cells.begin(), expected.cells.end(), 0);
                reference_scan(codes, expected);
                bool same = true;
                for (std::size_t i = 0; i < table.cells.size(); ++i) {
                    same &= table.cells[i] == static_cast<std::uint32_t>(expected.cells[i]);
                }
                EXPECT_TRUE(same);
                const reference_fates fates =
                    reference_fates_of(codes, setting.k, setting.max_distance);
                EXPECT_EQ(table.positions, fates.positions);
                EXPECT_EQ(table.beyond_window, fates.beyond_window);
                EXPECT_EQ(reader.stats.bytes, file.fasta.size());
                EXPECT_EQ(reader.stats.bases, file.joined.size());
                EXPECT_EQ(reader.stats.records, file.header_offsets.size());
                EXPECT_EQ(reader.stats.n_bases,
                          static_cast<std::uint64_t>(
                              std::count(file.joined.begin(), file.joined.end(), code_n)));
            }
        }
    }
    EXPECT_GT(applied, tried / 3) << "many cuts should leave chunks long enough to replay";
}

// The generated text with what the other readings see: ambiguity letters and U between the
// bases, records without bases, names with blanks after them.
std::string with_other_letters(const std::string& fasta, std::mt19937_64& rng) {
    std::string text;
    for (const char byte : fasta) {
        if (byte == '>' && rng() % 3 == 0) text += ">empty record\n";
        text += byte;
        if (byte == '>') text += std::to_string(rng() % 1000) + " description ";
        if (byte != '\n' && byte != 'h' && rng() % 50 == 0) text += "RYUuKn"[rng() % 6];
    }
    return text;
}

struct catalogue_copy {
    std::vector<catalogued_record> records;
    bool truncated = false;
    std::uint64_t listed_end = 0;
};

// The catalogue the streaming reader keeps of `path`, read as `reading` reads.
catalogue_copy streamed_catalogue(const std::string& path, const genome_reader_options& reading,
                                  std::size_t limit) {
    genome_reader reader;
    record_catalog catalog;
    catalog.limit = limit;
    reader.catalog = &catalog;
    reader.options = reading;
    EXPECT_TRUE(genome_reader_open(reader, path));
    while (genome_reader_next(reader) > 0) {
    }
    record_catalog_finish(catalog, reader.stats.bases);
    return {catalog.records, catalog.truncated, catalog.listed_end};
}

TEST(ChunkedCounting, KeepsTheReadersLettersCatalogueAndFirstBlock) {
    temp_folder folder;
    const std::string path = folder.file("genome.fa");
    std::uint64_t seed = 900;
    int applied = 0;
    for (int round = 0; round < 8; ++round, ++seed) {
        std::mt19937_64 rng(seed);
        const int k = 3 + static_cast<int>(rng() % 4);
        const std::int32_t max_distance = round % 2 == 0 ? 60 : 3999;
        generated_file file = generate(rng, 30000, 2 + static_cast<int>(rng() % 6));
        const std::string text = with_other_letters(file.fasta, rng);
        ASSERT_TRUE(write_file_bytes(path, text));
        // Cuts in the new text: the generated offsets moved, so pick them again from its '>'
        // and N bytes.
        file.header_offsets.clear();
        file.n_offsets.clear();
        file.fasta = text;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '>') file.header_offsets.push_back(i);
            if (text[i] == 'N' || text[i] == 'n') file.n_offsets.push_back(i);
        }
        const std::vector<std::int64_t> cuts = pick_cuts(file, rng, 1);
        for (const bool ambiguity : {false, true}) {
            for (const bool read_ahead : {false, true}) {
                const std::size_t limit = read_ahead ? 3 : default_record_list_limit;
                SCOPED_TRACE("seed " + std::to_string(seed) + (ambiguity ? ", ambiguity" : "") +
                             (read_ahead ? ", first block read ahead" : "") + ", cut at " +
                             std::to_string(cuts.front()));
                const reference_reading literal = read_by_reference(text, ambiguity, true);
                genome_reader_options reading;
                reading.letters = ambiguity ? ambiguity_table.data() : base_table.data();
                reading.recognise_fastq = true;

                genome_reader reader;
                record_catalog catalog;
                catalog.limit = limit;
                reader.catalog = &catalog;
                reader.options = reading;
                ASSERT_TRUE(genome_reader_open(reader, path));
                if (read_ahead) {
                    ASSERT_TRUE(genome_reader_start(reader)) << reader.error;
                }
                recurrence_table table;
                recurrence_table_init(table, k, max_distance);
                counting_options options;
                std::string error;
                const int result = count_genome_in_chunks_at(reader, table, options, cuts, error);
                ASSERT_GE(result, 0) << error;
                if (result == 0) continue;
                ++applied;
                reference_counts expected = reference_counts_for(k, max_distance);
                reference_scan(literal.codes, expected);
                bool same = true;
                for (std::size_t i = 0; i < table.cells.size(); ++i) {
                    same &= table.cells[i] == static_cast<std::uint32_t>(expected.cells[i]);
                }
                EXPECT_TRUE(same);
                const reference_fates fates = reference_fates_of(literal.codes, k, max_distance);
                EXPECT_EQ(table.positions, fates.positions);
                EXPECT_EQ(table.beyond_window, fates.beyond_window);
                EXPECT_EQ(reader.stats.bytes, text.size());
                EXPECT_EQ(reader.stats.bases, literal.codes.size());
                EXPECT_EQ(reader.stats.records, literal.records);
                EXPECT_EQ(reader.stats.n_bases,
                          static_cast<std::uint64_t>(
                              std::count(literal.codes.begin(), literal.codes.end(), code_n)));
                // After the chunks the reader has nothing more to hand out.
                EXPECT_EQ(genome_reader_next(reader), 0);
                record_catalog_finish(catalog, reader.stats.bases);
                const catalogue_copy streamed = streamed_catalogue(path, reading, limit);
                ASSERT_EQ(catalog.records.size(), streamed.records.size());
                for (std::size_t i = 0; i < catalog.records.size(); ++i) {
                    EXPECT_EQ(catalog.records[i].name, streamed.records[i].name);
                    EXPECT_EQ(catalog.records[i].start, streamed.records[i].start);
                    EXPECT_EQ(catalog.records[i].length, streamed.records[i].length);
                }
                EXPECT_EQ(catalog.truncated, streamed.truncated);
                EXPECT_EQ(catalog.listed_end, streamed.listed_end);
            }
        }
    }
    EXPECT_GT(applied, 16) << "most cuts should leave chunks long enough to replay";
}

// One key-string planted twice, d bases apart, its second occurrence beginning `before` bases
// before the first base of the second chunk (so that with 0 < before < K it straddles the cut),
// in random bases that hold it nowhere else. The chunk replays exactly D + K - 1 bases: the
// first occurrence of a straddling key-string that recurs at D is the first base it replays.
TEST(ChunkedCounting, KeyStringsAtTheCutRecurringAtTheWindowsEdge) {
    constexpr int k = 6;
    const std::string planted = "ACGTTG";
    const std::vector<base_code> planted_codes = {0, 1, 2, 3, 3, 2};
    constexpr std::size_t line = 60;
    constexpr std::size_t cut_line = 10;  // the second chunk begins at base 600
    constexpr std::size_t cut_base = cut_line * line;
    temp_folder folder;
    const std::string path = folder.file("genome.fa");
    std::mt19937_64 rng(77);
    int cases = 0;
    for (const std::int32_t max_distance : {20, 300}) {
        for (const int before : {k, k - 1, 3, 1, 0}) {
            for (const std::int32_t d : {max_distance - 1, max_distance, max_distance + 1}) {
                SCOPED_TRACE("D = " + std::to_string(max_distance) + ", second occurrence " +
                             std::to_string(before) + " bases before the cut, " +
                             std::to_string(d) + " after the first");
                codes_vector codes(2 * cut_base);
                for (base_code& code : codes) code = static_cast<base_code>(rng() % 4);
                const std::size_t second = cut_base - static_cast<std::size_t>(before);
                const std::size_t first = second - static_cast<std::size_t>(d);
                const auto planted_at = [&](std::size_t at) {
                    return (at >= first && at < first + k) || (at >= second && at < second + k);
                };
                // Clear every other occurrence (changing a base can make one elsewhere: again).
                for (bool found = true; found;) {
                    found = false;
                    for (std::size_t at = 0; at + k <= codes.size(); ++at) {
                        if (at == first || at == second) continue;
                        if (!std::equal(planted_codes.begin(), planted_codes.end(),
                                        codes.begin() + static_cast<std::ptrdiff_t>(at)))
                            continue;
                        std::size_t change = at;
                        while (planted_at(change)) ++change;
                        codes[change] = static_cast<base_code>((codes[change] + 1) % 4);
                        found = true;
                    }
                    std::copy(planted_codes.begin(), planted_codes.end(),
                              codes.begin() + static_cast<std::ptrdiff_t>(first));
                    std::copy(planted_codes.begin(), planted_codes.end(),
                              codes.begin() + static_cast<std::ptrdiff_t>(second));
                }
                std::string fasta = ">x\n";
                for (std::size_t i = 0; i < codes.size(); ++i) {
                    fasta += "ACGT"[codes[i]];
                    if ((i + 1) % line == 0) fasta += '\n';
                }
                ASSERT_TRUE(write_file_bytes(path, fasta));
                const std::int64_t cut = static_cast<std::int64_t>(3 + cut_line * (line + 1));
                ASSERT_EQ(fasta[static_cast<std::size_t>(cut) - 1], '\n');

                recurrence_table table;
                recurrence_table_init(table, k, max_distance);
                genome_reader reader;
                ASSERT_TRUE(genome_reader_open(reader, path)) << reader.error;
                std::string error;
                ASSERT_EQ(
                    count_genome_in_chunks_at(reader, table, counting_options{}, {cut}, error), 1)
                    << error;
                ++cases;
                reference_counts expected = reference_counts_for(k, max_distance);
                reference_scan(codes, expected);
                const key_index key = key_index_of(planted);
                EXPECT_EQ(expected.at(key, std::min(d, max_distance)), d <= max_distance ? 1 : 0);
                bool same = true;
                for (std::size_t i = 0; i < table.cells.size(); ++i) {
                    same &= table.cells[i] == static_cast<std::uint32_t>(expected.cells[i]);
                }
                EXPECT_TRUE(same);
                for (std::int32_t at = 1; at <= max_distance; ++at) {
                    EXPECT_EQ(recurrence_cell(table, key, at), at == d ? 1u : 0u) << at;
                }
                const reference_fates fates = reference_fates_of(codes, k, max_distance);
                EXPECT_EQ(table.positions, fates.positions);
                EXPECT_EQ(table.beyond_window, fates.beyond_window);
            }
        }
    }
    EXPECT_EQ(cases, 30);
}

// --- FASTQ, and an observer beside the chunks ---

// What a count leaves: its status, the table, its tallies and the reader's statistics.
struct count_result {
    int status = 0;  // 1 counted, 0 declined (chunks only), -1 failed
    std::string error;
    std::vector<std::uint32_t> cells;
    std::uint64_t positions = 0;
    std::uint64_t beyond_window = 0;
    genome_stats stats;
};

void keep_table(const recurrence_table& table, const genome_reader& reader, count_result& result) {
    result.cells.assign(table.cells.begin(), table.cells.end());
    result.positions = table.positions;
    result.beyond_window = table.beyond_window;
    result.stats = reader.stats;
}

void expect_same_count(const count_result& got, const count_result& expected) {
    ASSERT_EQ(got.status, expected.status) << got.error << " / " << expected.error;
    EXPECT_EQ(got.error, expected.error);
    if (got.status < 0) return;
    EXPECT_TRUE(got.cells == expected.cells);
    EXPECT_EQ(got.positions, expected.positions);
    EXPECT_EQ(got.beyond_window, expected.beyond_window);
    EXPECT_EQ(got.stats.bytes, expected.stats.bytes);
    EXPECT_EQ(got.stats.bases, expected.stats.bases);
    EXPECT_EQ(got.stats.n_bases, expected.stats.n_bases);
    EXPECT_EQ(got.stats.records, expected.stats.records);
}

// How a test reads and counts a file.
struct test_reading {
    int k = 3;
    std::int32_t max_distance = 40;
    bool ambiguity = false;
    bool split_records = false;
    bool judged = false;  // the text is judged as nucleotides, its first block read ahead
    const counting_observer* observer = nullptr;
};

bool open_for(genome_reader& reader, const std::string& path, const test_reading& reading,
              count_result& result) {
    reader.options.letters = reading.ambiguity ? ambiguity_table.data() : base_table.data();
    reader.options.recognise_fastq = true;
    reader.options.refuse_non_nucleotides = reading.judged;
    reader.options.record_names = reading.observer != nullptr;
    EXPECT_TRUE(genome_reader_open(reader, path)) << reader.error;
    if (reading.judged && !genome_reader_start(reader)) {
        result.status = -1;
        result.error = reader.error;
        return false;
    }
    return true;
}

counting_options options_for(const test_reading& reading, int threads) {
    counting_options options;
    options.threads = threads;
    options.split_records = reading.split_records;
    options.observer = reading.observer;
    return options;
}

// The stream: one thread.
count_result streamed(const std::string& path, const test_reading& reading) {
    count_result result;
    genome_reader reader;
    if (!open_for(reader, path, reading, result)) return result;
    recurrence_table table;
    recurrence_table_init(table, reading.k, reading.max_distance);
    result.status = count_genome(reader, table, options_for(reading, 1), result.error) ? 1 : -1;
    keep_table(table, reader, result);
    return result;
}

// In chunks cut at `cuts`. When the chunks decline, the reader and the table must be as they
// were: the stream then counts with them, and `declined` is set.
count_result chunked(const std::string& path, const test_reading& reading,
                     const std::vector<std::int64_t>& cuts, bool& declined) {
    count_result result;
    genome_reader reader;
    if (!open_for(reader, path, reading, result)) return result;
    recurrence_table table;
    recurrence_table_init(table, reading.k, reading.max_distance);
    const counting_options options = options_for(reading, 2);
    result.status = count_genome_in_chunks_at(reader, table, options, cuts, result.error);
    declined = result.status == 0;
    if (declined) {
        result.status = count_genome(reader, table, options_for(reading, 1), result.error) ? 1 : -1;
    }
    keep_table(table, reader, result);
    return result;
}

struct generated_fastq {
    std::string text;
    // Byte offsets of the lines of each kind.
    std::vector<std::size_t> headers, sequences, separators, at_qualities, plus_qualities;
};

// Four-line records of reads cut from a pool (so that they recur) with N, ambiguity letters and
// U, some without bases, some with CR LF line ends, empty lines between some; a third of the
// quality lines begin with '@', a third with '+'.
generated_fastq generate_fastq(std::mt19937_64& rng, int records) {
    std::string pool;
    for (int i = 0; i < 3000; ++i) pool += "ACGTACGTacgtNRUu"[rng() % (i % 7 == 0 ? 16 : 8)];
    generated_fastq file;
    for (int r = 0; r < records; ++r) {
        const std::string eol = rng() % 8 == 0 ? "\r\n" : "\n";
        if (rng() % 10 == 0) file.text += eol;
        const std::string name = "read" + std::to_string(r);
        file.headers.push_back(file.text.size());
        file.text += "@" + name + (rng() % 2 == 0 ? " sample A" : "") + eol;
        const std::size_t length = rng() % 12 == 0 ? 0 : 1 + rng() % 400;
        file.sequences.push_back(file.text.size());
        file.text += pool.substr(rng() % (pool.size() - length), length) + eol;
        file.separators.push_back(file.text.size());
        file.text += (rng() % 2 == 0 ? "+" : "+" + name) + eol;
        std::string quality;
        for (std::size_t i = 0; i < length; ++i) quality += static_cast<char>('!' + rng() % 94);
        if (length > 0) {
            const unsigned first = static_cast<unsigned>(rng() % 3);
            if (first < 2) {
                quality[0] = first == 0 ? '@' : '+';
                (first == 0 ? file.at_qualities : file.plus_qualities).push_back(file.text.size());
            }
        }
        file.text += quality + eol;
    }
    return file;
}

enum class fastq_cut { header, record_start, sequence, separator, at_quality, plus_quality, any };

// An offset of that kind, in the middle half of the file (the chunk before holds enough bases
// to replay).
std::int64_t fastq_cut_at(const generated_fastq& file, fastq_cut kind, std::mt19937_64& rng) {
    const auto middle = [&](const std::vector<std::size_t>& offsets) {
        const std::size_t quarter = offsets.size() / 4;
        return offsets[quarter + rng() % (offsets.size() - 2 * quarter)];
    };
    switch (kind) {
        case fastq_cut::header:
            return static_cast<std::int64_t>(middle(file.headers) + 1 + rng() % 3);
        case fastq_cut::record_start:
            return static_cast<std::int64_t>(middle(file.headers));
        case fastq_cut::sequence:
            return static_cast<std::int64_t>(middle(file.sequences) + rng() % 3);
        case fastq_cut::separator:
            return static_cast<std::int64_t>(middle(file.separators));
        case fastq_cut::at_quality:
            return static_cast<std::int64_t>(middle(file.at_qualities) + rng() % 2);
        case fastq_cut::plus_quality:
            return static_cast<std::int64_t>(middle(file.plus_qualities) + rng() % 2);
        case fastq_cut::any:
            break;
    }
    return static_cast<std::int64_t>(file.text.size() / 4 + rng() % (file.text.size() / 2));
}

TEST(ChunkedCounting, FastqCutAnywhereCountsAsTheStream) {
    const struct {
        fastq_cut kind;
        const char* name;
    } cuts[] = {{fastq_cut::header, "inside a header"},
                {fastq_cut::record_start, "at a record start"},
                {fastq_cut::sequence, "in a sequence line"},
                {fastq_cut::separator, "at a '+' line"},
                {fastq_cut::at_quality, "at a quality line beginning with '@'"},
                {fastq_cut::plus_quality, "at a quality line beginning with '+'"},
                {fastq_cut::any, "anywhere"}};
    const struct {
        int k;
        std::int32_t max_distance;
    } tables[] = {{3, 40}, {2, 300}, {6, 3999}};
    temp_folder folder;
    const std::string path = folder.file("reads.fq");
    std::uint64_t seed = 1200;
    int applied = 0;
    int tried = 0;
    for (const auto& shape : tables) {
        for (const auto& cut : cuts) {
            std::mt19937_64 rng(++seed);
            const generated_fastq file = generate_fastq(rng, 300);
            // Every other file begins with a byte-order mark (cuts count from after it).
            const bool marked = seed % 2 == 0;
            ASSERT_TRUE(write_file_bytes(path, (marked ? "\xEF\xBB\xBF" : "") + file.text));
            std::vector<std::int64_t> at = {fastq_cut_at(file, cut.kind, rng)};
            if (rng() % 3 == 0) {
                at.push_back(at[0] + static_cast<std::int64_t>(file.text.size() / 8));
            }
            for (int variant = 0; variant < 8; ++variant) {
                // The large table in a few readings only: each clears 33 MB twice.
                if (shape.k == 6 && variant % 3 != 0) continue;
                test_reading reading;
                reading.k = shape.k;
                reading.max_distance = shape.max_distance;
                reading.ambiguity = (variant & 1) != 0;
                reading.split_records = (variant & 2) != 0;
                reading.judged = (variant & 4) != 0;
                SCOPED_TRACE(std::string(cut.name) + (marked ? ", marked" : "") +
                             ", K = " + std::to_string(shape.k) + ", seed " + std::to_string(seed) +
                             ", reading " + std::to_string(variant));
                const count_result expected = streamed(path, reading);
                ASSERT_EQ(expected.status, 1) << expected.error;
                bool declined = false;
                expect_same_count(chunked(path, reading, at, declined), expected);
                ++tried;
                applied += !declined;
            }
        }
    }
    EXPECT_GT(applied, tried * 3 / 4) << "most cuts should find a record start to begin at";
}

// A FASTQ text whose faults lie in the chunks: the first of them is reported, its line
// numbered in the whole text, as the stream reports it.
TEST(ChunkedCounting, FastqFaultsAreReportedAsTheStreamReportsThem) {
    // Long enough that the replay of the second chunk does not reach back to the first fault.
    std::mt19937_64 rng(1300);
    const generated_fastq file = generate_fastq(rng, 1000);
    const std::size_t late = file.headers[980];
    const std::size_t early = file.headers[20];
    const struct {
        const char* name;
        std::string text;
    } faults[] = {
        {"a line that begins no record",
         file.text.substr(0, late) + "xyz\n" + file.text.substr(late)},
        {"quality longer than the sequence",
         file.text.substr(0, late) + "@long\nACGT\n+\nIIIII\n" + file.text.substr(late)},
        {"the text ends inside a record", file.text + "@cut short\nACGT\n"},
        {"faults in both chunks", file.text.substr(0, early) + "@x\nAC\n+\nIII\n" +
                                      file.text.substr(early, late - early) + "xyz\n" +
                                      file.text.substr(late)},
    };
    temp_folder folder;
    const std::string path = folder.file("reads.fq");
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        ASSERT_TRUE(write_file_bytes(path, fault.text));
        for (const bool judged : {false, true}) {
            test_reading reading;
            reading.judged = judged;
            const count_result expected = streamed(path, reading);
            ASSERT_EQ(expected.status, -1);
            bool declined = false;
            const count_result got = chunked(
                path, reading, {static_cast<std::int64_t>(fault.text.size() / 2)}, declined);
            EXPECT_FALSE(declined);
            expect_same_count(got, expected);
        }
    }
}

// Every event an observer sees, consecutive codes joined (blocks may end anywhere).
struct event_log {
    std::vector<std::string> events;
};

void log_names(void* context, const std::vector<std::string>& names) {
    std::string event = "names";
    for (const std::string& name : names) event += " " + name;
    static_cast<event_log*>(context)->events.push_back(event);
}

void log_start(void* context) { static_cast<event_log*>(context)->events.push_back("start"); }

void log_codes(void* context, const base_code* codes, std::size_t size) {
    std::vector<std::string>& events = static_cast<event_log*>(context)->events;
    if (size == 0) return;
    if (events.empty() || events.back().rfind("codes ", 0) != 0) events.push_back("codes ");
    for (std::size_t i = 0; i < size; ++i) events.back() += "ACGTN"[codes[i]];
}

counting_observer observer_of(event_log& log) {
    counting_observer observer;
    observer.context = &log;
    observer.record_names = log_names;
    observer.record_start = log_start;
    observer.codes = log_codes;
    return observer;
}

// A FASTQ text whose one long record holds, in its quality lines, text that reads as four-line
// records for longer than a replay reaches back: a cut there is no record start.
std::string fastq_with_false_records(std::mt19937_64& rng) {
    generated_fastq before = generate_fastq(rng, 60);
    std::string quality;
    while (quality.size() < 90000) quality += "@fake\nACGTACGT\n+\nIIIIIIII\n";
    std::size_t quality_bytes = 0;
    for (const char byte : quality) quality_bytes += byte != '\n';
    std::string sequence;
    for (std::size_t i = 0; i < quality_bytes; ++i) {
        sequence += "ACGT"[rng() % 4];
        if ((i + 1) % 70 == 0 || i + 1 == quality_bytes) sequence += '\n';
    }
    const generated_fastq after = generate_fastq(rng, 60);
    return before.text + "@long\n" + sequence + "+\n" + quality + after.text;
}

TEST(ChunkedCounting, ObserverSeesWhatTheStreamShows) {
    temp_folder folder;
    const std::string path = folder.file("genome");
    std::uint64_t seed = 1400;
    int applied = 0;
    int tried = 0;
    for (int round = 0; round < 12; ++round) {
        std::mt19937_64 rng(++seed);
        std::string text;
        std::vector<std::int64_t> cuts;
        const int form = round % 3;
        if (form == 0) {
            const generated_file file = generate(rng, 30000, 2 + static_cast<int>(rng() % 6));
            text = file.fasta;
            cuts = pick_cuts(file, rng, 1);
        } else if (form == 1) {
            const generated_fastq file = generate_fastq(rng, 300);
            text = file.text;
            cuts = {fastq_cut_at(file, static_cast<fastq_cut>(rng() % 7), rng)};
        } else {
            // The cut falls where the text looks like four-line records and is none.
            text = fastq_with_false_records(rng);
            const std::size_t fake = text.find("@fake");
            cuts = {static_cast<std::int64_t>(fake + 80000)};
        }
        ASSERT_TRUE(write_file_bytes(path, text));
        for (int variant = 0; variant < 4; ++variant) {
            SCOPED_TRACE("form " + std::to_string(form) + ", seed " + std::to_string(seed) +
                         ", reading " + std::to_string(variant));
            event_log streamed_log;
            event_log chunked_log;
            const counting_observer streamed_observer = observer_of(streamed_log);
            const counting_observer chunked_observer = observer_of(chunked_log);
            test_reading reading;
            reading.k = variant < 3 ? 3 : 6;
            reading.max_distance = variant < 3 ? 40 : 3999;
            reading.ambiguity = (variant & 1) != 0;
            reading.split_records = (variant & 1) != 0;
            reading.judged = true;
            reading.observer = &streamed_observer;
            const count_result expected = streamed(path, reading);
            ASSERT_EQ(expected.status, 1) << expected.error;
            reading.observer = &chunked_observer;
            bool declined = false;
            expect_same_count(chunked(path, reading, cuts, declined), expected);
            EXPECT_TRUE(chunked_log.events == streamed_log.events);
            EXPECT_GT(streamed_log.events.size(), std::size_t{2});
            ++tried;
            applied += !declined;
            // Without an observer a false cut leaves the file to the stream.
            if (form == 2 && variant == 0) {
                test_reading plain = reading;
                plain.observer = nullptr;
                expect_same_count(chunked(path, plain, cuts, declined), streamed(path, plain));
                EXPECT_TRUE(declined);
            }
        }
    }
    EXPECT_GT(applied, tried * 3 / 4);

    // Tables complete at every record end cannot be had from chunks.
    event_log log;
    counting_observer observer = observer_of(log);
    observer.complete_tables = true;
    test_reading reading;
    reading.observer = &observer;
    bool declined = false;
    (void)chunked(path, reading, {100}, declined);
    EXPECT_TRUE(declined);
}

}  // namespace
}  // namespace keydist
