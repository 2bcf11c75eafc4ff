// Streaming gzip decompression for the genome reader.
//
// Reads a gzip stream of any number of members (a plain gzip file, concatenated gzip files,
// BGZF) from a descriptor, a file or a pipe alike, a piece at a time. Built on ISA-L's igzip,
// which inflates two to three times as fast as zlib. The member headers are parsed here, not by
// igzip, so that a header split across two reads is handled the same as one read whole; each
// member's CRC-32 and length are checked.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "sequence/file_input.h"

struct inflate_state;  // ISA-L's decompressor state

namespace keydist {

// True when `bytes` begin with the two bytes that open every gzip member.
bool starts_like_gzip(const unsigned char* bytes, std::size_t size);

struct gzip_state {
    std::string name;  // of the file, for messages
    int fd = -1;       // read from, never closed here
    byte_buffer input;
    std::size_t input_begin = 0;  // unread compressed bytes are input[input_begin .. input_end)
    std::size_t input_end = 0;
    bool input_ended = false;  // read() reported the end of the file
    bool in_member = false;    // between a member's header and its trailer
    std::size_t members = 0;   // members begun so far
    std::unique_ptr<inflate_state> decoder;

    gzip_state();
    ~gzip_state();
    gzip_state(const gzip_state&) = delete;
    gzip_state& operator=(const gzip_state&) = delete;
};

// Starts decompressing the gzip stream on `fd`, whose first `size` bytes have already been read
// into `head`. `name` is the file's name for messages; `buffer_size` the compressed bytes read
// at once (also the longest member header accepted).
std::unique_ptr<gzip_state> gzip_input_start(int fd, const unsigned char* head, std::size_t size,
                                             const std::string& name,
                                             std::size_t buffer_size = std::size_t{1} << 20);

// Decompresses up to `capacity` bytes (at most 2^31) into `out`. Returns the number of bytes,
// 0 once the last member has ended with the input, or -1 with `error` set on a read error,
// corrupt data (a bad header, deflate data or checksum, bytes after the last member that are
// not gzip) or input that ends inside a member.
long gzip_input_read(gzip_state& state, unsigned char* out, std::size_t capacity,
                     std::string& error);

}  // namespace keydist
