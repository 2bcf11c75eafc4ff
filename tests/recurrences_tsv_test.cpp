// The recurrences table without a baseline, as the writers make it on one thread and on several:
// into a file written at chosen offsets, into a file that is only appended to (one thread then
// writes what the others format), after bytes already in the file, and per record after a lead.
// Every form must hold exactly the rows a literal formatting of every cell gives; a write that
// fails part-way must fail the output and end every thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "report/bgzf_output.h"
#include "report/output_file.h"
#include "report/record_tables.h"
#include "report/tsv_tables.h"
#include "support/bgzf_reading.h"
#include "support/table_counts.h"
#include "support/temp_folder.h"
#include "support/tsv_reference.h"

namespace keydist {
namespace {

const std::string header = "key_string\tdistance\tcount\n";

// A table of K and max_distance whose counts take every length of text: zeros, one to three
// digits, the edges 999 and 1000, up to 16 bits, and now and then far past them (carries).
recurrence_table random_table(int key_length, std::int32_t max_distance, std::uint32_t seed) {
    recurrence_table table;
    recurrence_table_init(table, key_length, max_distance);
    std::mt19937_64 random(seed);
    const std::size_t cells =
        static_cast<std::size_t>(table.key_count) * static_cast<std::size_t>(table.window);
    // Sixteen equally likely ranges, from [low, low + span).
    static const std::uint64_t low[16] = {0, 0, 0, 0, 0, 1, 1, 1, 10, 10, 100, 999, 0, 0, 1, 1};
    static const std::uint64_t span[16] = {1,  1,  1,   1, 1,     9,     9, 9,
                                           90, 90, 900, 2, 65536, 65536, 5, 5};
    for (std::size_t cell = 0; cell < cells; ++cell) {
        const std::uint64_t draw = random();
        const std::uint64_t rest = draw / 16;
        const std::uint64_t count =
            rest % 5000 == 0 ? rest >> 16 : low[draw % 16] + rest % span[draw % 16];
        if ((count >> table_cell_bits) != 0) {
            set_count(table, cell, count);
        } else {
            table.cells[cell] = static_cast<table_cell>(count);
        }
    }
    return table;
}

struct table_case {
    const char* name;
    int key_length;
    std::int32_t max_distance;
};

// Slices of many keys, a step of distances crossed within a row, more distances than a slice's
// rows (one key a slice), many small slices, one key-string only.
const table_case table_cases[] = {
    {"K=4, distances 0-3999", 4, 3999},
    {"K=3, distances 0-699", 3, 699},
    {"K=2, distances 0-69999", 2, 69999},
    {"K=8, distances 0-7", 8, 7},
    {"K=1, distance 0", 1, 0},
};

std::string file_text(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(read_file_bytes(path, bytes));
    return bytes;
}

TEST(RecurrencesTsv, EveryThreadCountAndDestinationWritesTheLiteralRows) {
    std::uint32_t seed = 1;
    for (const table_case& c : table_cases) {
        SCOPED_TRACE(c.name);
        const recurrence_table table = random_table(c.key_length, c.max_distance, seed++);
        const std::string rows = reference_recurrence_rows(table, "");
        ASSERT_GT(rows.size(), 0u);
        for (int threads = 1; threads <= 4; ++threads) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            temp_folder folder;
            // A finished output, put in place: written at chosen offsets.
            {
                output_file output;
                std::string error;
                ASSERT_TRUE(open_output_file(output, folder.file("t.tsv"), error)) << error;
                write_recurrences_tsv(output.sink, table, nullptr, nullptr, threads);
                ASSERT_TRUE(finish_output_file(output, error)) << error;
                ASSERT_TRUE(put_output_file_in_place(output, error)) << error;
                EXPECT_TRUE(file_text(folder.file("t.tsv")) == header + rows);
            }
            // A file opened to append to, with bytes already in it, then more after the table.
            // And a file whose descriptor already stands past a few bytes.
            for (const int mode : {O_APPEND, 0}) {
                const std::string path = folder.file(mode == O_APPEND ? "a.tsv" : "p.tsv");
                ASSERT_TRUE(write_file_bytes(path, "before\n"));
                const int fd = ::open(path.c_str(), O_WRONLY | mode);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::lseek(fd, 0, SEEK_END), 7);
                report_sink sink;
                report_sink_attach(sink, fd, path, true);
                write_recurrences_tsv(sink, table, nullptr, nullptr, threads);
                report_sink_write(sink, "after\n");
                ASSERT_TRUE(report_sink_close(sink)) << sink.error;
                EXPECT_TRUE(file_text(path) == "before\n" + header + rows + "after\n");
            }
        }
    }
}

