// count_genome with its reader thread and its applier of held-back counts: the table must be the
// one a plain counter fills, cell for cell, for any number of threads, with and without record
// breaks, with cells past 16 bits, and a read error must end the run cleanly.
#include "counting/genome_counting.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "counting/chunked_counting.h"
#include "counting/recurrence_counter.h"
#include "sequence/genome_reader.h"
#include "support/compress_bytes.h"
#include "support/gzip_bytes.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

// A genome of several million bases, so that it spans many reader blocks and fills the count
// buckets of a K = 6 table several times: random bases with copies of recent stretches (dense
// recurrences), runs of N and records of uneven length.
struct generated_genome {
    std::string fasta;
    std::vector<base_code> codes;
    std::vector<std::size_t> record_starts;  // offsets in `codes`
};

void write_fasta(generated_genome& genome, std::mt19937_64& rng);

generated_genome make_genome(std::size_t bases, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    generated_genome genome;
    genome.codes.reserve(bases);
    while (genome.codes.size() < bases) {
        const std::size_t kind = rng() % 10;
        const std::size_t length =
            std::min<std::size_t>(bases - genome.codes.size(), 1 + rng() % 30000);
        if (kind < 6 || genome.codes.size() < 5000) {
            for (std::size_t i = 0; i < length; ++i)
                genome.codes.push_back(static_cast<base_code>(rng() % 4));
        } else if (kind < 9) {
            const std::size_t from = genome.codes.size() - 1 - rng() % 5000;
            for (std::size_t i = 0; i < length; ++i) genome.codes.push_back(genome.codes[from + i]);
        } else {
            for (std::size_t i = 0; i < length % 200; ++i) genome.codes.push_back(code_n);
        }
    }
    genome.codes.resize(bases);
    write_fasta(genome, rng);
    return genome;
}

// Writes genome.fasta for genome.codes, in records of up to 3 million bases.
void write_fasta(generated_genome& genome, std::mt19937_64& rng) {
    std::size_t next_record = 0;
    std::size_t column = 0;
    for (std::size_t i = 0; i < genome.codes.size(); ++i) {
        if (i == next_record) {
            if (column != 0) genome.fasta += '\n';
            column = 0;
            genome.record_starts.push_back(i);
            genome.fasta += ">record " + std::to_string(genome.record_starts.size()) + "\n";
            next_record += 1 + rng() % 3000000;
        }
        const char letter = "ACGTN"[genome.codes[i]];
        genome.fasta += rng() % 5 == 0 ? static_cast<char>(letter | 0x20) : letter;
        if (++column == 60) {
            genome.fasta += '\n';
            column = 0;
        }
    }
    genome.fasta += '\n';
}

// Long runs of units of one to four bases between random stretches, with a few N: the cells of
// the units pass 2^16 many times over.
generated_genome make_carrying_genome(std::size_t bases, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    generated_genome genome;
    while (genome.codes.size() < bases) {
        std::vector<base_code> unit(1 + rng() % 4);
        for (base_code& code : unit) code = static_cast<base_code>(rng() % 4);
        const std::size_t run = 200000 + rng() % 400000;
        for (std::size_t i = 0; i < run; ++i) {
            genome.codes.push_back(rng() % 20000 == 0 ? code_n : unit[i % unit.size()]);
        }
        for (std::size_t i = 0; i < 20000; ++i) {
            genome.codes.push_back(static_cast<base_code>(rng() % 4));
        }
    }
    genome.codes.resize(bases);
    write_fasta(genome, rng);
    return genome;
}

const generated_genome& shared_genome() {
    static const generated_genome genome = make_genome(9000000, 42);
    return genome;
}

// The plain counter, counts added where they fall, over the whole genome at once.
void count_plainly(recurrence_table& table, const generated_genome& genome, bool split_records) {
    recurrence_counter counter;
    counter_start(counter, table);
    std::size_t done = 0;
    if (split_records) {
        for (const std::size_t start : genome.record_starts) {
            count_recurrences(counter, table, genome.codes.data() + done, start - done);
            counter_break(counter);
            done = start;
        }
    }
    count_recurrences(counter, table, genome.codes.data() + done, genome.codes.size() - done);
}

bool same_cells(const recurrence_table& got, const recurrence_table& expected) {
    for (std::int32_t row = 0; row < expected.key_count; ++row) {
        for (std::int32_t d = 0; d < expected.window; ++d) {
            if (recurrence_cell(got, row, d) != recurrence_cell(expected, row, d)) {
                ADD_FAILURE() << "first difference: row " << row << ", distance " << d << ": "
                              << recurrence_cell(got, row, d) << " instead of "
                              << recurrence_cell(expected, row, d);
                return false;
            }
        }
    }
    return true;
}

