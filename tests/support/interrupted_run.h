// Runs a program on a genome that arrives through a named pipe and never ends, and sends it a
// signal once its temporary output files are there: the way to see what an interrupted run
// leaves behind.
#pragma once

#include <string>

#include "support/run_process.h"

namespace keydist {

struct interrupted_run {
    process_result result;
    bool signal_sent = false;  // false: no temporary file appeared before the program ended
};

// Makes the named pipe `folder`/`fifo_name`, runs `program` in `folder` with `input` and
// `arguments`, writes the start of a genome into the pipe once the program opens it (the pipe
// then stays open and silent), and sends `signal_number` as soon as a hidden file (a name
// beginning with '.') appears in `folder`. Core dumps are turned off for the run.
interrupted_run run_until_signal(const std::string& program, const std::string& folder,
                                 const std::string& fifo_name, const std::string& input,
                                 const std::vector<std::string>& arguments, int signal_number);

}  // namespace keydist
