// Streaming gzip decompression: every member layout, read in pieces of any size, gives back the
// text exactly; every cut-short or damaged stream is an error.
#include "sequence/gzip_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/gzip_bytes.h"
#include "support/gzip_variants.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

// What one drained stream came to. After an error, text still holds whatever was produced before
// it, so text is compared with the original only where last is 0.
struct decompression {
    long last = 0;  // the last gzip_input_read result: 0 at a clean end, -1 after an error
    std::string text;
    std::string error;
};

// Decompresses everything that can be read from `fd`, `capacity` bytes a call, the way the
// genome reader does: the first bytes (at least two) are read before gzip_input_start.
decompression decompress_fd(int fd, std::size_t capacity) {
    decompression result;
    // 64 KiB, so that a whole packet fits: a packet socket throws away the part of a packet that
    // the buffer has no room for. The largest piece sent here is 65521 bytes.
    std::vector<unsigned char> head(1 << 16);
    std::size_t have = 0;
    // One read may bring a single byte, as with pieces of 1, so reading goes on until two are
    // held. End of input or a read error leaves the loop with what there is.
    while (have < 2) {
        const ssize_t got = ::read(fd, head.data() + have, head.size() - have);
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
    }
    std::unique_ptr<gzip_state> state = gzip_input_start(fd, head.data(), have, "test.gz");
    std::vector<unsigned char> out(capacity);
    // The result is stored before it is tested, so the 0 or -1 that ends the loop stays in last
    // for the caller.
    while ((result.last = gzip_input_read(*state, out.data(), capacity, result.error)) > 0) {
        // A larger count would mean bytes written past the end of out. The loop condition has
        // already ruled out negative values, so the cast keeps the number.
        EXPECT_LE(static_cast<std::size_t>(result.last), capacity);
        result.text.append(reinterpret_cast<const char*>(out.data()),
                           static_cast<std::size_t>(result.last));
    }
    return result;
}

// Sends `file` through a packet socket in pieces of `piece` bytes: every read() then returns
// exactly one piece, so headers, deflate data and trailers are split at chosen places.
decompression decompress_in_pieces(const std::string& file, std::size_t piece,
                                   std::size_t capacity) {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
    // Sending needs its own thread: the socket holds a limited amount, and a large file sent from
    // the reading thread would block with nobody to drain it. The file is captured by reference,
    // so the thread must be joined before this function returns. When the thread closes its end,
    // the reader sees end of input.
    std::thread writer([&file, piece, fd = ends[1]] {
        for (std::size_t at = 0; at < file.size(); at += piece) {
            // The last piece takes what is left: 10 bytes in pieces of 7 go out as 7 and 3.
            const std::size_t size = std::min(piece, file.size() - at);
            // MSG_NOSIGNAL turns a send to a closed reader into a failed call; without it SIGPIPE
            // would end the test process.
            if (::send(fd, file.data() + at, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
                break;  // the reader has stopped after an error
            }
        }
        ::close(fd);
    });
    decompression result = decompress_fd(ends[0], capacity);
    ::close(ends[0]);
    // The reading end is closed before this join. If decompression stopped early, the writer may
    // be blocked on a full socket, and the close makes its send fail so that the thread can
    // finish.
    writer.join();
    return result;
}

// The same decompression from a regular file, where a read is not limited to one packet and can
// fill the buffer it is given.
decompression decompress_file(const std::string& file, std::size_t capacity) {
    temp_folder folder;
    const std::string path = folder.file("g.gz");
    EXPECT_TRUE(write_file_bytes(path, file));
    const int fd = ::open(path.c_str(), O_RDONLY);
    decompression result = decompress_fd(fd, capacity);
    ::close(fd);
    return result;
}

// Repeats exactly for a given seed, because raw mt19937 values are used and the standard fixes
// their sequence. The size is a lower bound: a record line added after the last character can
// exceed it by 14 bytes.
std::string random_fasta(std::mt19937& random, std::size_t size) {
    std::string text = ">chr1 test\n";
    while (text.size() < size) {
        text.push_back("ACGTNacgt\n"[random() % 10]);
        if (random() % 5000 == 0) text += "\n>next record\n";
    }
    return text;
}

struct layout {
    const char* name;
    std::string file;
};

// Builds different compressed forms of one text. Members placed one after another decompress to
// their texts joined, so the result expected from each layout is the same.
std::vector<layout> layouts_of(const std::string& text) {
    std::string small_members;
    for (std::size_t at = 0; at < text.size(); at += 100) {
        small_members += gzip_compress(text.substr(at, 100));
    }
    // The second half runs to the end of the text, so an odd length loses nothing: 3001 bytes
    // split into 1500 and 1501.
    const std::size_t half = text.size() / 2;
    return {
        {"one member", gzip_compress(text)},
        {"members of 100 bytes", small_members},
        {"BGZF", bgzf_compress(text)},
        {"headers with every optional field",
         gzip_compress_with_header_fields(text.substr(0, half)) +
             gzip_compress_with_header_fields(text.substr(half))},
        {"empty members around and between",
         gzip_compress("") + gzip_compress(text.substr(0, half)) + gzip_compress("") +
             gzip_compress(text.substr(half)) + gzip_compress("")},
    };
}

TEST(GzipInput, EveryLayoutReadInPiecesOfAnySizeGivesTheText) {
    std::mt19937 random(11);
    const std::string text = random_fasta(random, 3000);
    for (const layout& l : layouts_of(text)) {
        ASSERT_FALSE(l.file.empty()) << l.name;
        // Pieces of 1 split every field longer than a byte. Pieces of 7 are shorter than both the
        // 10-byte fixed gzip header and the 8-byte trailer, so neither can arrive in one read.
        for (const std::size_t piece : {1, 2, 3, 7, 19, 64, 4093}) {
            // A capacity of 1 makes the decompressor stop and resume after each byte of output,
            // while 1 << 20 has room for the whole text in one call.
            for (const std::size_t capacity : {1, 7, 1 << 20}) {
                SCOPED_TRACE(std::string(l.name) + ", pieces of " + std::to_string(piece) +
                             ", capacity " + std::to_string(capacity));
                const decompression got = decompress_in_pieces(l.file, piece, capacity);
                ASSERT_EQ(got.last, 0) << got.error;
                EXPECT_EQ(got.text, text);
            }
        }
    }
}

TEST(GzipInput, LargeFilesAcrossTheInputBuffer) {
    std::mt19937 random(12);
    // 2621440 bytes, two and a half MiB, far more than the 64 KiB read before the start.
    const std::string text = random_fasta(random, (std::size_t{5} << 20) / 2);
    for (const layout& l : layouts_of(text)) {
        SCOPED_TRACE(l.name);
        const decompression whole = decompress_file(l.file, 1 << 20);
        ASSERT_EQ(whole.last, 0) << whole.error;
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of both texts.
        EXPECT_TRUE(whole.text == text);
        const decompression piped = decompress_in_pieces(l.file, 65521, 300000);
        ASSERT_EQ(piped.last, 0) << piped.error;
        EXPECT_TRUE(piped.text == text);
    }
}

TEST(GzipInput, EveryCutShortStreamIsAnErrorUnlessItEndsBetweenMembers) {
    std::mt19937 random(13);
    const std::string text = random_fasta(random, 400);
    const std::string first = gzip_compress_with_header_fields(text.substr(0, 150));
    const std::string file = first + gzip_compress(text.substr(150));
    // Starts at 2, the least the reader is started with, and stops one byte short of the complete
    // file.
    for (std::size_t cut = 2; cut < file.size(); ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(file.size()) +
                     " bytes");
        const decompression got = decompress_in_pieces(file.substr(0, cut), 5, 64);
        // Exactly the first member is left here, which is a complete gzip stream by itself, so a
        // clean end with the first 150 characters is right.
        if (cut == first.size()) {
            EXPECT_EQ(got.last, 0) << got.error;
            EXPECT_EQ(got.text, text.substr(0, 150));
        } else {
            EXPECT_EQ(got.last, -1);
            EXPECT_EQ(got.error, "genome file 'test.gz' ends inside its compressed data");
        }
    }
}

