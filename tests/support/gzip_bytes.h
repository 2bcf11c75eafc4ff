// gzip compression of test data in memory, for readers that accept compressed input.
#pragma once

#include <string>

namespace keydist {

// One complete gzip member holding `data`. Concatenating the results of several calls gives a
// multi-member file (as BGZF writes). Returns an empty string if zlib fails.
std::string gzip_compress(const std::string& data, int level = 6);

}  // namespace keydist
