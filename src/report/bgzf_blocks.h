// BGZF blocks made in memory: gzip members of at most 64 KiB each with the "BC" extra field
// holding the member's size, which gunzip reads as one stream and tabix and htslib read by block.
// Blocks made on several threads may be laid one after the other in any file of BGZF blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace keydist {

// Input bytes in one block at most (as bgzip cuts them), and the largest block.
constexpr std::size_t bgzf_block_input = 0xff00;
constexpr std::size_t bgzf_block_limit = std::size_t{1} << 16;

// The empty block that ends every BGZF file.
constexpr std::size_t bgzf_end_marker_size = 28;
extern const unsigned char bgzf_end_marker[bgzf_end_marker_size];

// A compressor's working memory and the blocks it made, kept from one call to the next.
struct bgzf_deflater {
    std::vector<unsigned char> level_buffer;
    std::unique_ptr<unsigned char[]> blocks;
    std::size_t capacity = 0;
    std::size_t size = 0;  // bytes of blocks made
};

// Compresses `size` bytes into whole blocks (each of at most bgzf_block_input of them), which
// replace the deflater's blocks. No blocks for no bytes.
void bgzf_make_blocks(bgzf_deflater& deflater, const char* bytes, std::size_t size);

}  // namespace keydist
