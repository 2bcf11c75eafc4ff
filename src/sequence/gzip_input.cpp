#include "sequence/gzip_input.h"

#include <isa-l/igzip_lib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "sequence/file_input.h"

namespace keydist {

namespace {

// Compressed bytes asked for per read; also the longest member header accepted.
constexpr std::size_t input_capacity = std::size_t{1} << 20;

constexpr unsigned char gzip_id1 = 0x1f;
constexpr unsigned char gzip_id2 = 0x8b;
constexpr unsigned char method_deflate = 8;
constexpr unsigned flag_hcrc = 0x02, flag_extra = 0x04, flag_name = 0x08, flag_comment = 0x10;
constexpr unsigned flags_reserved = 0xe0;

// Length of the member header at bytes[0 .. size): 0 when more bytes are needed to tell,
// -1 when the bytes cannot begin a gzip member.
long header_length(const unsigned char* bytes, std::size_t size) {
    if (size >= 1 && bytes[0] != gzip_id1) return -1;
    if (size >= 2 && bytes[1] != gzip_id2) return -1;
    if (size >= 3 && bytes[2] != method_deflate) return -1;
    if (size >= 4 && (bytes[3] & flags_reserved) != 0) return -1;
    std::size_t at = 10;  // magic, method, flags, time, extra flags, operating system
    if (size < at) return 0;
    const unsigned flags = bytes[3];
    if (flags & flag_extra) {
        if (size < at + 2) return 0;
        at += 2 +
              (static_cast<std::size_t>(bytes[at]) | static_cast<std::size_t>(bytes[at + 1]) << 8);
    }
    for (const unsigned zero_ended : {flag_name, flag_comment}) {
        if ((flags & zero_ended) == 0) continue;
        if (at >= size) return 0;
        const void* zero = std::memchr(bytes + at, 0, size - at);
        if (zero == nullptr) return 0;
        at = static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - bytes) + 1;
    }
    if (flags & flag_hcrc) at += 2;
    return at <= size ? static_cast<long>(at) : 0;
}

std::string corrupt(const gzip_state& state, const char* reason) {
    return corrupt_data_message(state.name, reason);
}

std::string truncated(const gzip_state& state) { return truncated_data_message(state.name); }

const char* inflate_failure(int status) {
    switch (status) {
        case ISAL_INCORRECT_CHECKSUM:
            return "CRC-32 or length does not match the data";
        case ISAL_INVALID_LOOKBACK:
            return "invalid back-reference distance";
        case ISAL_INVALID_SYMBOL:
            return "invalid deflate symbol";
        case ISAL_INVALID_BLOCK:
            return "invalid deflate block";
        default:
            return "invalid deflate stream";
    }
}

// Reads more compressed bytes after input[input_end]. Returns false with `error` set on a read
// error; sets input_ended at the end of the file.
bool read_more(gzip_state& state, std::string& error) {
    const long got = read_some(state.fd, state.input.data() + state.input_end,
                               state.input.size() - state.input_end);
    if (got < 0) {
        error = read_failure(state.name, errno);
        return false;
    }
    if (got == 0) state.input_ended = true;
    state.input_end += static_cast<std::size_t>(got);
    return true;
}

// Skips the next member's header. Returns 1 when a member begins, 0 at a clean end of the
// stream (only after a member), -1 with `error` set.
int start_member(gzip_state& state, bool first, std::string& error) {
    while (true) {
        const std::size_t have = state.input_end - state.input_begin;
        if (have == 0 && state.input_ended && !first) return 0;
        const long length = header_length(state.input.data() + state.input_begin, have);
        if (length < 0) {
            error = corrupt(state, first ? "not a gzip header"
                                         : "bytes after the last gzip member are not gzip");
            return -1;
        }
        if (length > 0) {
            state.input_begin += static_cast<std::size_t>(length);
            return 1;
        }
        if (state.input_ended) {
            error = truncated(state);
            return -1;
        }
        // Gather the whole header in the buffer, however the reads split it.
        std::memmove(state.input.data(), state.input.data() + state.input_begin, have);
        state.input_begin = 0;
        state.input_end = have;
        if (have == state.input.size()) {
            error = corrupt(state, "gzip header longer than 1 MiB");
            return -1;
        }
        if (!read_more(state, error)) return -1;
    }
}

}  // namespace

gzip_state::gzip_state() = default;
gzip_state::~gzip_state() = default;

bool starts_like_gzip(const unsigned char* bytes, std::size_t size) {
    return size >= 2 && bytes[0] == gzip_id1 && bytes[1] == gzip_id2;
}

std::unique_ptr<gzip_state> gzip_input_start(int fd, const unsigned char* head, std::size_t size,
                                             const std::string& name) {
    auto state = std::make_unique<gzip_state>();
    state->name = name;
    state->fd = fd;
    state->input.resize(input_capacity > size ? input_capacity : size);
    std::memcpy(state->input.data(), head, size);
    state->input_end = size;
    state->decoder = std::make_unique<inflate_state>();
    isal_inflate_init(state->decoder.get());
    // Headers are skipped by start_member; igzip inflates the deflate data and checks the
    // trailer that follows it.
    state->decoder->crc_flag = ISAL_GZIP_NO_HDR_VER;
    return state;
}

long gzip_input_read(gzip_state& state, unsigned char* out, std::size_t capacity,
                     std::string& error) {
    inflate_state& decoder = *state.decoder;
    const std::size_t limit = std::size_t{1} << 31;
    if (capacity > limit) capacity = limit;
    std::size_t produced = 0;
    while (produced < capacity) {
        if (!state.in_member) {
            const int started = start_member(state, state.members == 0, error);
            if (started < 0) return -1;
            if (started == 0) break;
            ++state.members;
            state.in_member = true;
        }
        if (state.input_begin == state.input_end && !state.input_ended) {
            state.input_begin = state.input_end = 0;
            if (!read_more(state, error)) return -1;
        }
        const std::size_t room = capacity - produced;
        decoder.next_in = state.input.data() + state.input_begin;
        decoder.avail_in = static_cast<std::uint32_t>(state.input_end - state.input_begin);
        decoder.next_out = out + produced;
        decoder.avail_out = static_cast<std::uint32_t>(room);
        const bool starved = decoder.avail_in == 0;  // and nothing more will come
        const int status = isal_inflate(&decoder);
        const std::size_t made = room - decoder.avail_out;
        produced += made;
        state.input_begin = static_cast<std::size_t>(decoder.next_in - state.input.data());
        if (status != ISAL_DECOMP_OK) {
            error = corrupt(state, inflate_failure(status));
            return -1;
        }
        if (decoder.block_state == ISAL_BLOCK_FINISH) {
            // The trailer has been read exactly; the next member, if any, starts at next_in.
            isal_inflate_reset(&decoder);
            state.in_member = false;
            continue;
        }
        if (starved && made == 0) {
            error = truncated(state);
            return -1;
        }
    }
    return static_cast<long>(produced);
}

}  // namespace keydist
