/*
 * Recognises a compression format from a file's first bytes and passes reads on to the decoder for
 * it. compression_of makes the choice; decompressor_start then builds the one matching decoder and
 * records the format beside it. decompressor_read switches on that record and dereferences the
 * matching pointer without a test, so format and pointer have to be set together. The pointers for
 * the other formats stay null.
 */
#include "sequence/decompression.h"

#include <cstring>

#include "sequence/bzip2_input.h"
#include "sequence/gzip_input.h"
#include "sequence/xz_input.h"
#include "sequence/zstd_input.h"

namespace keydist {

struct decompressor {
    compression format = compression::none;
    std::unique_ptr<gzip_state> gzip;
    xz_decoder xz;
    bzip2_decoder bzip2;
    zstd_decoder zstd;
};

namespace {

// The size test comes first so that memcmp never reads past a short head. The length is passed in
// because the xz magic holds a zero byte, where strlen would stop.
bool begins_with(const unsigned char* bytes, std::size_t size, const char* magic,
                 std::size_t magic_size) {
    return size >= magic_size && std::memcmp(bytes, magic, magic_size) == 0;
}

}  // namespace

compression compression_of(const unsigned char* bytes, std::size_t size) {
    if (starts_like_gzip(bytes, size)) return compression::gzip;
    // The literal is split after \xFD because a hex escape takes in every hex digit that follows,
    // and the 7 would become part of it.
    if (begins_with(bytes, size,
                    "\xFD"
                    "7zXZ\0",
                    6))
        return compression::xz;
    // "BZh" and the block size, 1 to 9 (hundreds of kB).
    if (begins_with(bytes, size, "BZh", 3) && size >= 4 && bytes[3] >= '1' && bytes[3] <= '9') {
        // "BZh9" gets here; "BZh0" does not, nor does a bare "BZh", which is_cut_short_magic
        // catches.
        return compression::bzip2;
    }
    if (begins_with(bytes, size, "\x28\xB5\x2F\xFD", 4)) return compression::zstd;
    // A skippable frame (magic 0x184D2A50 to 0x184D2A5F, little-endian) may open a zstd file.
    if (size >= 4 && (bytes[0] & 0xF0) == 0x50 && bytes[1] == 0x2A && bytes[2] == 0x4D &&
        bytes[3] == 0x18) {
        // The mask ignores the low four bits of the first byte: 0x50 and 0x5F both pass, 0x60 does
        // not.
        return compression::zstd;
    }
    return compression::none;
}

bool is_cut_short_magic(const unsigned char* bytes, std::size_t size) {
    // Each entry lacks the last byte that compression_of needs: 5 of 6 for xz, 3 of 4 for bzip2
    // and zstd.
    static const char* const magics[] = {
        "\xFD"
        "7zXZ",
        "BZh", "\x28\xB5\x2F"};
    if (size < 2) return false;
    for (const char* magic : magics) {
        // The whole input must be a prefix of the magic: "BZ" and "BZh" match, while "BZx" differs
        // and "BZh9" is too long.
        if (size <= std::strlen(magic) && std::memcmp(bytes, magic, size) == 0) return true;
    }
    return false;
}

const char* compression_name(compression format) {
    switch (format) {
        case compression::gzip:
            return "gzip";
        case compression::xz:
            return "xz";
        case compression::bzip2:
            return "bzip2";
        case compression::zstd:
            return "zstd";
        case compression::none:
            break;
    }
    return "none";
}

// Defined where decompressor is complete, so that delete runs the destructors of the decoder
// pointers.
void decompressor_free(decompressor* state) { delete state; }

decompressor_ptr decompressor_start(compression format, int fd, const unsigned char* head,
                                    std::size_t size, const std::string& name, std::string& error) {
    decompressor_ptr state(new decompressor);
    state->format = format;
    switch (format) {
        case compression::gzip:
            state->gzip = gzip_input_start(fd, head, size, name);
            return state;
        case compression::xz:
            state->xz = xz_input_start(fd, head, size, name, error);
            // If the decoder is null, the half-built state is freed on return and the caller gets
            // null. std::move is needed because a local inside a conditional expression is not
            // moved implicitly.
            return state->xz ? std::move(state) : nullptr;
        case compression::bzip2:
            state->bzip2 = bzip2_input_start(fd, head, size, name, error);
            return state->bzip2 ? std::move(state) : nullptr;
        case compression::zstd:
            state->zstd = zstd_input_start(fd, head, size, name, error);
            return state->zstd ? std::move(state) : nullptr;
        case compression::none:
            break;
    }
    error = "no decoder for uncompressed data of '" + name + "'";
    return nullptr;
}

long decompressor_read(decompressor& state, unsigned char* out, std::size_t capacity,
                       std::string& error) {
    const std::size_t limit = std::size_t{1} << 31;
    // A larger request is cut, not refused, so a short count does not mean the end of the data;
    // only 0 does.
    if (capacity > limit) capacity = limit;
    switch (state.format) {
        case compression::gzip:
            return gzip_input_read(*state.gzip, out, capacity, error);
        case compression::xz:
            return xz_input_read(*state.xz, out, capacity, error);
        case compression::bzip2:
            return bzip2_input_read(*state.bzip2, out, capacity, error);
        case compression::zstd:
            return zstd_input_read(*state.zstd, out, capacity, error);
        case compression::none:
            break;
    }
    error = "no decoder";
    return -1;
}

}  // namespace keydist
