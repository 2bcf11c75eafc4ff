#include "report/bgzf_blocks.h"

#include <isa-l/crc.h>

#include <algorithm>
#include <cstring>

#include "report/chunk_deflate.h"

namespace keydist {

const unsigned char bgzf_end_marker[bgzf_end_marker_size] = {
    0x1f, 0x8b, 8,    4, 0, 0, 0, 0, 0, 0xff, 6, 0, 'B', 'C',
    2,    0,    0x1b, 0, 3, 0, 0, 0, 0, 0,    0, 0, 0,   0};

namespace {

// gzip header with the extra field (XLEN 6: "BC", length 2, the block's size less one), and
// the trailer (CRC32 and input size).
constexpr std::size_t header_size = 18;
constexpr std::size_t trailer_size = 8;
// A stored deflate block: final bit and type, then the length and its complement.
constexpr std::size_t stored_header_size = 5;

void put16(unsigned char* at, std::size_t value) {
    at[0] = static_cast<unsigned char>(value & 0xff);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xff);
}

void put32(unsigned char* at, std::uint32_t value) {
    put16(at, value & 0xffff);
    put16(at + 2, value >> 16);
}

// Deflates `size` bytes (at most bgzf_block_input) as one block at `out`, which has room for
// bgzf_block_limit bytes. Returns the block's size.
std::size_t make_block(bgzf_deflater& deflater, const unsigned char* in, std::size_t size,
                       unsigned char* out) {
    unsigned char* const data = out + header_size;
    // Level 1: the recurrences table of a large genome is hundreds of MB, and at the default
    // level compressing it took three times as long as counting; level 1 takes a fraction of
    // that for files about a fifth larger. A block that would not come out smaller is stored.
    std::size_t data_size = deflate_level_one(deflater.level_buffer, in, size, data, size, false);
    if (data_size == 0) {
        data[0] = 1;  // the final block, stored
        put16(data + 1, size);
        put16(data + 3, ~size & 0xffff);
        std::memcpy(data + stored_header_size, in, size);
        data_size = stored_header_size + size;
    }
    const std::size_t block_size = header_size + data_size + trailer_size;
    static const unsigned char header[header_size - 2] = {0x1f, 0x8b, 8, 4, 0,   0,   0, 0,
                                                          0,    0xff, 6, 0, 'B', 'C', 2, 0};
    std::memcpy(out, header, sizeof header);
    put16(out + header_size - 2, block_size - 1);
    unsigned char* const trailer = data + data_size;
    put32(trailer, crc32_gzip_refl(0, in, static_cast<std::uint64_t>(size)));
    put32(trailer + 4, static_cast<std::uint32_t>(size));
    return block_size;
}

}  // namespace

void bgzf_make_blocks(bgzf_deflater& deflater, const char* bytes, std::size_t size) {
    deflater.size = 0;
    if (size == 0) return;
    const std::size_t count = (size + bgzf_block_input - 1) / bgzf_block_input;
    // Room for every block at its largest; the last one made always has the full room left.
    const std::size_t needed =
        (count - 1) * (header_size + stored_header_size + trailer_size + bgzf_block_input) +
        bgzf_block_limit;
    if (deflater.capacity < needed) {
        const std::size_t capacity = std::max(needed, 2 * deflater.capacity);
        deflater.blocks.reset(new unsigned char[capacity]);
        deflater.capacity = capacity;
    }
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    for (std::size_t done = 0; done < size; done += bgzf_block_input) {
        const std::size_t part = std::min(bgzf_block_input, size - done);
        deflater.size +=
            make_block(deflater, in + done, part, deflater.blocks.get() + deflater.size);
    }
}

}  // namespace keydist
