// Streaming xz (any number of concatenated streams, as xz and pixz write them)
// decompression for the genome reader, built on liblzma. Reads a descriptor, a file or a pipe
// alike, a piece at a time; the stream's own checks (checksums, sizes) are verified.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace keydist {

struct xz_state;
void xz_input_free(xz_state* state);
struct xz_state_free {
    void operator()(xz_state* state) const { xz_input_free(state); }
};
using xz_decoder = std::unique_ptr<xz_state, xz_state_free>;

// Starts decompressing the stream on `fd`, whose first `size` bytes have already been read into
// `head`. `name` is the file's name for messages. Returns null with `error` set when the
// decoder cannot be set up.
xz_decoder xz_input_start(int fd, const unsigned char* head, std::size_t size,
                          const std::string& name, std::string& error);

// Decompresses up to `capacity` bytes into `out`. Returns the number of bytes, 0 once the
// stream has ended with the input, or -1 with `error` set on a read error, corrupt data (bytes
// after the last stream that are not xz included) or input that ends inside a stream.
long xz_input_read(xz_state& state, unsigned char* out, std::size_t capacity, std::string& error);

}  // namespace keydist
