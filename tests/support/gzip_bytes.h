// gzip compression of test data in memory, for readers that accept compressed input.
#pragma once

#include <string>

struct gz_header_s;  // zlib's gz_header

namespace keydist {

// `data` compressed by zlib's deflate: window_bits 16 + 15 gives a gzip member (with `header`
// when given), -15 raw deflate data without any wrapper. Returns an empty string if zlib fails.
std::string zlib_deflate(const std::string& data, int level, int window_bits,
                         gz_header_s* header = nullptr);

// One complete gzip member holding `data`. Concatenating the results of several calls gives a
// multi-member file (as BGZF writes). Returns an empty string if zlib fails.
std::string gzip_compress(const std::string& data, int level = 6);

}  // namespace keydist
