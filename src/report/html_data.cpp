/*
 * Encodes counts as variable-length bytes and turns those bytes into base64 text, with the packer
 * holding both the bytes and the pending run of zeros between calls.
 */
#include "report/html_data.h"

namespace keydist {

void append_base64(const unsigned char* bytes, std::size_t size, std::string& out) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.reserve(out.size() + (size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v = static_cast<std::uint32_t>(bytes[i]) << 16 |
                                static_cast<std::uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    // One leftover byte gives two characters and "==", two give three and "=".
    if (i + 1 == size) {
        const std::uint32_t v = static_cast<std::uint32_t>(bytes[i]) << 16;
        out += alphabet[v >> 18];
        out += alphabet[v >> 12 & 63];
        out += "==";
    } else if (i + 2 == size) {
        const std::uint32_t v = static_cast<std::uint32_t>(bytes[i]) << 16 |
                                static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        out += alphabet[v >> 18];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += '=';
    }
}

// Writes seven bits at a time, lowest first, with the high bit set on all but the last byte: 300
// becomes 0xAC 0x02.
void count_packer_put(count_packer& packer, std::uint64_t value) {
    while (value >= 0x80) {
        packer.bytes.push_back(static_cast<unsigned char>(value | 0x80));
        value >>= 7;
    }
    packer.bytes.push_back(static_cast<unsigned char>(value));
}

void count_packer_finish(count_packer& packer, std::string& out) {
    // A run of zeros at the end is still pending here, as no later count has flushed it: 5, 0, 0
    // ends as the bytes 5, 0, 2.
    if (packer.zeros > 0) {
        count_packer_put(packer, 0);
        count_packer_put(packer, packer.zeros);
    }
    append_base64(packer.bytes.data(), packer.bytes.size(), out);
    packer.bytes.clear();
    packer.zeros = 0;
}

}  // namespace keydist
