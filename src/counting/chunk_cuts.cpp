#include "counting/chunk_cuts.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sequence/fastq_starts.h"

namespace keydist {

namespace {

// Bytes read at a time while looking for a line start.
constexpr std::size_t line_search_size = std::size_t{256} << 10;
// A replay reads back at most this far; beyond (headers or reads of many megabytes) the run
// falls back to the streaming pipeline.
constexpr std::int64_t largest_replay_window = std::int64_t{64} << 20;
// The first window read to find a FASTQ record start: several reads of any usual length. A
// file of multi-line records may offer none: the search gives up at the last window (reads of
// megabytes, or such a file, stream).
constexpr std::int64_t first_fastq_window = std::int64_t{1} << 20;
constexpr std::int64_t last_fastq_window = std::int64_t{16} << 20;

std::int64_t line_start_after(int fd, std::int64_t from, std::int64_t end) {
    if (from == 0) return 0;
    // No larger than what is left to search (a small file costs no quarter megabyte).
    std::vector<unsigned char> buffer(static_cast<std::size_t>(
        std::clamp<std::int64_t>(end - from + 1, 1, static_cast<std::int64_t>(line_search_size))));
    for (std::int64_t at = from - 1; at < end;) {
        const long got = read_at(fd, buffer.data(), buffer.size(), at);
        if (got < 0) return -1;
        if (got == 0) break;
        const void* feed = std::memchr(buffer.data(), '\n', static_cast<std::size_t>(got));
        if (feed != nullptr) {
            return at + (static_cast<const unsigned char*>(feed) - buffer.data()) + 1;
        }
        at += got;
    }
    return end;
}

std::int64_t fastq_start_after(int fd, std::int64_t from, std::int64_t end) {
    std::vector<unsigned char> text;
    for (std::int64_t window = first_fastq_window;; window *= 2) {
        // From the byte before `from`, to see whether `from` begins a line.
        const std::int64_t read_from = from == 0 ? 0 : from - 1;
        const std::int64_t read_end = std::min(end, from + window);
        text.resize(static_cast<std::size_t>(read_end - read_from));
        if (read_at(fd, text.data(), text.size(), read_from) != static_cast<long>(text.size())) {
            return -1;
        }
        const bool text_ends = read_end == end;
        std::size_t first = 0;
        if (from != 0) {
            const void* feed = std::memchr(text.data(), '\n', text.size());
            if (feed == nullptr && text_ends) return end;
            first = feed == nullptr ? text.size()
                                    : static_cast<std::size_t>(
                                          static_cast<const unsigned char*>(feed) - text.data()) +
                                          1;
        }
        std::size_t found = 0;
        if (first < text.size() || text_ends) {
            if (find_fastq_start(text.data(), text.size(), first, text_ends, found)) {
                return read_from + static_cast<std::int64_t>(found);
            }
        }
        if (window >= last_fastq_window) return -1;
    }
}

// Scans the text [from, begin) and keeps its last `length` bases and record starts; FASTQ
// text must end a record at `begin`. Returns 1 with them, 0 when the text holds fewer bases
// (`short_text` set) or does not end a record, -1 on a read error.
int replay_from(int fd, bool fastq, const base_code* letters, std::int64_t from, std::int64_t begin,
                bool skip_part_line, std::size_t length, std::vector<base_code>& replay,
                std::vector<std::size_t>& breaks, bool& short_text) {
    std::vector<unsigned char> text(static_cast<std::size_t>(begin - from));
    if (read_at(fd, text.data(), text.size(), from) != static_cast<long>(text.size())) return -1;
    // Scan from a line start: skip the part line at the front unless `from` is one.
    std::size_t skip = 0;
    if (skip_part_line) {
        const void* feed = std::memchr(text.data(), '\n', text.size());
        skip =
            feed == nullptr
                ? text.size()
                : static_cast<std::size_t>(static_cast<const unsigned char*>(feed) - text.data()) +
                      1;
    }
    chunk_scan scan = chunk_scan_start(fastq, letters);
    std::vector<base_code> codes(text.size() - skip);
    std::vector<std::size_t> starts;
    codes.resize(
        chunk_scan_text(scan, text.data() + skip, text.size() - skip, codes.data(), starts));
    if (fastq && (!scan.fastq_state.error.empty() || !scan.fastq_state.at_line_start ||
                  scan.fastq_state.at != fastq_scan_state::part::before_record)) {
        return 0;
    }
    short_text = codes.size() < length;
    if (short_text) return 0;
    const std::size_t cut = codes.size() - length;
    replay.assign(codes.begin() + static_cast<std::ptrdiff_t>(cut), codes.end());
    breaks.clear();
    for (const std::size_t start : starts) {
        if (start > cut) breaks.push_back(start - cut);
    }
    return 1;
}

}  // namespace

chunk_scan chunk_scan_start(bool fastq, const base_code* letters) {
    chunk_scan scan;
    scan.fastq = fastq;
    scan.fasta.table = letters;
    scan.fastq_state.table = letters;
    return scan;
}

std::size_t chunk_scan_text(chunk_scan& scan, const unsigned char* text, std::size_t size,
                            base_code* out, std::vector<std::size_t>& record_starts) {
    if (scan.fastq) return scan_fastq_text(scan.fastq_state, text, size, out, 0, record_starts);
    return scan_fasta_text(scan.fasta, text, size, out, 0, record_starts);
}

long read_at(int fd, unsigned char* buffer, std::size_t size, std::int64_t offset) {
    std::size_t have = 0;
    while (have < size) {
        const ssize_t got = ::pread(fd, buffer + have, size - have,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(have)));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    return static_cast<long>(have);
}

std::int64_t chunk_start_after(int fd, bool fastq, std::int64_t from, std::int64_t end) {
    return fastq ? fastq_start_after(fd, from, end) : line_start_after(fd, from, end);
}

int find_chunk_replay(int fd, bool fastq, const base_code* letters, std::int64_t begin,
                      std::int64_t floor, std::size_t length, std::vector<base_code>& replay,
                      std::vector<std::size_t>& breaks) {
    std::int64_t window = std::max<std::int64_t>(static_cast<std::int64_t>(4 * length), 1 << 16);
    while (true) {
        std::int64_t from = std::max(floor, begin - window);
        if (fastq && from != floor) {
            // A record start to scan from, one whose records reach `begin`.
            from = fastq_start_after(fd, from, begin);
            if (from < 0) return 0;
            if (from >= begin) from = begin;
        }
        bool short_text = false;
        const int found = replay_from(fd, fastq, letters, from, begin, !fastq && from != floor,
                                      length, replay, breaks, short_text);
        if (found != 0 || !short_text) return found;
        if (from == floor || window >= largest_replay_window) return 0;
        window *= 2;
    }
}

}  // namespace keydist
