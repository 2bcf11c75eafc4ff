// Streaming bzip2 (any number of concatenated streams, as bzip2 and pbzip2 write them)
// decompression for the genome reader, built on libbz2. Reads a descriptor, a file or a pipe
// alike, a piece at a time; the stream's own checks (checksums, sizes) are verified.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace keydist {

struct bzip2_state;
void bzip2_input_free(bzip2_state* state);
struct bzip2_state_free {
    void operator()(bzip2_state* state) const { bzip2_input_free(state); }
};
using bzip2_decoder = std::unique_ptr<bzip2_state, bzip2_state_free>;

// Starts decompressing the stream on `fd`, whose first `size` bytes have already been read into
// `head`. `name` is the file's name for messages. Returns null with `error` set when the
// decoder cannot be set up.
bzip2_decoder bzip2_input_start(int fd, const unsigned char* head, std::size_t size,
                                const std::string& name, std::string& error);

// Decompresses up to `capacity` bytes into `out`. Returns the number of bytes, 0 once the
// stream has ended with the input, or -1 with `error` set on a read error, corrupt data (bytes
// after the last stream that are not bzip2 included) or input that ends inside a stream.
long bzip2_input_read(bzip2_state& state, unsigned char* out, std::size_t capacity,
                      std::string& error);

}  // namespace keydist
