// One run of keydist-batch: read the genome, count, write the outputs asked for.
#pragma once

#include "batch/batch_options.h"

namespace keydist {

// Exit statuses of keydist-batch.
constexpr int batch_status_ok = 0;
constexpr int batch_status_failed = 1;  // the genome or an output could not be read or written
constexpr int batch_status_usage = 2;   // the command line asks for something impossible

// Runs with parsed options. Messages (prefixed "keydist-batch: ") and progress go to standard
// error; returns the exit status. Every output appears complete or not at all.
int run_batch(const batch_options& options);

}  // namespace keydist
