/*
 * Walks a BGZF file from block to block, using each header's stored size to find the next, and
 * appends the inflated bytes once length and checksum agree. Sizes are tested before the reads
 * that depend on them, and the first fault ends the walk, leaving in the output the bytes of the
 * blocks already accepted. An empty block marks the end, after which no data may follow.
 */
#include "support/bgzf_reading.h"

#include <zlib.h>

#include <cstdint>

namespace keydist {

namespace {

// Little-endian, low byte first. The cast to unsigned char keeps bytes of 0x80 and above from
// being sign-extended, and the caller must make sure both bytes exist.
std::uint32_t read16(const std::string& data, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8;
}

std::uint32_t read32(const std::string& data, std::size_t at) {
    return read16(data, at) | read16(data, at + 2) << 16;
}

// The raw deflate data `data` inflated; false unless it is one whole deflate stream.
bool inflate_raw(const std::string& data, std::string& out) {
    z_stream stream{};
    // Negative window bits tell zlib to expect raw deflate data, without a zlib or gzip header; 15
    // allows the full 32 KiB window.
    if (inflateInit2(&stream, -15) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    char buffer[1 << 16];
    int status = Z_OK;
    // Each pass refills the same buffer. Input that is cut off ends the loop too, since inflate
    // returns Z_BUF_ERROR when it can make no progress.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    // Input left over after the stream's end means the block holds more than one stream.
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole;
}

}  // namespace

bool read_bgzf_blocks(const std::string& data, std::string& bytes, std::string& fault) {
    bytes.clear();
    std::size_t at = 0;
    bool ended = false;
    while (at < data.size()) {
        const std::string where = "block at byte " + std::to_string(at) + ": ";
        if (ended) {
            fault = where + "after the end-of-file block";
            return false;
        }
        // 18 header bytes and 8 trailer bytes are the least a block can have, which makes the
        // fixed offsets below readable.
        if (data.size() - at < 18 + 8) {
            fault = where + "cut short";
            return false;
        }
        const bool header = static_cast<unsigned char>(data[at]) == 0x1f &&
                            static_cast<unsigned char>(data[at + 1]) == 0x8b && data[at + 2] == 8 &&
                            data[at + 3] == 4 && read16(data, at + 10) == 6 &&
                            data[at + 12] == 'B' && data[at + 13] == 'C' &&
                            read16(data, at + 14) == 2;
        if (!header) {
            fault = where + "not a gzip member with the BC field alone";
            return false;
        }
        // The field stores the block's size minus one, so 27 means 28 bytes and 65535 means 65536.
        const std::size_t size = read16(data, at + 16) + std::size_t{1};
        if (size < 18 + 8 || size > data.size() - at) {
            fault = where + "its size " + std::to_string(size) + " is past the file or too small";
            return false;
        }
        std::string held;
        if (!inflate_raw(data.substr(at + 18, size - 18 - 8), held)) {
            fault = where + "not one whole deflate stream";
            return false;
        }
        const std::uint32_t crc = read32(data, at + size - 8);
        const std::uint32_t length = read32(data, at + size - 4);
        const std::uint32_t computed = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(held.data()), static_cast<uInt>(held.size())));
        if (length != held.size() || crc != computed) {
            fault = where + "wrong length or CRC32";
            return false;
        }
        if (held.size() > 0xff00) {
            fault = where + "holds " + std::to_string(held.size()) + " bytes";
            return false;
        }
        if (held.empty()) {
            // 28 bytes leave two for the deflate data, between the 18 of the header and the 8 of
            // the trailer.
            if (size != 28) {
                fault = where + "an empty block that is not the end-of-file block";
                return false;
            }
            ended = true;
        }
        bytes += held;
        at += size;
    }
    // Empty input also ends here, as the loop never ran.
    if (!ended) {
        fault = "no end-of-file block";
        return false;
    }
    return true;
}

}  // namespace keydist
