// Output files that appear only when complete.
//
// A regular file (new or existing) is written to a temporary file in the same folder, synced,
// and renamed over its target only when everything has been written, so a failed run never
// leaves a truncated file that looks finished, and an earlier file of that name survives it.
// Standard output ("-"), devices and pipes cannot be replaced and are written directly.
#pragma once

#include <string>

#include "report/report_sink.h"

namespace keydist {

struct batch_output {
    std::string target;      // as given
    std::string final_path;  // what is replaced: target, or where its symbolic link leads
    std::string temp_path;   // empty when written directly
    report_sink sink;        // write through this
    int signal_slot = -1;    // where temp_path is listed for removal on signals
};

// Prepares `output` for writing `target`. Returns false with `error` set (naming the target)
// when the target is a folder or no temporary file can be made beside it.
[[nodiscard]] bool batch_output_open(batch_output& output, const std::string& target,
                                     std::string& error);

// Flushes, syncs and closes. Returns false with `error` set when any write failed.
[[nodiscard]] bool batch_output_finish(batch_output& output, std::string& error);

// Renames the finished temporary file over its target. Returns false with `error` set.
[[nodiscard]] bool batch_output_commit(batch_output& output, std::string& error);

// Removes the temporary file, if any; for a run that failed.
void batch_output_discard(batch_output& output);

// Removes every temporary file still open when the process is interrupted (SIGINT, SIGTERM,
// SIGHUP), then lets the signal end the process as usual.
void batch_output_remove_on_signals();

}  // namespace keydist
