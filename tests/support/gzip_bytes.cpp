/*
 * Compresses a string in a single deflate call, into a buffer sized beforehand so that no output
 * loop is needed. gzip_compress takes the same path with the window bits that select the gzip
 * wrapper.
 */
#include "support/gzip_bytes.h"

#include <zlib.h>

namespace keydist {

std::string zlib_deflate(const std::string& data, int level, int window_bits, gz_header_s* header) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    if (header != nullptr && deflateSetHeader(&stream, header) != Z_OK) {
        deflateEnd(&stream);
        return {};
    }
    // Room for the header's own fields too.
    std::string packed(deflateBound(&stream, static_cast<uLong>(data.size())) + 256, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    const int status = deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    // With Z_FINISH a complete stream ends in Z_STREAM_END. On any other status the bytes so far
    // are dropped, so a caller gets an empty string instead of truncated data.
    return status == Z_STREAM_END ? packed : std::string();
}

std::string gzip_compress(const std::string& data, int level) {
    return zlib_deflate(data, level, 16 + MAX_WBITS);
}

}  // namespace keydist
