// A literal reading of a BGZF file, block by block, for checking files written in BGZF: every
// block's layout, size and checksum, and the bytes they hold.
#pragma once

#include <string>

namespace keydist {

// The bytes held by the BGZF file `data`, inflated block by block with zlib. Every block must be
// a gzip member with the "BC" extra field giving its size, at most 65536 bytes, holding at most
// 65280 bytes (as bgzip cuts them) with the right CRC32 and length, and the file must end with
// the empty end-of-file block. Returns false with `fault` naming the first fault found.
bool read_bgzf_blocks(const std::string& data, std::string& bytes, std::string& fault);

}  // namespace keydist
