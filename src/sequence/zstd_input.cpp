#include "sequence/zstd_input.h"

#include <zstd.h>

#include "sequence/file_input.h"

namespace keydist {

struct zstd_state {
    compressed_bytes input;
    ZSTD_DStream* stream = nullptr;
    std::size_t frame_left = 0;  // the decoder's last answer: 0 when a frame has just ended
};

void zstd_input_free(zstd_state* state) {
    if (state == nullptr) return;
    ZSTD_freeDStream(state->stream);
    delete state;
}

zstd_decoder zstd_input_start(int fd, const unsigned char* head, std::size_t size,
                              const std::string& name, std::string& error) {
    zstd_decoder state(new zstd_state);
    compressed_bytes_start(state->input, fd, head, size, name);
    state->stream = ZSTD_createDStream();
    if (state->stream == nullptr) {
        error = corrupt_data_message(name, "out of memory");
        return nullptr;
    }
    // Frames, their checksums when present, and skippable frames are handled by libzstd.
    state->frame_left = 1;  // no frame has ended yet: an empty file is cut short
    return state;
}

long zstd_input_read(zstd_state& state, unsigned char* out, std::size_t capacity,
                     std::string& error) {
    compressed_bytes& input = state.input;
    ZSTD_outBuffer output{out, capacity, 0};
    while (output.pos < output.size) {
        if (!compressed_bytes_refill(input, error)) return -1;
        ZSTD_inBuffer in{input.bytes.data(), input.end, input.begin};
        const std::size_t made_before = output.pos;
        const std::size_t consumed_before = input.begin;
        const std::size_t status = ZSTD_decompressStream(state.stream, &output, &in);
        input.begin = in.pos;
        if (ZSTD_isError(status)) {
            error = corrupt_data_message(input.name, ZSTD_getErrorName(status));
            return -1;
        }
        const bool progress = input.begin != consumed_before || output.pos != made_before;
        // Called again after the last frame, the decoder answers the size of a frame header it
        // would need next; only an answer given with progress tells where a frame stands.
        if (progress) state.frame_left = status;
        if (!progress && input.begin == input.end && input.ended) {
            if (state.frame_left != 0) {
                error = truncated_data_message(input.name);
                return -1;
            }
            break;
        }
    }
    return static_cast<long>(output.pos);
}

}  // namespace keydist
