/*
 * Decodes xz data by moving bytes from a refillable input buffer through one liblzma stream into
 * the caller's buffer. The state made by xz_input_start keeps the unread input and the decoder's
 * position between calls of xz_input_read, so a block may span several reads. Once the decoder
 * reports the end, the finished flag makes later calls return 0.
 */
#include "sequence/xz_input.h"

#include <lzma.h>

#include <cstdint>

#include "sequence/file_input.h"

namespace keydist {

struct xz_state {
    compressed_bytes input;
    lzma_stream stream = LZMA_STREAM_INIT;
    bool finished = false;  // the last stream has ended with the input
};

namespace {

const char* xz_failure(lzma_ret status) {
    switch (status) {
        case LZMA_MEM_ERROR:
            return "out of memory";
        case LZMA_MEMLIMIT_ERROR:
            return "needs more memory than allowed";
        case LZMA_FORMAT_ERROR:
            return "not xz data";
        case LZMA_OPTIONS_ERROR:
            return "unsupported xz options";
        case LZMA_DATA_ERROR:
            return "invalid xz data";
        default:
            return "xz decoder failure";
    }
}

}  // namespace

void xz_input_free(xz_state* state) {
    if (state == nullptr) return;
    lzma_end(&state->stream);
    delete state;
}

xz_decoder xz_input_start(int fd, const unsigned char* head, std::size_t size,
                          const std::string& name, std::string& error) {
    // Owned from here on, so the early return below also frees the state; lzma_end accepts a
    // stream that is only initialised.
    xz_decoder state(new xz_state);
    compressed_bytes_start(state->input, fd, head, size, name);
    // Concatenated streams are read as one, as xz itself does; the check of each block
    // (CRC-32, CRC-64 or SHA-256) is verified by liblzma.
    const lzma_ret status = lzma_stream_decoder(&state->stream, UINT64_MAX, LZMA_CONCATENATED);
    if (status != LZMA_OK) {
        error = corrupt_data_message(name, xz_failure(status));
        return nullptr;
    }
    return state;
}

long xz_input_read(xz_state& state, unsigned char* out, std::size_t capacity, std::string& error) {
    if (state.finished) return 0;
    compressed_bytes& input = state.input;
    lzma_stream& stream = state.stream;
    stream.next_out = out;
    stream.avail_out = capacity;
    while (stream.avail_out > 0) {
        // Output already decoded in this call is not reported when a refill or decoding step
        // fails, since -1 replaces the count.
        if (!compressed_bytes_refill(input, error)) return -1;
        stream.next_in = input.bytes.data() + input.begin;
        stream.avail_in = input.end - input.begin;
        // With LZMA_CONCATENATED the decoder reports the end of the stream only after LZMA_FINISH,
        // because until then another stream could follow.
        const lzma_action action = input.ended ? LZMA_FINISH : LZMA_RUN;
        const lzma_ret status = lzma_code(&stream, action);
        input.begin = static_cast<std::size_t>(stream.next_in - input.bytes.data());
        if (status == LZMA_STREAM_END) {
            state.finished = true;
            break;
        }
        if (status == LZMA_BUF_ERROR && input.ended) {
            // No progress is possible and no more input will come.
            error = truncated_data_message(input.name);
            return -1;
        }
        // LZMA_BUF_ERROR with more input to come is not fatal: the loop refills and calls the
        // decoder again.
        if (status != LZMA_OK && status != LZMA_BUF_ERROR) {
            error = corrupt_data_message(input.name, xz_failure(status));
            return -1;
        }
    }
    return static_cast<long>(capacity - stream.avail_out);
}

}  // namespace keydist
