// xz, bzip2 and Zstandard compression of test data in memory, for readers that accept compressed
// input. Concatenating the results of several calls gives a file of several streams (frames).
#pragma once

#include <string>

namespace keydist {

// One complete xz stream holding `data` (CRC-64 check). Empty string if liblzma fails.
std::string xz_compress(const std::string& data, int preset = 1);

// One complete bzip2 stream holding `data`. Empty string if libbz2 fails.
std::string bzip2_compress(const std::string& data, int block_size_100k = 1);

// One Zstandard frame holding `data`, with its content checksum as the zstd tool writes it.
// Empty string if libzstd fails.
std::string zstd_compress(const std::string& data, int level = 3);

// A skippable Zstandard frame carrying `payload`, which decoders pass over.
std::string zstd_skippable_frame(const std::string& payload);

}  // namespace keydist
