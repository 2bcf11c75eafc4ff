// The period bedGraph as a bigWig track, for genome browsers that read indexed binary tracks
// (and for pyBigWig). A bigWig lists its chromosomes and their lengths before any interval, so
// it is made from the finished tables rather than row by row.
#pragma once

#include <string>

namespace keydist {

// Writes the bigWig `path` (made or replaced there) with the intervals and values of the
// finished period bedGraph `bedgraph` (a track line, then record, start, end, value). Its
// chromosomes are the records the bedGraph names, in its order, each as long as where its last
// window ends in the finished windows table `windows` (a header line, then record, start, end,
// ...); with no interval at all, the first record alone. Either file may be plain or BGZF. Memory
// holds the records' names, no rows. Anything but `written` comes with `error` set, naming `name`
// (the bigWig's name for messages).
enum class bigwig_result {
    written,
    // The track has no bigWig form: two records of one name, one longer than 2^32 - 1, or no
    // record at all.
    not_representable,
    failed,  // a table could not be read or the bigWig written
};
[[nodiscard]] bigwig_result write_period_bigwig(const std::string& bedgraph,
                                                const std::string& windows, const std::string& path,
                                                const std::string& name, std::string& error);

}  // namespace keydist
