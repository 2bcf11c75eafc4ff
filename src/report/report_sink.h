// Buffered, checked output to a file descriptor. Every write is checked; the first failure is
// kept and reported by report_sink_close, so a report that was not fully written never passes
// for a finished one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "report/bgzf_blocks.h"
#include "sequence/large_memory.h"

namespace keydist {

constexpr std::size_t report_buffer_size = std::size_t{1} << 20;
// For outputs of a few rows at a time written while the genome is counted (the windows' tables):
// each 1 MiB buffer would hold a 2 MB page for the whole run.
constexpr std::size_t small_report_buffer_size = std::size_t{64} << 10;

struct report_sink {
    std::string name;  // used in messages
    int fd = -1;
    bool owns_fd = false;
    large_array<char> buffer;
    std::size_t used = 0;
    bool failed = false;
    std::string error;  // the first failure
    // When set, the bytes are sent to fd as BGZF blocks (see bgzf_output.h): the buffer is
    // compressed a whole block at a time, the bytes of a last, partial block stay buffered until
    // the stream ends or positioned writing begins.
    bool compressed = false;
    bgzf_deflater deflater;
    // For a file that is synced once complete: the disk starts on every few megabytes written
    // straight to fd while the rest is still being made, so that the final sync waits only
    // for the last of them. `written` counts the bytes sent to fd, `writeback_from` where the
    // writing-out not yet started begins.
    bool early_writeback = false;
    std::uint64_t written = 0;
    std::uint64_t writeback_from = 0;

    report_sink() = default;
    ~report_sink();
    report_sink(const report_sink&) = delete;
    report_sink& operator=(const report_sink&) = delete;
};

// Creates the file, or empties an existing one ("wb"). Returns false with sink.error set.
[[nodiscard]] bool report_sink_open(report_sink& sink, const std::string& path);

// Writes to an already open descriptor (standard output, a temporary file); not closed by the
// sink unless `take_ownership`. Buffers `buffer_size` bytes.
void report_sink_attach(report_sink& sink, int fd, const std::string& name,
                        bool take_ownership = false, std::size_t buffer_size = report_buffer_size);

// Sends the buffered bytes on (of a compressed stream, its whole blocks). Returns false once any
// write has failed.
[[nodiscard]] bool report_sink_flush(report_sink& sink);

// Ends the BGZF stream, if any: its last block and end-of-file marker are written to fd.
// Returns false once any write has failed.
[[nodiscard]] bool report_sink_end_compression(report_sink& sink);

// Flushes and closes. Returns false with sink.error set if any write, the flush or the close
// failed.
[[nodiscard]] bool report_sink_close(report_sink& sink);

// Slow path of report_sink_write: flushes, then buffers or writes the bytes directly.
void report_sink_write_through(report_sink& sink, const char* bytes, std::size_t size);

// Appends bytes; failures surface at flush or close.
inline void report_sink_write(report_sink& sink, const char* bytes, std::size_t size) {
    if (size == 0) return;  // `bytes` may then be null, which memcpy must not be given
    if (sink.buffer.size() - sink.used < size) {
        report_sink_write_through(sink, bytes, size);
        return;
    }
    std::memcpy(sink.buffer.data() + sink.used, bytes, size);
    sink.used += size;
}

inline void report_sink_write(report_sink& sink, const std::string& text) {
    report_sink_write(sink, text.data(), text.size());
}

// Positioned writing, for a writer whose parts are formatted and written by several threads at
// once. report_sink_begin_positioned flushes the buffer and returns true, with `start` the file
// offset the next byte goes to, when the bytes can be written at known offsets: a regular file
// the sink owns, not appending, and no failure so far. Of a compressed sink the buffered bytes
// end in a block of their own, and the bytes written at offsets must be whole BGZF blocks. Until
// report_sink_end_positioned, only report_sink_write_at may touch the file, from any thread; the
// sink itself is not touched, so the callers keep the first failure and hand it over at the end.
[[nodiscard]] bool report_sink_begin_positioned(report_sink& sink, std::uint64_t& start);
// Writes all of `bytes` at `offset`. Returns 0, or the error number of the failure. With early
// writeback, the disk may be started on the bytes written so far below `offset + size`.
[[nodiscard]] int report_sink_write_at(const report_sink& sink, const char* bytes, std::size_t size,
                                       std::uint64_t offset);
// Starts the writing-out of the bytes from `from` to before `to` without waiting for it, when the
// sink asks for early writeback; a hint, any failure shows at the final sync.
void report_sink_start_writeback_of(const report_sink& sink, std::uint64_t from, std::uint64_t to);
// Ends positioned writing: the file goes on at `end`; `error_number` (0 for none) is the first
// failure of the positioned writes, kept as the sink's failure.
void report_sink_end_positioned(report_sink& sink, std::uint64_t start, std::uint64_t end,
                                int error_number);

// Writes `value` in decimal, right-aligned in `width` characters (widened, never cut).
void report_sink_number(report_sink& sink, std::uint64_t value, int width = 0);

}  // namespace keydist
