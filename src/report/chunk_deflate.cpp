#include "report/chunk_deflate.h"

#include <isa-l/igzip_lib.h>

#include <limits>

namespace keydist {

namespace {

// One pass over the values, each spread over its `size` planes.
template <std::size_t size>
void shuffle_fixed(const unsigned char* in, std::size_t count, unsigned char* out) {
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t b = 0; b < size; ++b) out[b * count + i] = in[i * size + b];
    }
}

}  // namespace

void shuffle_bytes(const unsigned char* in, std::size_t count, std::size_t size,
                   unsigned char* out) {
    if (size == 4) return shuffle_fixed<4>(in, count, out);
    if (size == 8) return shuffle_fixed<8>(in, count, out);
    for (std::size_t b = 0; b < size; ++b) {
        unsigned char* const plane = out + b * count;
        const unsigned char* from = in + b;
        for (std::size_t i = 0; i < count; ++i, from += size) plane[i] = *from;
    }
}

std::size_t deflate_level_one(std::vector<unsigned char>& level_buffer, const unsigned char* in,
                              std::size_t size, unsigned char* out, std::size_t room,
                              bool zlib_wrapper) {
    if (level_buffer.size() != ISAL_DEF_LVL1_DEFAULT) level_buffer.resize(ISAL_DEF_LVL1_DEFAULT);
    isal_zstream stream;
    isal_deflate_stateless_init(&stream);
    stream.level = 1;
    stream.level_buf = level_buffer.data();
    stream.level_buf_size = static_cast<std::uint32_t>(level_buffer.size());
    stream.gzip_flag = zlib_wrapper ? IGZIP_ZLIB : IGZIP_DEFLATE;
    stream.end_of_stream = 1;
    stream.flush = NO_FLUSH;
    stream.next_in = const_cast<unsigned char*>(in);
    stream.avail_in = static_cast<std::uint32_t>(size);
    stream.next_out = out;
    stream.avail_out = static_cast<std::uint32_t>(room);
    if (isal_deflate_stateless(&stream) != COMP_OK || stream.avail_in != 0) return 0;
    return stream.total_out;
}

bool zlib_deflate(zlib_deflater& deflater, const unsigned char* in, std::size_t size,
                  std::vector<unsigned char>& out) {
    if (size == 0 || size > std::numeric_limits<std::uint32_t>::max() / 2) return false;
    // Level 1 with its full buffer: several hundred MB/s, and the shuffled counts compress well
    // at any level. One byte short of the input: a stream that does not fit is no gain.
    out.resize(size);
    const std::size_t packed =
        deflate_level_one(deflater.level_buffer, in, size, out.data(), size - 1, true);
    if (packed == 0) return false;
    out.resize(packed);
    return true;
}

}  // namespace keydist
