/*
 * Collects bytes in a buffer and sends them to a file descriptor, plain or as compressed blocks,
 * going on after short and interrupted writes. The first failure is latched in the sink and stops
 * later buffered output, so callers may ignore single results and look at the one from closing. A
 * sink is opened or attached, written to, then closed. Between the begin and end of positioned
 * writing the file is written at explicit offsets, past the buffer, and the end call brings the
 * descriptor's offset and the byte count up to date.
 */
#include "report/report_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace keydist {

namespace {

// Later failures are dropped, so the message tells what went wrong first and not what followed
// from it. The error number is passed in by value, since building the message could change errno.
void fail(report_sink& sink, const char* what, int error_number) {
    if (sink.failed) return;
    sink.failed = true;
    sink.error = what + std::string(" '") + sink.name + "': " + std::strerror(error_number);
}

// Bytes written to a file before its writing-out to disk is started.
constexpr std::uint64_t writeback_step = std::uint64_t{8} << 20;

// Starts the writing-out of the bytes written since it last started, without waiting for it;
// any failure shows at the final sync.
void start_writeback(report_sink& sink) {
#if defined(__linux__)
    if (sink.written - sink.writeback_from < writeback_step) return;
    (void)::sync_file_range(sink.fd, static_cast<off_t>(sink.writeback_from),
                            static_cast<off_t>(sink.written - sink.writeback_from),
                            SYNC_FILE_RANGE_WRITE);
    sink.writeback_from = sink.written;
#else
    (void)sink;
#endif
}

// write may take fewer bytes than asked, so the loop advances by what was taken: of 100 bytes with
// 60 written, the other 40 are tried next. Once the sink has failed nothing more is sent.
void write_all(report_sink& sink, const char* bytes, std::size_t size) {
    while (size > 0 && !sink.failed) {
        const ssize_t written = ::write(sink.fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(sink, "cannot write report file", errno);
            return;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        sink.written += static_cast<std::uint64_t>(written);
    }
    if (sink.early_writeback && !sink.failed) start_writeback(sink);
}

// Compresses the buffer's first `size` bytes to fd and moves the rest to the buffer's start.
void compress_buffered(report_sink& sink, std::size_t size) {
    if (size == 0) return;
    bgzf_make_blocks(sink.deflater, sink.buffer.data(), size);
    write_all(sink, reinterpret_cast<const char*>(sink.deflater.blocks.get()), sink.deflater.size);
    // Lowered first, `used` then counts the bytes left over: with 150 buffered and 100 compressed,
    // 50 move to the start. Source and target may overlap, hence memmove.
    sink.used -= size;
    if (sink.used > 0) std::memmove(sink.buffer.data(), sink.buffer.data() + size, sink.used);
}

// Of a compressed stream, every buffered byte: the last block may be partial.
bool flush_all(report_sink& sink) {
    // A plain stream, or one without a descriptor, takes the ordinary flush, which also records
    // the failure of bytes with nowhere to go.
    if (!sink.compressed || sink.fd < 0) return report_sink_flush(sink);
    compress_buffered(sink, sink.used);
    return !sink.failed;
}

}  // namespace

// Only the descriptor is released here: bytes still buffered are not sent and no failure is
// reported, so a finished output needs report_sink_close first.
report_sink::~report_sink() {
    if (owns_fd && fd >= 0) ::close(fd);
}

bool report_sink_open(report_sink& sink, const std::string& path) {
    sink.name = path;
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        fail(sink, "cannot open report file", errno);
        return false;
    }
    report_sink_attach(sink, fd, path, true);
    return true;
}

// Sets early_writeback back to false, so a caller who wants it must ask for it after opening or
// attaching. The failure state and `compressed` are left as they were.
void report_sink_attach(report_sink& sink, int fd, const std::string& name, bool take_ownership,
                        std::size_t buffer_size) {
    sink.name = name;
    sink.fd = fd;
    sink.owns_fd = take_ownership;
    sink.buffer = large_array<char>(buffer_size);
    sink.used = 0;
    sink.early_writeback = false;
    sink.written = 0;
    sink.writeback_from = 0;
}

bool report_sink_flush(report_sink& sink) {
    if (sink.fd < 0) {
        // Bytes waiting without a descriptor count as a failure; an empty sink that was never
        // opened does not.
        if (!sink.failed && sink.used > 0) fail(sink, "cannot write report file", EBADF);
        sink.used = 0;
        return !sink.failed;
    }
    if (sink.compressed) {
        // Rounds down to whole blocks: of two and a half blocks buffered, two are sent and the
        // half is kept for later bytes to fill.
        compress_buffered(sink, sink.used - sink.used % bgzf_block_input);
        return !sink.failed;
    }
    write_all(sink, sink.buffer.data(), sink.used);
    sink.used = 0;
    return !sink.failed;
}

