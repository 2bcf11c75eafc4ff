/*
 * Each compressor allocates an output string for the worst case, lets its library fill it in one
 * call, then shrinks it to the size written. Library failures come back as an empty string, while
 * the skippable frame is put together by hand.
 */
#include "support/compress_bytes.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <cstdint>

namespace keydist {

std::string xz_compress(const std::string& data, int preset) {
    std::string packed(lzma_stream_buffer_bound(data.size()), '\0');
    // Both the start offset for writing and, afterwards, the end of the data, so it must begin at
    // zero.
    std::size_t size = 0;
    const lzma_ret status = lzma_easy_buffer_encode(
        static_cast<std::uint32_t>(preset), LZMA_CHECK_CRC64, nullptr,
        reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
        reinterpret_cast<std::uint8_t*>(packed.data()), &size, packed.size());
    if (status != LZMA_OK) return {};
    packed.resize(size);
    return packed;
}

std::string bzip2_compress(const std::string& data, int block_size_100k) {
    // The room libbz2 asks for: the input plus 1% and 600 bytes, so 1000 bytes get 1610. The call
    // replaces it with the size used.
    unsigned size = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
    std::string packed(size, '\0');
    const int status =
        BZ2_bzBuffToBuffCompress(packed.data(), &size, const_cast<char*>(data.data()),
                                 static_cast<unsigned>(data.size()), block_size_100k, 0, 0);
    if (status != BZ_OK) return {};
    packed.resize(size);
    return packed;
}

std::string zstd_compress(const std::string& data, int level) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    if (context == nullptr) return {};
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    std::string packed(ZSTD_compressBound(data.size()), '\0');
    const std::size_t size =
        ZSTD_compress2(context, packed.data(), packed.size(), data.data(), data.size());
    ZSTD_freeCCtx(context);
    // The same value carries either a size or an error code, so it is tested before resizing.
    if (ZSTD_isError(size)) return {};
    packed.resize(size);
    return packed;
}

std::string zstd_skippable_frame(const std::string& payload) {
    std::string frame = "\x50\x2A\x4D\x18";
    const auto size = static_cast<std::uint32_t>(payload.size());
    // The length follows the magic number as four little-endian bytes: 300 becomes 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>(size >> shift));
    return frame + payload;
}

}  // namespace keydist