// Compressed, the table is BGZF blocks of at most 64 KiB (made on every thread when written at
// chosen offsets, else by the sink) that hold the literal rows, with what was written before and
// after it.
TEST(RecurrencesTsv, CompressedEveryThreadCountAndDestinationHoldsTheLiteralRows) {
    std::uint32_t seed = 11;
    for (const table_case& c : table_cases) {
        SCOPED_TRACE(c.name);
        const recurrence_table table = random_table(c.key_length, c.max_distance, seed++);
        const std::string rows = reference_recurrence_rows(table, "");
        for (int threads = 1; threads <= 4; ++threads) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            temp_folder folder;
            for (const int mode : {-1, O_APPEND}) {
                SCOPED_TRACE(mode == O_APPEND ? "appended" : "an output file");
                const std::string path = folder.file(mode == O_APPEND ? "a.tsv.gz" : "t.tsv.gz");
                std::string error;
                output_file output;
                report_sink appended;
                if (mode == O_APPEND) {
                    ASSERT_TRUE(write_file_bytes(path, ""));
                    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
                    ASSERT_GE(fd, 0);
                    report_sink_attach(appended, fd, path, true);
                } else {
                    ASSERT_TRUE(open_output_file(output, path, error)) << error;
                }
                report_sink& sink = mode == O_APPEND ? appended : output.sink;
                compress_sink(sink);
                report_sink_write(sink, "before\n");
                write_recurrences_tsv(sink, table, nullptr, nullptr, threads);
                report_sink_write(sink, "after\n");
                if (mode == O_APPEND) {
                    ASSERT_TRUE(report_sink_close(sink)) << sink.error;
                } else {
                    ASSERT_TRUE(finish_output_file(output, error)) << error;
                    ASSERT_TRUE(put_output_file_in_place(output, error)) << error;
                }
                std::string held;
                std::string fault;
                EXPECT_TRUE(read_bgzf_blocks(file_text(path), held, fault)) << fault;
                EXPECT_TRUE(held == "before\n" + header + rows + "after\n");
            }
        }
    }
}

TEST(RecurrencesTsv, RecordRowsFollowTheirLeadForAllKeysTheListedOnesAndTheirDistances) {
    recurrence_table table = random_table(3, 1200, 7);
    temp_folder folder;
    const std::string path = folder.file("r.tsv");
    // All keys; then only some, the others emptied.
    const std::string all = reference_recurrence_rows(table, "chr 1\t");
    std::vector<key_index> listed;
    for (key_index key = 0; key < table.key_count; ++key) {
        if (key % 5 == 1 || key == table.key_count - 1) {
            listed.push_back(key);
            continue;
        }
        for (std::int32_t d = 0; d < table.window; ++d) {
            set_count(table, static_cast<std::size_t>(key) * 1201 + static_cast<std::size_t>(d), 0);
        }
    }
    const std::string some = reference_recurrence_rows(table, "second\t", &listed);
    ASSERT_TRUE(all.size() > some.size() && some.size() > 0);
    // A short record: nothing beyond its last distance, counts past 16 bits up to it.
    recurrence_table short_record = table;
    const std::int32_t last = 700;
    for (const key_index key : listed) {
        const std::size_t row = static_cast<std::size_t>(key) * 1201;
        for (std::int32_t d = last + 1; d < table.window; ++d) {
            set_count(short_record, row + static_cast<std::size_t>(d), 0);
        }
        set_count(short_record, row + static_cast<std::size_t>(last), 70000 + key);
        set_count(short_record, row + static_cast<std::size_t>(key % last), 1u << 20);
    }
    const std::string short_rows = reference_recurrence_rows(short_record, "third\t", &listed);
    recurrence_table full = random_table(3, 1200, 7);
    output_file output;
    std::string error;
    ASSERT_TRUE(open_output_file(output, path, error)) << error;
    write_record_recurrences_header(output.sink, false);
    write_record_recurrences_rows(output.sink, "chr 1", full, nullptr, nullptr);
    write_record_recurrences_rows(output.sink, "second", table, nullptr, nullptr, &listed);
    write_record_recurrences_rows(output.sink, "third", short_record, nullptr, nullptr, &listed,
                                  last);
    ASSERT_TRUE(finish_output_file(output, error)) << error;
    ASSERT_TRUE(put_output_file_in_place(output, error)) << error;
    EXPECT_TRUE(file_text(path) == "record\t" + header + all + some + short_rows);
}

// In a child process whose files may not pass 1 MB: the table's writes fail part-way on every
// thread count, the output reports it and the threads end.
TEST(RecurrencesTsv, AWriteThatFailsFailsTheOutputOnEveryThreadCount) {
    const recurrence_table table = random_table(4, 3999, 3);
    temp_folder folder;
    for (int threads = 1; threads <= 3; ++threads) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{rlim_t{1} << 20, rlim_t{1} << 20};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
            output_file output;
            std::string error;
            if (!open_output_file(output, folder.file("f.tsv"), error)) ::_exit(4);
            write_recurrences_tsv(output.sink, table, nullptr, nullptr, threads);
            const bool finished = finish_output_file(output, error);
            discard_output_file(output);
            ::_exit(!finished && error.find("File too large") != std::string::npos ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_TRUE(folder_entries(folder.path).empty());
}

}  // namespace
}  // namespace keydist
