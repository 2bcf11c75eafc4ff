// BGZF blocks made in memory: whatever the bytes (text, bytes that do not compress, sizes on and
// around a block's limit), the blocks with the end-of-file block read back as those bytes
// through a literal block-by-block reading, htslib's reader and bgzip's own test.
#include "report/bgzf_blocks.h"

#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "support/bgzf_reading.h"
#include "support/run_process.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

std::string random_bytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
    return bytes;
}

std::string rows(std::size_t size) {
    std::string text;
    for (std::size_t row = 0; text.size() < size; ++row)
        text +=
            "ACGTAC\t" + std::to_string(row % 5000) + "\t" + std::to_string(row * 7 % 997) + "\n";
    text.resize(size);
    return text;
}

// What htslib reads from the BGZF file at `path`.
std::string htslib_read(const std::string& path) {
    std::string bytes;
    BGZF* stream = bgzf_open(path.c_str(), "r");
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr) return bytes;
    EXPECT_EQ(bgzf_compression(stream), 2);  // BGZF, not plain gzip
    char buffer[1 << 15];
    ssize_t read;
    while ((read = bgzf_read(stream, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(read));
    EXPECT_EQ(read, 0);
    bgzf_close(stream);
    return bytes;
}

TEST(BgzfBlocks, ReadBackAsTheirBytesWhateverTheBytes) {
    const std::size_t block = bgzf_block_input;
    struct bytes_case {
        const char* name;
        std::string bytes;
    };
    const bytes_case cases[] = {
        {"one byte", "x"},
        {"rows, one block's worth", rows(block)},
        {"rows, one byte past a block", rows(block + 1)},
        {"random bytes, one block's worth (stored)", random_bytes(block, 1)},
        {"random bytes, three blocks and a bit", random_bytes(3 * block + 17, 2)},
        {"rows, then random bytes, then rows",
         rows(100000) + random_bytes(2 * block - 3, 3) + rows(300001)},
        {"nothing", ""},
    };
    bgzf_deflater deflater;  // one for all, as a thread keeps its own
    temp_folder folder;
    for (const bytes_case& c : cases) {
        SCOPED_TRACE(c.name);
        bgzf_make_blocks(deflater, c.bytes.data(), c.bytes.size());
        std::string file(reinterpret_cast<const char*>(deflater.blocks.get()), deflater.size);
        file.append(reinterpret_cast<const char*>(bgzf_end_marker), bgzf_end_marker_size);
        std::string held;
        std::string fault;
        EXPECT_TRUE(read_bgzf_blocks(file, held, fault)) << fault;
        EXPECT_TRUE(held == c.bytes);

        const std::string path = folder.file("blocks.gz");
        ASSERT_TRUE(write_file_bytes(path, file));
        EXPECT_TRUE(htslib_read(path) == c.bytes);
        if (::access("/usr/bin/bgzip", X_OK) == 0) {
            process_options options;
            options.arguments = {"-t", path};
            const process_result test = run_process("/usr/bin/bgzip", "", options);
            EXPECT_EQ(test.exit_status, 0) << test.failure << test.err;
        }
    }
}

}  // namespace
}  // namespace keydist
