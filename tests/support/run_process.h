// Runs a program as a child process with given standard-input bytes and captures what it writes
// to standard output and standard error, and how it ended.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace keydist {

struct process_result {
    std::string out;       // everything written to standard output
    std::string err;       // everything written to standard error
    int exit_status = -1;  // the exit status, or -1 when the process did not exit normally
    int term_signal = 0;   // the signal that ended the process, 0 if none
    bool timed_out = false;
    std::string failure;  // why the process could not be run or watched; empty if it ran
};

struct process_options {
    std::vector<std::string> arguments;    // after the program name
    std::vector<std::string> environment;  // "NAME=value" entries added to the current ones
    std::string working_directory;         // empty: the current one
    double timeout_seconds = 60;           // the process is killed after this long
    // Called about every 10 ms while the process runs, with its process id (to watch its files,
    // feed a named pipe or send it a signal).
    std::function<void(int pid)> while_running;
    // Standard output is a terminal (a pseudo-terminal whose bytes arrive in `out`, line ends
    // as the terminal writes them) instead of a pipe.
    bool output_to_terminal = false;
};

// Runs `program` with `input` on its standard input (closed after the last byte) and waits for
// it to end. The program starts with every signal at its default action. Never throws; `failure` is
// set when fork, exec or a pipe failed.
process_result run_process(const std::string& program, const std::string& input,
                           const process_options& options = {});

}  // namespace keydist
