// Packing a block of fixed-size values the way HDF5's shuffle and deflate filters do, so that
// chunks can be compressed on several threads and handed to the file already packed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace keydist {

// Byte shuffle: the first bytes of every value, then the second bytes, and so on
// (out[b * count + i] = in[i * size + b]); zeros in the high bytes of small numbers then lie
// side by side.
void shuffle_bytes(const unsigned char* in, std::size_t count, std::size_t size,
                   unsigned char* out);

// A compressor's working memory, kept from one block to the next.
struct zlib_deflater {
    std::vector<unsigned char> level_buffer;
};

// Compresses `size` bytes as one zlib stream (deflate with the zlib header and checksum, as
// HDF5's deflate filter reads it) into `out`. Returns false, `out` then undefined, when the
// stream would not be smaller than the bytes themselves.
bool zlib_deflate(zlib_deflater& deflater, const unsigned char* in, std::size_t size,
                  std::vector<unsigned char>& out);

}  // namespace keydist
