// gzip files in the shapes other tools write, for readers that must accept all of them.
#pragma once

#include <string>

namespace keydist {

// BGZF as bgzip writes it: members of at most 65280 input bytes, each with the "BC" extra field
// giving the member's size, then the empty end-of-file member. Empty string if zlib fails.
std::string bgzf_compress(const std::string& data);

// One gzip member whose header carries every optional field: extra data, a file name, a
// comment and the header CRC. Empty string if zlib fails.
std::string gzip_compress_with_header_fields(const std::string& data);

}  // namespace keydist
