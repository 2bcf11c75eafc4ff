// Deflating a block in one call, as the BGZF blocks and the matrix's chunks are made, and packing
// a block of fixed-size values the way HDF5's shuffle and deflate filters do, so that chunks can
// be compressed on several threads and handed to the file already packed.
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

// Deflates `size` bytes (at most 2^31) in one call at ISA-L's level 1 into at most `room` bytes
// at `out`: raw deflate, or with `zlib_wrapper` a zlib stream. `level_buffer` is the working
// memory, sized here on first use and kept between calls. Returns the compressed size, or 0
// when the stream does not fit in `room`.
std::size_t deflate_level_one(std::vector<unsigned char>& level_buffer, const unsigned char* in,
                              std::size_t size, unsigned char* out, std::size_t room,
                              bool zlib_wrapper);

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
