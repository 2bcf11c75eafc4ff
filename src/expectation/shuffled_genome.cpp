/*
 * Shuffles a stream of base codes window by window and hands the result on in large pieces. Bases
 * gather in `pending` until the window is full, a non-base code appears or a record starts; the
 * window is then shuffled and moved to `out`. Both buffers live in the stream, so a window can
 * span input blocks, and shuffle_stream_finish has to be called to release the last one.
 */
#include "expectation/shuffled_genome.h"

namespace keydist {

namespace {

constexpr std::size_t output_block = std::size_t{1} << 20;

void hand_on(shuffle_stream& stream, const shuffled_output& output) {
    if (!stream.out.empty()) output.codes(output.context, stream.out.data(), stream.out.size());
    // The buffer is reused at once, so the receiver has to finish with the codes before it
    // returns.
    stream.out.clear();
}

// Shuffles the pending window and moves it to the output.
void close_window(shuffle_stream& stream, const shuffled_output& output) {
    if (stream.pending.empty()) return;
    shuffle_klets(stream.pending.data(), stream.pending.size(), stream.preserve, stream.random,
                  stream.workspace);
    stream.out.insert(stream.out.end(), stream.pending.begin(), stream.pending.end());
    stream.pending.clear();
    if (stream.out.size() >= output_block) hand_on(stream, output);
}

void feed(shuffle_stream& stream, const base_code* codes, std::size_t size,
          const shuffled_output& output) {
    for (std::size_t i = 0; i < size;) {
        // Codes above code_t are not bases. They keep their place and their number, and closing
        // the window first keeps bases from being shuffled across them.
        if (codes[i] > code_t) {
            close_window(stream, output);
            std::size_t end = i;
            while (end < size && codes[end] > code_t) ++end;
            stream.out.insert(stream.out.end(), codes + i, codes + end);
            if (stream.out.size() >= output_block) hand_on(stream, output);
            i = end;
            continue;
        }
        std::size_t end = i;
        // At least 1, since a full window is closed straight away. With a window of 10 and 7 bases
        // pending, 3 of 5 new ones fill it and the other 2 begin the next.
        const std::size_t room = stream.window - stream.pending.size();
        while (end < size && end - i < room && codes[end] <= code_t) ++end;
        stream.pending.insert(stream.pending.end(), codes + i, codes + end);
        if (stream.pending.size() == stream.window) close_window(stream, output);
        i = end;
    }
}

}  // namespace

void shuffle_stream_start(shuffle_stream& stream, int preserve, std::size_t window,
                          bool split_records, std::uint64_t seed) {
    stream.preserve = preserve;
    // A window of 0 would leave no room in feed, which would then never advance.
    stream.window = window > 0 ? window : 1;
    stream.split_records = split_records;
    shuffle_random_seed(stream.random, seed);
    stream.pending.clear();
    stream.pending.reserve(stream.window);
    stream.out.clear();
    // `out` is below output_block before a window is added, so adding one does not reallocate.
    stream.out.reserve(output_block + stream.window);
}

void shuffle_stream_block(shuffle_stream& stream, const base_code* codes, std::size_t size,
                          const std::vector<std::size_t>& record_starts,
                          const shuffled_output& output) {
    std::size_t done = 0;
    for (const std::size_t start : record_starts) {
        // Starts are offsets into this block and must ascend, or the unsigned difference would
        // wrap.
        feed(stream, codes + done, start - done, output);
        close_window(stream, output);
        if (stream.split_records) {
            // Codes of the earlier record have to reach the receiver before it is told of the
            // break.
            hand_on(stream, output);
            if (output.record_break != nullptr) output.record_break(output.context);
        }
        done = start;
    }
    feed(stream, codes + done, size - done, output);
}

void shuffle_stream_finish(shuffle_stream& stream, const shuffled_output& output) {
    close_window(stream, output);
    hand_on(stream, output);
}

}  // namespace keydist
