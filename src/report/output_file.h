// Output files that appear only when complete.
//
// A regular file (new or existing) is written to a temporary file in the same folder, synced,
// and renamed over its target only when everything has been written, so a failed or interrupted
// run never leaves a truncated file that looks finished, and an earlier file of that name
// survives it with its content and permissions. Standard output ("-"), devices and pipes cannot
// be replaced and are written directly.
#pragma once

#include <string>

#include "report/report_sink.h"

namespace keydist {

struct output_file {
    std::string target;         // as given
    std::string final_path;     // what is replaced: target, or where its symbolic link leads
    std::string temp_path;      // empty when written directly
    bool earlier_file = false;  // a regular file of that name exists and stays until replaced
    report_sink sink;           // write through this
    int cleanup_slot = -1;      // where temp_path is listed for removal on signals
};

// Prepares `output` for writing `target` ("-" is standard output). Returns false with `error`
// set (naming the target) when the target is a folder or no temporary file can be made beside
// it. The temporary file is removed by discard_output_file or, once
// remove_temporary_files_on_signals was called, when a signal ends the process. The sink buffers
// `buffer_size` bytes.
[[nodiscard]] bool open_output_file(output_file& output, const std::string& target,
                                    std::string& error,
                                    std::size_t buffer_size = report_buffer_size);

// Flushes (ending a compressed stream), syncs and closes. Returns false with `error` set when any
// write failed.
[[nodiscard]] bool finish_output_file(output_file& output, std::string& error);

// finish_output_file in two steps, for a caller that lets the sync run while it writes other
// outputs: complete_output_file flushes (ending a compressed stream), after which the bytes can be
// read back through the temporary file; sync_output_file then syncs and closes, and may run on
// another thread. Each returns false with `error` set when any write failed.
[[nodiscard]] bool complete_output_file(output_file& output, std::string& error);
[[nodiscard]] bool sync_output_file(output_file& output, std::string& error);

// Renames the finished temporary file over its target. Returns false with `error` set.
[[nodiscard]] bool put_output_file_in_place(output_file& output, std::string& error);

// Closes and removes the temporary file, if any, leaving the target as it was; for a run that
// failed.
void discard_output_file(output_file& output);

// From now on, a signal that ends the process (interrupt, termination, hang-up, quit, broken
// pipe, CPU or file-size limit, alarm, user signals) first removes every temporary file still
// open, then ends the process as the signal would have. A signal that was ignored when the
// program started (nohup, background jobs) stays ignored; with a broken pipe ignored, a write
// to it fails instead and the run removes its files as any failed run does. Process-wide: the
// list of temporary files is the one piece of state a signal handler can reach.
void remove_temporary_files_on_signals();

}  // namespace keydist
