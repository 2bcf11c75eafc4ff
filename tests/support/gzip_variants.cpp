/*
 * Builds gzip data with unusual headers. bgzf_compress cuts the input into blocks and bgzf_member
 * writes header, raw deflate data and trailer for each by hand, while the other function has zlib
 * write the header from a filled gz_header.
 */
#include "support/gzip_variants.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "support/gzip_bytes.h"

namespace keydist {

namespace {

void put_le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

bool bgzf_member(const std::string& data, std::string& out) {
    const std::string packed = zlib_deflate(data, 6, -MAX_WBITS);
    if (packed.empty()) return false;
    // 18 bytes of header (12 fixed, 6 of extra field) and 8 of trailer surround the deflate data.
    // The size is stored less one, so that 65536 still fits in two bytes.
    const std::uint32_t member_size = static_cast<std::uint32_t>(18 + packed.size() + 8);
    // The explicit length of 16 is needed because the literal contains zero bytes.
    out += std::string("\x1f\x8b\x08\x04\0\0\0\0\0\xff\x06\0BC\x02\0", 16);
    put_le(out, member_size - 1, 2);
    out += packed;
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    put_le(out, static_cast<std::uint32_t>(crc), 4);
    put_le(out, static_cast<std::uint32_t>(data.size()), 4);
    return true;
}

}  // namespace

std::string bgzf_compress(const std::string& data) {
    constexpr std::size_t block = 65280;
    std::string out;
    for (std::size_t at = 0; at < data.size(); at += block) {
        if (!bgzf_member(data.substr(at, std::min(block, data.size() - at)), out)) return {};
    }
    if (!bgzf_member("", out)) return {};
    return out;
}

std::string gzip_compress_with_header_fields(const std::string& data) {
    unsigned char extra[] = {'X', 'Y', 3, 0, 1, 2, 3};
    char name[] = "genome.fa";
    char comment[] = "a comment\nover two lines";
    gz_header header{};
    header.extra = extra;
    header.extra_len = sizeof extra;
    header.name = reinterpret_cast<Bytef*>(name);
    header.comment = reinterpret_cast<Bytef*>(comment);
    header.hcrc = 1;
    header.os = 3;
    return zlib_deflate(data, 6, 16 + MAX_WBITS, &header);
}

}  // namespace keydist
