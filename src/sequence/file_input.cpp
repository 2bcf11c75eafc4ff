/*
 * Reads raw bytes from a descriptor, buffers compressed input for the decoders and words their
 * error messages. In compressed_bytes the unread bytes lie from begin up to end:
 * compressed_bytes_start fills them from the head, a decoder advances begin, and
 * compressed_bytes_refill reads more once none are left.
 */
#include "sequence/file_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace keydist {

namespace {

// Compressed bytes asked for per read.
constexpr std::size_t compressed_read_size = std::size_t{1} << 20;

}  // namespace

long read_some(int fd, unsigned char* buffer, std::size_t size) {
    while (true) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) return static_cast<long>(got);
        // A signal can interrupt read before any byte arrives; that is no failure, so the call is
        // repeated.
        if (errno != EINTR) return -1;
    }
}

std::string read_failure(const std::string& name, int error_number) {
    return "cannot read genome file '" + name + "': " + std::strerror(error_number);
}

std::string corrupt_data_message(const std::string& name, const std::string& reason) {
    return "corrupt compressed data in genome file '" + name + "': " + reason;
}

std::string truncated_data_message(const std::string& name) {
    return "genome file '" + name + "' ends inside its compressed data";
}

void compressed_bytes_start(compressed_bytes& input, int fd, const unsigned char* head,
                            std::size_t size, const std::string& name) {
    input.name = name;
    input.fd = fd;
    // Refills read up to the buffer's whole size, so it is made large even for a small or empty
    // head.
    input.bytes.resize(size > compressed_read_size ? size : compressed_read_size);
    if (size > 0) std::memcpy(input.bytes.data(), head, size);
    input.begin = 0;
    input.end = size;
    input.ended = false;
}

bool compressed_bytes_refill(compressed_bytes& input, std::string& error) {
    // Unread bytes are never overwritten. After a true return, an empty buffer means that the
    // input has ended.
    if (input.begin < input.end || input.ended) return true;
    input.begin = input.end = 0;
    const long got = read_some(input.fd, input.bytes.data(), input.bytes.size());
    if (got < 0) {
        error = read_failure(input.name, errno);
        return false;
    }
    // Remembered so that later calls do not read again after the end.
    if (got == 0) input.ended = true;
    input.end = static_cast<std::size_t>(got);
    return true;
}

}  // namespace keydist
