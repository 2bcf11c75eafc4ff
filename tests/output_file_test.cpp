// A large output file: its bytes reach the disk's queue while it is written (the writing-out
// starts every few megabytes, short of the bytes still buffered), and the finished file holds
// exactly what was written, piece by piece and in pieces larger than the buffer.
#include "report/output_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.h"

namespace keydist {
namespace {

TEST(OutputFile, StartsWritingOutWhileTheFileIsWritten) {
    temp_folder folder;
    const std::string target = folder.file("large.tsv");
    output_file output;
    std::string error;
    ASSERT_TRUE(open_output_file(output, target, error)) << error;
    EXPECT_TRUE(output.sink.early_writeback);
    std::string expected;
    std::string piece;
    for (int i = 0; expected.size() < (std::size_t{20} << 20); ++i) {
        piece = std::to_string(i) + "\tsome row of a table\n";
        if (i % 1000 == 999) piece.append(std::size_t{3} << 20, 'x');  // past the buffer
        report_sink_write(output.sink, piece);
        expected += piece;
    }
    // Every byte sent to the file so far but the last few megabytes is on its way to the disk.
    EXPECT_EQ(output.sink.written + output.sink.used, expected.size());
    EXPECT_GT(output.sink.writeback_from, 0u);
    EXPECT_LE(output.sink.writeback_from, output.sink.written);
    EXPECT_LT(output.sink.written - output.sink.writeback_from, std::uint64_t{8} << 20);
    ASSERT_TRUE(finish_output_file(output, error)) << error;
    ASSERT_TRUE(put_output_file_in_place(output, error)) << error;
    std::string bytes;
    ASSERT_TRUE(read_file_bytes(target, bytes));
    EXPECT_TRUE(bytes == expected);

    // Standard output is written as it comes, never synced.
    output_file standard;
    ASSERT_TRUE(open_output_file(standard, "-", error)) << error;
    EXPECT_FALSE(standard.sink.early_writeback);
}

}  // namespace
}  // namespace keydist