struct counted {
    bool ok = false;
    std::string error;
    genome_stats last_progress;
    int progress_calls = 0;
};

counted count_file(const std::string& path, recurrence_table& table, int threads,
                   bool split_records, bool sparse_allowed = false) {
    counted result;
    genome_reader reader;
    EXPECT_TRUE(genome_reader_open(reader, path)) << reader.error;
    counting_options options;
    options.threads = threads;
    options.split_records = split_records;
    options.sparse_allowed = sparse_allowed;
    options.progress_context = &result;
    options.progress = [](void* context, const genome_stats& stats) {
        counted& into = *static_cast<counted*>(context);
        EXPECT_GE(stats.bases, into.last_progress.bases) << "progress goes backwards";
        into.last_progress = stats;
        ++into.progress_calls;
    };
    result.ok = count_genome(reader, table, options, result.error);
    return result;
}

TEST(CountGenome, SameTableForAnyThreadCount) {
    const generated_genome& genome = shared_genome();
    temp_folder folder;
    const std::string path = folder.file("genome.fa");
    ASSERT_TRUE(write_file_bytes(path, genome.fasta));

    for (const int k : {3, 6}) {
        for (const bool split_records : {false, true}) {
            recurrence_table expected;
            recurrence_table_init(expected, k);
            count_plainly(expected, genome, split_records);
            for (const int threads : {1, 2, 3}) {
                SCOPED_TRACE("K " + std::to_string(k) + ", threads " + std::to_string(threads) +
                             (split_records ? ", records apart" : ", records joined"));
                recurrence_table table;
                recurrence_table_init(table, k);
                const counted result = count_file(path, table, threads, split_records);
                ASSERT_TRUE(result.ok) << result.error;
                EXPECT_TRUE(same_cells(table, expected));
                EXPECT_EQ(table.positions, expected.positions);
                EXPECT_EQ(table.beyond_window, expected.beyond_window);
                EXPECT_GT(result.progress_calls, 1);
                EXPECT_EQ(result.last_progress.bases, genome.codes.size());
                EXPECT_EQ(result.last_progress.records, genome.record_starts.size());
            }
        }
    }
}

// Cells that pass 16 bits while counts are held back, applied on another thread or counted in
// chunks: no carry may be lost or doubled.
// A file large enough to be counted in chunks must first be recognised as the stream recognises
// it: a compressed file is never read as text, and a byte-order mark is skipped (a header behind
// it is still a header), whatever the format.
TEST(CountGenome, EveryFormatAndByteOrderMarkAboveTheChunkingSize) {
    const generated_genome& genome = shared_genome();
    const std::string mark = "\xEF\xBB\xBF";
    // A header of base letters, read as bases if the mark hid it.
    const std::string marked = mark + ">ACGTACGTAAAAAAAAAAAAAAAAAAAAAAAA\n" + genome.fasta;
    ASSERT_GT(genome.fasta.size(), std::size_t{8} << 20);
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"plain", genome.fasta},
        {"plain with a mark", marked},
        {"gzip", gzip_compress(genome.fasta, 1)},
        {"xz", xz_compress(genome.fasta, 0)},
        {"bzip2", bzip2_compress(genome.fasta, 9)},
        {"zstd", zstd_compress(genome.fasta, 1)},
        {"zstd with a mark", zstd_compress(marked, 1)},
    };
    temp_folder folder;
    for (const bool split_records : {false, true}) {
        recurrence_table expected;
        recurrence_table_init(expected, 3);
        count_plainly(expected, genome, split_records);
        for (const auto& file : files) {
            SCOPED_TRACE(std::string(file.name) + (split_records ? ", records apart" : ""));
            ASSERT_FALSE(file.bytes.empty());
            const std::string path = folder.file("genome");
            ASSERT_TRUE(write_file_bytes(path, file.bytes));
            {
                recurrence_table table;
                recurrence_table_init(table, 3);
                const counted result = count_file(path, table, 2, split_records);
                ASSERT_TRUE(result.ok) << result.error;
                EXPECT_TRUE(same_cells(table, expected));
                EXPECT_EQ(table.positions, expected.positions);
                EXPECT_EQ(table.beyond_window, expected.beyond_window);
                EXPECT_EQ(result.last_progress.bases, genome.codes.size());
            }
        }
    }
}

