// Outputs compressed as BGZF (gzip in independent blocks, which gunzip reads and tabix indexes)
// and the tabix index of a finished BED or bedGraph file.
#pragma once

#include <string>

#include "report/report_sink.h"

struct hts_tpool;  // htslib's thread pool

namespace keydist {

// Threads shared by every compressed output of a run: blocks are compressed by the pool while
// the writer goes on. Without a pool each output compresses in the thread that writes it.
struct compression_threads {
    hts_tpool* pool = nullptr;
    int threads = 0;

    compression_threads() = default;
    ~compression_threads();  // the outputs using the pool must be closed before
    compression_threads(const compression_threads&) = delete;
    compression_threads& operator=(const compression_threads&) = delete;
};

// Starts a pool of `threads` threads; nothing for fewer than two. Returns false with `error`
// set when the threads cannot be started.
[[nodiscard]] bool compression_threads_start(compression_threads& threads, int count,
                                             std::string& error);

// From now on the bytes written to `sink`, which must be attached to an open descriptor, are
// compressed as BGZF, with `threads`' pool when it has one (null: none). The stream ends with
// report_sink_end_compression (or the sink's close). Returns false with `error` set.
[[nodiscard]] bool compress_sink(report_sink& sink, const compression_threads* threads,
                                 std::string& error);

// How the rows of a file to index are laid out: BED columns (record, 0-based start, end) after
// header lines that start with #; a bedGraph has a track line first.
enum class indexed_layout { bed, bedgraph };

// Writes the tabix index of the finished BGZF file `data` to `index` (made or replaced there).
// The rows must be in genome order: every record's rows together, by start. Returns false with
// `error` set, naming `name` (the data's name for messages).
[[nodiscard]] bool write_tabix_index(const std::string& data, const std::string& index,
                                     indexed_layout layout, const std::string& name,
                                     std::string& error);

}  // namespace keydist
