#include "report/bgzf_output.h"

#include <htslib/tbx.h>

namespace keydist {

void compress_sink(report_sink& sink) { sink.compressed = true; }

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
