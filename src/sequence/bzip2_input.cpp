/*
 * Turns compressed bytes from a descriptor into plain bytes with libbz2, as many per call as the
 * caller has room for. bzip2_input_start puts the bytes already read into a compressed_bytes
 * buffer; bzip2_input_read then alternates between refilling that buffer and running the decoder.
 * libbz2 is set up when a stream begins and torn down when it ends, so one state object passes
 * through several streams in turn. in_stream records whether libbz2 holds memory that end_stream
 * must release.
 */
#include "sequence/bzip2_input.h"

#include <bzlib.h>

#include <climits>

#include "sequence/file_input.h"

namespace keydist {

struct bzip2_state {
    compressed_bytes input;
    bz_stream stream{};
    bool in_stream = false;   // the decoder is set up for a stream not yet ended
    std::size_t streams = 0;  // streams begun so far
};

namespace {

const char* bzip2_failure(int status, bool first) {
    switch (status) {
        case BZ_MEM_ERROR:
            return "out of memory";
        case BZ_DATA_ERROR_MAGIC:
            return first ? "not bzip2 data" : "bytes after the last bzip2 stream are not bzip2";
        case BZ_DATA_ERROR:
            return "invalid bzip2 data or CRC mismatch";
        default:
            return "bzip2 decoder failure";
    }
}

// Clearing in_stream makes a second call do nothing, so bzip2_input_free can follow a finished or
// failed stream without ending the decoder twice.
void end_stream(bzip2_state& state) {
    if (state.in_stream) BZ2_bzDecompressEnd(&state.stream);
    state.in_stream = false;
}

}  // namespace

void bzip2_input_free(bzip2_state* state) {
    if (state == nullptr) return;
    end_stream(*state);
    delete state;
}

bzip2_decoder bzip2_input_start(int fd, const unsigned char* head, std::size_t size,
                                const std::string& name, std::string&) {
    bzip2_decoder state(new bzip2_state);
    compressed_bytes_start(state->input, fd, head, size, name);
    return state;
}

long bzip2_input_read(bzip2_state& state, unsigned char* out, std::size_t capacity,
                      std::string& error) {
    compressed_bytes& input = state.input;
    bz_stream& stream = state.stream;
    // libbz2 counts in unsigned int, so a larger capacity would wrap in the cast to avail_out
    // below.
    if (capacity > UINT_MAX) capacity = UINT_MAX;
    std::size_t produced = 0;
    while (produced < capacity) {
        // Does nothing while unread bytes remain, so input left over from the last pass or the
        // last call is used first.
        if (!compressed_bytes_refill(input, error)) return -1;
        const std::size_t available = input.end - input.begin;
        if (!state.in_stream) {
            // A stream has ended: the file ends here, or another stream follows.
            if (available == 0 && input.ended) {
                // The end of input between streams is a clean end: this call returns what it has
                // made, and the next returns 0. With no stream begun, empty input counts as
                // truncated.
                if (state.streams > 0) break;
                error = truncated_data_message(input.name);
                return -1;
            }
            stream = bz_stream{};
            const int status = BZ2_bzDecompressInit(&stream, 0, 0);
            if (status != BZ_OK) {
                error = corrupt_data_message(input.name, bzip2_failure(status, true));
                return -1;
            }
            state.in_stream = true;
            ++state.streams;
        }
        stream.next_in = reinterpret_cast<char*>(input.bytes.data() + input.begin);
        stream.avail_in = static_cast<unsigned>(available > UINT_MAX ? UINT_MAX : available);
        stream.next_out = reinterpret_cast<char*>(out + produced);
        stream.avail_out = static_cast<unsigned>(capacity - produced);
        const unsigned room = stream.avail_out;
        const int status = BZ2_bzDecompress(&stream);
        const std::size_t made = room - stream.avail_out;
        produced += made;
        // libbz2 has moved next_in past the bytes it used; the distance from the buffer's start is
        // the new begin.
        input.begin = static_cast<std::size_t>(reinterpret_cast<unsigned char*>(stream.next_in) -
                                               input.bytes.data());
        if (status == BZ_STREAM_END) {
            end_stream(state);
            // Bytes left in the buffer may already belong to the next stream, so the loop goes on
            // instead of returning.
            continue;
        }
        if (status != BZ_OK) {
            error = corrupt_data_message(input.name, bzip2_failure(status, state.streams == 1));
            end_stream(state);
            return -1;
        }
        // Used-up input alone proves nothing, since the decoder may still hold output; only a pass
        // that also made no bytes shows that the stream was cut.
        if (input.begin == input.end && input.ended && made == 0) {
            error = truncated_data_message(input.name);
            return -1;
        }
    }
    return static_cast<long>(produced);
}

}  // namespace keydist
