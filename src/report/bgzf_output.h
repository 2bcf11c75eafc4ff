// Outputs compressed as BGZF (gzip in independent blocks, which gunzip reads and tabix indexes)
// and the tabix index of a finished BED or bedGraph file.
#pragma once

#include <string>

#include "report/report_sink.h"

namespace keydist {

// From now on the bytes written to `sink`, which must be attached to an open descriptor, are
// compressed as BGZF (ISA-L's deflate at level 1, in the thread that writes). The stream ends
// with report_sink_end_compression (or the sink's close).
void compress_sink(report_sink& sink);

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
