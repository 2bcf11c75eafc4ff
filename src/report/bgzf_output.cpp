#include "report/bgzf_output.h"

#include <fcntl.h>
#include <htslib/bgzf.h>
#include <htslib/tbx.h>
#include <htslib/thread_pool.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace keydist {

compression_threads::~compression_threads() {
    if (pool != nullptr) hts_tpool_destroy(pool);
}

bool compression_threads_start(compression_threads& threads, int count, std::string& error) {
    if (count < 2) return true;
    threads.pool = hts_tpool_init(count);
    if (threads.pool == nullptr) {
        error = "cannot start " + std::to_string(count) + " threads to compress the outputs";
        return false;
    }
    threads.threads = count;
    return true;
}

bool compress_sink(report_sink& sink, const compression_threads* threads, std::string& error) {
    // The stream closes a descriptor of its own, so that the sink's stays open to be synced.
    const int fd = ::fcntl(sink.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        error = "cannot compress '" + sink.name + "': " + std::strerror(errno);
        return false;
    }
    // Level 1: the recurrences table of a large genome is hundreds of MB, and at the default
    // level compressing it took three times as long as counting; level 1 takes a fraction of
    // that for files about a fifth larger.
    BGZF* stream = bgzf_dopen(fd, "w1");
    if (stream == nullptr) {
        ::close(fd);
        error = "cannot compress '" + sink.name + "'";
        return false;
    }
    // A few blocks in flight per thread keep the pool busy; at most 16 (about 2 MB with their
    // compressed copies) per output, whatever the number of threads.
    if (threads != nullptr && threads->pool != nullptr &&
        bgzf_thread_pool(stream, threads->pool, std::min(4 * threads->threads, 16)) != 0) {
        bgzf_close(stream);
        error = "cannot compress '" + sink.name + "' in several threads";
        return false;
    }
    sink.compressed = stream;
    return true;
}

bool write_tabix_index(const std::string& data, const std::string& index, indexed_layout layout,
                       const std::string& name, std::string& error) {
    tbx_conf_t conf = tbx_conf_bed;  // record, start, end; lines starting with # skipped
    if (layout == indexed_layout::bedgraph) conf.line_skip = 1;  // its track line
    // Min shift 0: the tabix (.tbi) index, which tabix and every browser read.
    if (tbx_index_build2(data.c_str(), index.c_str(), 0, &conf) != 0) {
        error = "cannot index '" + name +
                "': its rows are not in genome order (a record name given twice?) or it cannot "
                "be read or the index written";
        return false;
    }
    return true;
}

}  // namespace keydist
