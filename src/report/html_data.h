// Compact arrays of counts for the HTML report. Each count is an unsigned LEB128 varint (one
// byte below 128); a run of zeros, which fills most of the table at a large K, is a 0 followed
// by the run's length. The bytes are written as base64 so that they sit in a JSON string.
// Plain base64 rather than compressed data: the browser decodes it in a few milliseconds, where
// its asynchronous decompression alone takes longer than drawing every chart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace keydist {

struct count_packer {
    std::vector<unsigned char> bytes;  // the encoded counts so far
    std::uint64_t zeros = 0;           // length of the run of zeros not yet written
};

void count_packer_put(count_packer& packer, std::uint64_t value);

inline void count_packer_add(count_packer& packer, std::uint64_t value) {
    if (value == 0) {
        ++packer.zeros;
        return;
    }
    if (packer.zeros > 0) {
        count_packer_put(packer, 0);
        count_packer_put(packer, packer.zeros);
        packer.zeros = 0;
    }
    count_packer_put(packer, value);
}

// Ends the array and appends its base64 text to `out`; the packer is then empty again.
void count_packer_finish(count_packer& packer, std::string& out);

// Standard base64 (RFC 4648, with padding) of `size` bytes, appended to `out`.
void append_base64(const unsigned char* bytes, std::size_t size, std::string& out);

}  // namespace keydist