TEST(GzipInput, DamagedStreamsAreErrors) {
    std::mt19937 random(14);
    const std::string text = random_fasta(random, 20000);
    const std::string packed = gzip_compress(text);
    const auto changed = [&packed](std::size_t at, char value) {
        std::string copy = packed;
        copy[at] = value;
        return copy;
    };
    // XOR with a nonzero mask changes the byte whatever it was, which storing a fixed value could
    // not promise.
    const auto flipped = [&packed](std::size_t at) {
        std::string copy = packed;
        copy[at] = static_cast<char>(copy[at] ^ 0x5a);
        return copy;
    };
    // Offsets follow the gzip format: byte 2 is the method, byte 3 the flags, and 0x20 one of the
    // reserved flag bits. The last eight bytes are the CRC-32 and then the length, four bytes
    // each, so size - 7 falls in the CRC and size - 2 in the length.
    const struct {
        const char* name;
        std::string file;
        const char* reason;
    } cases[] = {
        {"a byte after the last member", packed + "x", "not gzip"},
        {"zeros after the last member", packed + std::string(16, '\0'), "not gzip"},
        {"a second member with a bad magic", packed + "\x1f\x8c" + packed.substr(2), "not gzip"},
        {"method other than deflate", changed(2, 7), "not a gzip header"},
        {"reserved header flag", changed(3, static_cast<char>(0x20)), "not a gzip header"},
        {"damaged deflate data", flipped(packed.size() / 2), ""},
        {"wrong CRC-32", flipped(packed.size() - 7), "CRC-32"},
        {"wrong length", flipped(packed.size() - 2), "CRC-32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const decompression got = decompress_file(c.file, 1 << 20);
        EXPECT_EQ(got.last, -1);
        // rfind with position 0 can match only at the start, so this checks the prefix of the
        // message; the reason is then looked for anywhere in it.
        EXPECT_EQ(got.error.rfind("corrupt compressed data in genome file 'test.gz': ", 0), 0u)
            << got.error;
        EXPECT_NE(got.error.find(c.reason), std::string::npos) << got.error;
    }
}

}  // namespace
}  // namespace keydist
