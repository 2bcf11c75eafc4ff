/*
 * Forks a child wired to the caller by three channels, moves bytes until both output channels have
 * ended, then collects how the child ended. One poll loop both writes and reads, because a child
 * stuck on a full output pipe stops reading its input, and each side would wait for the other. The
 * argument and environment arrays are built before the fork, so that the child need not allocate.
 * SIGPIPE is ignored in the whole calling process from just before the fork until after the wait.
 */
#include "support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace keydist {

namespace {

// The -1 marks the channel as closed for the poll loop and makes a second call do nothing, even if
// the number has been reused meanwhile.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The child's side: wire the pipes to 0, 1 and 2 and exec. Only async-signal-safe calls here.
[[noreturn]] void exec_child(const std::string& program, char* const* argv, char* const* envp,
                             const std::string& working_directory, int in_fd, int out_fd,
                             int err_fd) {
    if (::dup2(in_fd, STDIN_FILENO) < 0 || ::dup2(out_fd, STDOUT_FILENO) < 0 ||
        ::dup2(err_fd, STDERR_FILENO) < 0) {
        ::_exit(127);
    }
    // This precedes execve, so a relative program path is resolved from the new directory.
    if (!working_directory.empty() && ::chdir(working_directory.c_str()) != 0) ::_exit(127);
    // The parent ignores a broken pipe for its own writes; the program gets the usual action.
    struct sigaction default_action {};
    // An ignored signal stays ignored across exec, so it has to be reset here.
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &default_action, nullptr);
    ::execve(program.c_str(), argv, envp);
    // Reached only when execve fails; the caller then finds this text in err and 127 as the exit
    // status.
    const char message[] = "run_process: exec failed\n";
    const ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    ::_exit(127);
}

}  // namespace

process_result run_process(const std::string& program, const std::string& input,
                           const process_options& options) {
    process_result result;

    std::vector<std::string> argument_text{program};
    argument_text.insert(argument_text.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    // These pointers lead into argument_text, which must not change until the fork; exec needs the
    // closing null.
    for (std::string& a : argument_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment_text;
    for (char** e = environ; *e != nullptr; ++e) environment_text.emplace_back(*e);
    environment_text.insert(environment_text.end(), options.environment.begin(),
                            options.environment.end());
    std::vector<char*> envp;
    for (std::string& e : environment_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the parent's ends out of the program; holding the write end of its own
    // input, it would never see that input end.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) {
        result.failure = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        result.failure = std::string("pipe: ") + std::strerror(errno);
        return result;  // the few descriptors leaked here do not matter in a test process
    }
    if (options.output_to_terminal) {
        // The terminal's reading side replaces the pipe's.
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        // The controlling side lands in slot 0 and the terminal in slot 1, like a pipe's read and
        // write ends, so the code after the fork is the same for both.
        if (::openpty(&out_pipe[0], &out_pipe[1], nullptr, nullptr, nullptr) != 0) {
            result.failure = std::string("openpty: ") + std::strerror(errno);
            return result;
        }
        ::fcntl(out_pipe[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(out_pipe[1], F_SETFD, FD_CLOEXEC);
    }

    // A child that ends without reading all of its input must not kill us with SIGPIPE.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);

    const pid_t pid = ::fork();
    if (pid < 0) {
        result.failure = std::string("fork: ") + std::strerror(errno);
        ::sigaction(SIGPIPE, &previous, nullptr);
        return result;
    }
    if (pid == 0) {
        exec_child(program, argv.data(), envp.data(), options.working_directory, in_pipe[0],
                   out_pipe[1], err_pipe[1]);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // The child's ends are closed above because a write end kept open here would hold off the end
    // of output until the timeout.
    int to_child = in_pipe[1];
    int from_out = out_pipe[0];
    int from_err = err_pipe[0];
    ::fcntl(to_child, F_SETFL, O_NONBLOCK);
    if (input.empty()) close_fd(to_child);

    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<long>(options.timeout_seconds * 1000));
    // The input pipe does not block, so a large input goes out in parts; this marks where the next
    // part starts.
    std::size_t written = 0;
    char buffer[65536];
    while (from_out >= 0 || from_err >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd watched[3];
        nfds_t count = 0;
        if (to_child >= 0) watched[count++] = {to_child, POLLOUT, 0};
        if (from_out >= 0) watched[count++] = {from_out, POLLIN, 0};
        if (from_err >= 0) watched[count++] = {from_err, POLLIN, 0};
        // With a callback poll wakes after at most 10 ms, and sooner near the deadline: with 3 ms
        // left it waits 3.
        const int wait_ms = options.while_running ? 10 : static_cast<int>(left.count());
        const int ready = ::poll(watched, count, std::min(wait_ms, static_cast<int>(left.count())));
        if (options.while_running) options.while_running(static_cast<int>(pid));
        // An interrupted poll is no failure: the loop below is skipped and the next round works
        // out the time left again.
        if (ready < 0 && errno != EINTR) {
            result.failure = std::string("poll: ") + std::strerror(errno);
            ::kill(pid, SIGKILL);
            break;
        }
        for (nfds_t i = 0; i < count && ready > 0; ++i) {
            // Hang-ups and errors are reported unasked and count as well; the read or write below
            // finds out which it is.
            if (watched[i].revents == 0) continue;
            const int fd = watched[i].fd;
            if (fd == to_child) {
                const ssize_t n = ::write(fd, input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                // A child that has closed its input gives EPIPE: the rest is dropped and failure
                // stays empty.
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                    close_fd(to_child);
                }
                continue;
            }
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                (fd == from_out ? result.out : result.err)
                    .append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // A terminal whose last writer has gone reads as an error (EIO), not an end.
                close_fd(fd == from_out ? from_out : from_err);
            }
        }
    }
    // After a timeout or a poll error channels may still be open; those already closed are -1 and
    // are passed over.
    close_fd(to_child);
    close_fd(from_out);
    close_fd(from_err);

    int status = 0;
    // A killed child is waited for too, so that no zombie stays behind.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
    return result;
}

}  // namespace keydist
