// Streaming Zstandard (any number of frames, skippable frames included, as zstd and pzstd write
// them) decompression for the genome reader, built on libzstd. Reads a descriptor, a file or a pipe
// alike, a piece at a time; the stream's own checks (checksums, sizes) are verified.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace keydist {

struct zstd_state;
void zstd_input_free(zstd_state* state);
struct zstd_state_free {
    void operator()(zstd_state* state) const { zstd_input_free(state); }
};
using zstd_decoder = std::unique_ptr<zstd_state, zstd_state_free>;

// Starts decompressing the stream on `fd`, whose first `size` bytes have already been read into
// `head`. `name` is the file's name for messages. Returns null with `error` set when the
// decoder cannot be set up.
zstd_decoder zstd_input_start(int fd, const unsigned char* head, std::size_t size,
                              const std::string& name, std::string& error);

// Decompresses up to `capacity` bytes into `out`. Returns the number of bytes, 0 once the
// stream has ended with the input, or -1 with `error` set on a read error, corrupt data (bytes
// after the last stream that are not zstd included) or input that ends inside a stream.
long zstd_input_read(zstd_state& state, unsigned char* out, std::size_t capacity,
                     std::string& error);

}  // namespace keydist
