// Reading a genome file's bytes, shared by the plain and the compressed paths of the reader.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "sequence/large_memory.h"

namespace keydist {

// read(2) that retries on interruption. Returns bytes read, 0 at end of file, -1 on error
// (errno says why).
long read_some(int fd, unsigned char* buffer, std::size_t size);

// The message for a failed read of the genome file `name`.
std::string read_failure(const std::string& name, int error_number);

// A byte buffer whose pages are touched only as they are filled (a small file never reaches the
// end of a large one); from 512 KB on in huge pages (see large_memory.h), which the kernel faults
// in 2 MB at a time instead of 4 KB.
struct byte_buffer {
    large_array<unsigned char> bytes;

    void resize(std::size_t size) {  // the old contents are not kept
        if (size != bytes.size()) {
            bytes = large_array<unsigned char>();
            bytes = large_array<unsigned char>(size);
        }
    }
    unsigned char* data() { return bytes.data(); }
    const unsigned char* data() const { return bytes.data(); }
    std::size_t size() const { return bytes.size(); }
    unsigned char& operator[](std::size_t at) { return bytes[at]; }
};

// The messages for compressed data that is damaged (`reason` says how) or cut short.
std::string corrupt_data_message(const std::string& name, const std::string& reason);
std::string truncated_data_message(const std::string& name);

// Compressed bytes waiting for a decoder: bytes[begin .. end) are read and not yet decoded.
struct compressed_bytes {
    std::string name;  // of the file, for messages
    int fd = -1;       // read from, never closed here
    byte_buffer bytes;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool ended = false;  // read() reported the end of the file
};

// Takes the first `size` bytes of the file, already read into `head`, into a buffer of
// `buffer_size` bytes (or `size`, if more) that later reads fill.
void compressed_bytes_start(compressed_bytes& input, int fd, const unsigned char* head,
                            std::size_t size, const std::string& name, std::size_t buffer_size);

// When every byte has been decoded and the file has not ended, reads the next bytes into the
// start of the buffer. Returns false with `error` set on a read error.
bool compressed_bytes_refill(compressed_bytes& input, std::string& error);

}  // namespace keydist
