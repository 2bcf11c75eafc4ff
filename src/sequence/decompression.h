// Decompression of genome files by content: gzip (BGZF included), xz, bzip2 and Zstandard are
// told apart by their first bytes, never by the file's name, so that standard input works too.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace keydist {

enum class compression { none, gzip, xz, bzip2, zstd };

// Bytes at the start of a file that tell every format apart.
constexpr std::size_t compression_magic_size = 6;

// The format whose magic bytes `bytes` begin with; none when they begin no known format (or
// are too few to tell: callers pass compression_magic_size bytes unless the file is shorter).
compression compression_of(const unsigned char* bytes, std::size_t size);

// True when the whole of a file shorter than its format's magic could be the start of one (two
// bytes or more of a magic): compressed data cut short, not text.
bool is_cut_short_magic(const unsigned char* bytes, std::size_t size);

// "gzip", "xz", "bzip2", "zstd" or "none".
const char* compression_name(compression format);

struct decompressor;  // the state of whichever decoder a file needs
void decompressor_free(decompressor* state);
struct decompressor_free_call {
    void operator()(decompressor* state) const { decompressor_free(state); }
};
using decompressor_ptr = std::unique_ptr<decompressor, decompressor_free_call>;

// Starts decompressing `fd` in `format` (not none), whose first `size` bytes have already been
// read into `head`. Returns null with `error` set when the decoder cannot be set up.
decompressor_ptr decompressor_start(compression format, int fd, const unsigned char* head,
                                    std::size_t size, const std::string& name, std::string& error);

// Decompresses up to `capacity` bytes (at most 2^31) into `out`. Returns the number of bytes,
// 0 at the clean end of the data, or -1 with `error` set on a read error, corrupt data or input
// that ends inside the compressed data.
long decompressor_read(decompressor& state, unsigned char* out, std::size_t capacity,
                       std::string& error);

}  // namespace keydist
