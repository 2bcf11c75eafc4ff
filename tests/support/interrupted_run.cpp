#include "support/interrupted_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_folder.h"

namespace keydist {

interrupted_run run_until_signal(const std::string& program, const std::string& folder,
                                 const std::string& fifo_name, const std::string& input,
                                 const std::vector<std::string>& arguments, int signal_number) {
    interrupted_run run;
    const std::string fifo = folder + "/" + fifo_name;
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
        run.result.failure = "mkfifo failed";
        return run;
    }
    // A quit signal would leave a core file in the folder otherwise.
    struct rlimit no_core {
        0, 0
    };
    struct rlimit previous_core {};
    ::getrlimit(RLIMIT_CORE, &previous_core);
    no_core.rlim_max = previous_core.rlim_max;
    ::setrlimit(RLIMIT_CORE, &no_core);

    int writer = -1;
    std::size_t written = 0;
    process_options options;
    options.arguments = arguments;
    options.working_directory = folder;
    options.timeout_seconds = 30;
    // The genome that never ends: a header, then enough bases (fed as the pipe drains) for the
    // program to have sampled its sequence and opened its outputs, then nothing more.
    std::string genome = ">genome that never ends\n";
    while (genome.size() < 100000) genome += "ACGTACGTTTGACCAGGATTACA\n";
    options.while_running = [&](int pid) {
        if (run.signal_sent) return;
        if (writer < 0) {
            writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // once it reads
            if (writer < 0) return;
        }
        if (written < genome.size()) {
            const ssize_t put = ::write(writer, genome.data() + written, genome.size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
        }
        for (const std::string& name : folder_entries(folder)) {
            if (name[0] != '.') continue;
            ::kill(pid, signal_number);
            run.signal_sent = true;
            return;
        }
    };
    run.result = run_process(program, input, options);
    if (writer >= 0) ::close(writer);
    ::setrlimit(RLIMIT_CORE, &previous_core);
    ::unlink(fifo.c_str());
    return run;
}

}  // namespace keydist