TEST(CountGenome, CarriesOnEveryPath) {
    const generated_genome genome = make_carrying_genome(3000000, 43);
    temp_folder folder;
    const std::string path = folder.file("genome.fa");
    const std::string zipped = folder.file("genome.fa.gz");
    ASSERT_TRUE(write_file_bytes(path, genome.fasta));
    ASSERT_TRUE(write_file_bytes(zipped, gzip_compress(genome.fasta, 1)));
    const std::int64_t size = static_cast<std::int64_t>(genome.fasta.size());
    for (const bool split : {false, true}) {
        recurrence_table expected;
        recurrence_table_init(expected, 6);
        count_plainly(expected, genome, split);
        ASSERT_FALSE(expected.carries.empty()) << "the genome was meant to carry";
        // One thread; the pipeline with its applier thread (a compressed file); three chunks.
        for (const int way : {0, 1, 2}) {
            SCOPED_TRACE("way " + std::to_string(way) + (split ? ", records apart" : ""));
            recurrence_table table;
            recurrence_table_init(table, 6);
            if (way < 2) {
                const counted result = count_file(way == 0 ? path : zipped, table, 1 + way, split);
                ASSERT_TRUE(result.ok) << result.error;
            } else {
                genome_reader reader;
                ASSERT_TRUE(genome_reader_open(reader, path)) << reader.error;
                counting_options options;
                options.split_records = split;
                std::string error;
                ASSERT_EQ(count_genome_in_chunks_at(reader, table, options,
                                                    {size / 3, 2 * size / 3}, error),
                          1)
                    << error;
            }
            EXPECT_TRUE(same_cells(table, expected));
            EXPECT_EQ(table.positions, expected.positions);
            EXPECT_EQ(table.beyond_window, expected.beyond_window);
        }
    }
}

// Where the caller allows it, a small genome is counted into a sparse table; a compressed file
// that yields more than a sparse table takes turns dense on the way. Both hold the same counts.
TEST(CountGenome, SparseTableForSmallGenomes) {
    const generated_genome small = make_genome(1500000, 7);
    const generated_genome& large = shared_genome();
    temp_folder folder;
    const std::string small_path = folder.file("small.fa");
    ASSERT_TRUE(write_file_bytes(small_path, small.fasta));
    const std::string large_path = folder.file("large.fa.gz");
    ASSERT_TRUE(write_file_bytes(large_path, gzip_compress(large.fasta, 6)));
    const struct {
        const generated_genome* genome;
        const std::string* path;
        bool stays_sparse;
    } cases[] = {{&small, &small_path, true}, {&large, &large_path, false}};
    for (const auto& c : cases) {
        for (const bool split_records : {false, true}) {
            recurrence_table expected;
            recurrence_table_init(expected, 6);
            count_plainly(expected, *c.genome, split_records);
            for (const int threads : {1, 2}) {
                SCOPED_TRACE(*c.path + ", threads " + std::to_string(threads) +
                             (split_records ? ", records apart" : ", records joined"));
                recurrence_table table;
                recurrence_table_init(table, 6);
                const counted result = count_file(*c.path, table, threads, split_records, true);
                ASSERT_TRUE(result.ok) << result.error;
                EXPECT_EQ(table.sparse, c.stays_sparse);
                EXPECT_EQ(table.positions, expected.positions);
                EXPECT_EQ(table.beyond_window, expected.beyond_window);
                recurrence_table_make_dense(table);
                EXPECT_TRUE(same_cells(table, expected));
            }
        }
    }
}

// A compressed genome that breaks off after some blocks: every thread count reports the error
// and returns (no thread left waiting).
TEST(CountGenome, ReadErrorEndsTheRun) {
    const generated_genome& genome = shared_genome();
    std::string compressed = gzip_compress(genome.fasta, 1);
    ASSERT_FALSE(compressed.empty());
    compressed.resize(compressed.size() / 2);
    temp_folder folder;
    const std::string path = folder.file("broken.fa.gz");
    ASSERT_TRUE(write_file_bytes(path, compressed));
    for (const int k : {3, 6}) {
        for (const int threads : {1, 2, 3}) {
            SCOPED_TRACE("K " + std::to_string(k) + ", threads " + std::to_string(threads));
            recurrence_table table;
            recurrence_table_init(table, k);
            const counted result = count_file(path, table, threads, false);
            EXPECT_FALSE(result.ok);
            EXPECT_NE(result.error.find("broken.fa.gz"), std::string::npos) << result.error;
        }
    }
}

}  // namespace
}  // namespace keydist