void report_sink_write_through(report_sink& sink, const char* bytes, std::size_t size) {
    if (sink.compressed && sink.fd >= 0) {
        // Through the buffer, which is compressed whenever it fills.
        while (size > 0 && !sink.failed) {
            // The buffer must have room for at least one whole block; otherwise flushing a full
            // one would free nothing and this loop would not advance.
            const std::size_t part = std::min(size, sink.buffer.size() - sink.used);
            std::memcpy(sink.buffer.data() + sink.used, bytes, part);
            sink.used += part;
            bytes += part;
            size -= part;
            if (sink.used == sink.buffer.size()) (void)report_sink_flush(sink);
        }
        return;
    }
    (void)report_sink_flush(sink);  // a failure stays recorded in the sink
    // The buffer is empty now, so a smaller text fits; one of the buffer's size or more skips the
    // copy and goes straight to fd.
    if (size < sink.buffer.size()) {
        std::memcpy(sink.buffer.data(), bytes, size);
        sink.used = size;
        return;
    }
    if (sink.fd >= 0) write_all(sink, bytes, size);
}

bool report_sink_end_compression(report_sink& sink) {
    if (!sink.compressed) return report_sink_flush(sink);
    // The end marker follows only when the remaining blocks were written, so a cut-off stream does
    // not look complete.
    if (sink.fd >= 0 && flush_all(sink)) {
        write_all(sink, reinterpret_cast<const char*>(bgzf_end_marker), bgzf_end_marker_size);
    } else {
        (void)report_sink_flush(sink);  // the failure of bytes with nowhere to go
    }
    // From here on the sink is a plain one, so a second call, such as the one in
    // report_sink_close, adds no second marker.
    sink.compressed = false;
    sink.deflater = bgzf_deflater();
    return !sink.failed;
}

bool report_sink_close(report_sink& sink) {
    (void)report_sink_end_compression(sink);  // a failure stays recorded in the sink
    if (sink.owns_fd && sink.fd >= 0) {
        // On Linux the descriptor is gone even when close reports EINTR, so the call is neither
        // repeated nor taken for a failure.
        if (::close(sink.fd) != 0 && errno != EINTR) fail(sink, "cannot close report file", errno);
    }
    sink.fd = -1;
    sink.owns_fd = false;
    return !sink.failed;
}

bool report_sink_begin_positioned(report_sink& sink, std::uint64_t& start) {
    // Only a descriptor of the sink's own: another writer on a shared one (standard output and
    // standard error on one file) writes at the offset these writes do not move.
    if (sink.fd < 0 || !sink.owns_fd || sink.failed) return false;
    struct stat info {};
    if (::fstat(sink.fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const int flags = ::fcntl(sink.fd, F_GETFL);
    if (flags < 0 || (flags & O_APPEND) != 0) return false;  // pwrite would append
    // Must come before the offset is read, because writing the buffered bytes moves it.
    if (!flush_all(sink)) return false;
    const off_t at = ::lseek(sink.fd, 0, SEEK_CUR);
    if (at < 0) return false;
    start = static_cast<std::uint64_t>(at);
    return true;
}

// pwrite leaves the descriptor's own offset alone and the sink is only read, so several threads
// may call this at once for separate ranges. A write that takes zero bytes becomes EIO, as
// repeating it might never end.
int report_sink_write_at(const report_sink& sink, const char* bytes, std::size_t size,
                         std::uint64_t offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(sink.fd, bytes, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return EIO;
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return 0;
}

void report_sink_start_writeback_of(const report_sink& sink, std::uint64_t from, std::uint64_t to) {
#if defined(__linux__)
    if (!sink.early_writeback || to <= from) return;
    (void)::sync_file_range(sink.fd, static_cast<off_t>(from), static_cast<off_t>(to - from),
                            SYNC_FILE_RANGE_WRITE);
#else
    (void)sink;
    (void)from;
    (void)to;
#endif
}

void report_sink_end_positioned(report_sink& sink, std::uint64_t start, std::uint64_t end,
                                int error_number) {
    if (error_number != 0) {
        fail(sink, "cannot write report file", error_number);
        return;
    }
    // The positioned writes did not move the offset: without this step the next buffered bytes
    // would land at `start`, over what was just written.
    if (::lseek(sink.fd, static_cast<off_t>(end), SEEK_SET) < 0) {
        fail(sink, "cannot write report file", errno);
        return;
    }
    sink.written += end - start;
    // The positioned writer started the writing-out of what it wrote.
    if (sink.early_writeback) sink.writeback_from = sink.written;
}

// Digits are filled in from the array's end, lowest first: 42 with width 4 stores 2, 4 and two
// spaces, which read forward as two spaces and 42. The 24 characters hold the 20 digits of the
// largest value, and `width` must not exceed 24 either.
void report_sink_number(report_sink& sink, std::uint64_t value, int width) {
    char digits[24];
    int length = 0;
    do {
        digits[sizeof digits - 1 - length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (length < width) digits[sizeof digits - 1 - length++] = ' ';
    report_sink_write(sink, digits + sizeof digits - length, static_cast<std::size_t>(length));
}

}  // namespace keydist
