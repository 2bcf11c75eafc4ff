// Decompression of xz, bzip2 and Zstandard genomes (and gzip through the same entry): every
// layout, read in pieces of any size, gives back the text exactly; every cut-short or damaged
// stream is an error; formats are told apart by content.
#include "sequence/decompression.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/compress_bytes.h"
#include "support/gzip_bytes.h"

namespace keydist {
namespace {

struct decompressed {
    long last = 0;  // the last decompressor_read result: 0 at a clean end, -1 after an error
    std::string text;
    std::string error;
    compression format = compression::none;
};

// Sends `file` through a packet socket in pieces of `piece` bytes (every read() returns exactly
// one piece) and decompresses it `capacity` bytes a call, the way the genome reader does: the
// first bytes are read before the format is told.
decompressed decompress_in_pieces(const std::string& file, std::size_t piece,
                                  std::size_t capacity) {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
    std::thread writer([&file, piece, fd = ends[1]] {
        for (std::size_t at = 0; at < file.size(); at += piece) {
            const std::size_t size = std::min(piece, file.size() - at);
            if (::send(fd, file.data() + at, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
                break;  // the reader has stopped after an error
            }
        }
        ::close(fd);
    });
    decompressed result;
    std::vector<unsigned char> head(1 << 20);
    std::size_t have = 0;
    while (have < compression_magic_size) {
        const ssize_t got = ::read(ends[0], head.data() + have, head.size() - have);
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
    }
    result.format = compression_of(head.data(), have);
    if (result.format != compression::none) {
        decompressor_ptr state =
            decompressor_start(result.format, ends[0], head.data(), have, "test", result.error);
        EXPECT_TRUE(state) << result.error;
        std::vector<unsigned char> out(capacity);
        if (state) {
            while ((result.last = decompressor_read(*state, out.data(), capacity, result.error)) >
                   0) {
                EXPECT_LE(static_cast<std::size_t>(result.last), capacity);
                result.text.append(reinterpret_cast<const char*>(out.data()),
                                   static_cast<std::size_t>(result.last));
            }
        }
    }
    ::close(ends[0]);
    writer.join();
    return result;
}

std::string random_text(std::mt19937& random, std::size_t size) {
    std::string text;
    while (text.size() < size) {
        if (random() % 50 == 0) text += "\n>record\n";
        text.push_back("ACGTacgtN\n"[random() % 10]);
    }
    return text;
}

struct format_case {
    const char* name;
    compression format;
    std::function<std::string(const std::string&)> compress;
};

const format_case formats[] = {
    {"gzip", compression::gzip, [](const std::string& t) { return gzip_compress(t); }},
    {"xz", compression::xz, [](const std::string& t) { return xz_compress(t); }},
    {"bzip2", compression::bzip2, [](const std::string& t) { return bzip2_compress(t); }},
    {"zstd", compression::zstd, [](const std::string& t) { return zstd_compress(t); }},
};

TEST(Decompression, EveryLayoutReadInPiecesOfAnySizeGivesTheText) {
    std::mt19937 random(13);
    const std::string text = random_text(random, 300000);
    for (const format_case& f : formats) {
        const std::string one = f.compress(text);
        ASSERT_FALSE(one.empty()) << f.name;
        std::vector<std::pair<std::string, std::string>> layouts = {
            {"one stream", one},
            {"three streams", f.compress(text.substr(0, 1000)) +
                                  f.compress(text.substr(1000, 100000)) +
                                  f.compress(text.substr(101000))},
            {"an empty stream between two",
             f.compress(text.substr(0, 5)) + f.compress("") + f.compress(text.substr(5))},
        };
        if (f.format == compression::zstd) {
            layouts.push_back({"skippable frames first and between",
                               zstd_skippable_frame("note") + zstd_compress(text.substr(0, 7)) +
                                   zstd_skippable_frame(std::string(70000, 'x')) +
                                   zstd_compress(text.substr(7))});
        }
        for (const auto& [layout, file] : layouts) {
            for (const std::size_t piece :
                 {std::size_t{1}, std::size_t{7}, std::size_t{4096}, file.size()}) {
                // One byte at a time is slow through a socket: only for the first 64 kB-ish.
                if (piece == 1 && file.size() > 70000) continue;
                for (const std::size_t capacity : {std::size_t{1000}, std::size_t{1} << 20}) {
                    SCOPED_TRACE(std::string(f.name) + ", " + layout + ", pieces of " +
                                 std::to_string(piece) + ", capacity " + std::to_string(capacity));
                    const decompressed got = decompress_in_pieces(file, piece, capacity);
                    EXPECT_EQ(got.format, f.format);
                    ASSERT_EQ(got.last, 0) << got.error;
                    EXPECT_TRUE(got.text == text);
                }
            }
        }
    }
}

TEST(Decompression, EveryCutShortStreamIsAnError) {
    std::mt19937 random(14);
    const std::string text = random_text(random, 3000);
    for (const format_case& f : formats) {
        const std::string file = f.compress(text) + f.compress(text.substr(0, 100));
        const std::size_t first = f.compress(text).size();
        // Every cut in the headers and the trailers, every 29th in between.
        for (std::size_t cut = compression_magic_size; cut < file.size(); ++cut) {
            const bool near_an_end =
                cut < 40 || (cut > first - 40 && cut < first + 40) || cut > file.size() - 40;
            if (!near_an_end && cut % 29 != 0) continue;
            if (cut == first) continue;  // between two streams: a whole file of one stream
            SCOPED_TRACE(std::string(f.name) + " cut to " + std::to_string(cut) + " of " +
                         std::to_string(file.size()) + " bytes");
            const decompressed got = decompress_in_pieces(file.substr(0, cut), 4096, 1 << 20);
            ASSERT_EQ(got.last, -1);
            EXPECT_EQ(got.error, "genome file 'test' ends inside its compressed data");
        }
    }
}

TEST(Decompression, DamagedStreamsAreErrors) {
    std::mt19937 random(15);
    const std::string text = random_text(random, 2000);
    for (const format_case& f : formats) {
        if (f.format == compression::gzip) continue;  // see GzipInput
        const std::string file = f.compress(text);
        // Every byte changed in turn: the format's checks (magic, headers, block checksums,
        // sizes, index) catch each one.
        // bzip2's last byte ends in padding bits, which nothing checks.
        const std::size_t checked = file.size() - (f.format == compression::bzip2 ? 1 : 0);
        for (std::size_t at = 0; at < checked; ++at) {
            std::string damaged = file;
            damaged[at] = static_cast<char>(damaged[at] ^ 0x21);
            SCOPED_TRACE(std::string(f.name) + ", byte " + std::to_string(at) + " of " +
                         std::to_string(file.size()));
            const decompressed got = decompress_in_pieces(damaged, 4096, 1 << 20);
            if (got.format != f.format) continue;  // no longer this format: the reader's concern
            EXPECT_EQ(got.last, -1) << "read " << got.text.size() << " bytes";
        }
        const struct {
            const char* name;
            std::string bytes;
        } tails[] = {
            {"text after the last stream", file + ">r\nACGTACGTACGTACGTACGTACGT\n"},
            {"one byte after the last stream", file + "\x01"},
        };
        for (const auto& c : tails) {
            SCOPED_TRACE(std::string(f.name) + ", " + c.name);
            const decompressed got = decompress_in_pieces(c.bytes, 4096, 1 << 20);
            EXPECT_EQ(got.last, -1);
            // A few bytes are too short for xz to tell from a stream cut short.
            EXPECT_NE(got.error.find("genome file 'test'"), std::string::npos) << got.error;
        }
    }
}

TEST(Decompression, FormatsAreToldApartByTheirFirstBytes) {
    const struct {
        std::string bytes;
        compression format;
    } cases[] = {
        {"\x1f\x8b\x08", compression::gzip},
        {"\xFD"
         "7zXZ" +
             std::string(1, '\0'),
         compression::xz},
        {"BZh9", compression::bzip2},
        {"BZh0", compression::none},
        {"\x28\xB5\x2F\xFD", compression::zstd},
        {"\x5E\x2A\x4D\x18", compression::zstd},  // a skippable frame
        {">BZh9", compression::none},
        {"ACGT", compression::none},
        {"", compression::none},
    };
    for (const auto& c : cases) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(compression_of(bytes, c.bytes.size()), c.format) << c.bytes;
    }
    EXPECT_TRUE(is_cut_short_magic(reinterpret_cast<const unsigned char*>("BZ"), 2));
    EXPECT_TRUE(is_cut_short_magic(reinterpret_cast<const unsigned char*>("\xFD"
                                                                          "7z"),
                                   3));
    EXPECT_FALSE(is_cut_short_magic(reinterpret_cast<const unsigned char*>("B"), 1));
    EXPECT_FALSE(is_cut_short_magic(reinterpret_cast<const unsigned char*>("AC"), 2));
}

}  // namespace
}  // namespace keydist
