#include "report/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace keydist {

namespace {

// Temporary files to remove when a signal ends the run. Fixed storage: the handler may only
// touch memory that is never reallocated.
constexpr int max_pending = 64;
char pending_paths[max_pending][PATH_MAX];
volatile std::sig_atomic_t pending_used[max_pending];

int remember_pending(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int slot = 0; slot < max_pending; ++slot) {
        if (pending_used[slot]) continue;
        std::memcpy(pending_paths[slot], path.c_str(), path.size() + 1);
        pending_used[slot] = 1;
        return slot;
    }
    return -1;
}

void forget_pending(int& slot) {
    if (slot >= 0) pending_used[slot] = 0;
    slot = -1;
}

// Signals whose default action ends the process.
constexpr int ending_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,
                                  SIGXCPU, SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2};

extern "C" void remove_pending_and_end(int signal_number) {
    for (int slot = 0; slot < max_pending; ++slot) {
        if (pending_used[slot]) ::unlink(pending_paths[slot]);
    }
    // The handler was reset on entry (SA_RESETHAND): once it returns, the signal ends the
    // process as it would have without us.
    ::raise(signal_number);
}

std::string failure(const char* what, const std::string& target, int error_number) {
    return what + std::string(" '") + target + "': " + std::strerror(error_number);
}

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The longest file name the folder's file system takes.
std::size_t longest_name(const std::string& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// "folder/.NAME.XXXXXX" for mkostemp, NAME being the target's own name, shortened (at a
// character boundary of UTF-8) where the whole would be longer than the file system allows:
// any name it takes as a target then works.
std::vector<char> temporary_name_pattern(const std::string& final_path, const std::string& folder) {
    const std::size_t slash = final_path.rfind('/');
    std::string base = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
    const std::size_t added = std::strlen("..XXXXXX");
    const std::size_t limit = longest_name(folder);
    if (base.size() + added > limit) {
        std::size_t keep = limit > added ? limit - added : 0;
        while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
        base.resize(keep);
    }
    const std::string pattern = (folder == "/" ? "" : folder) + "/." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return name;
}

// Replaces the six characters before the name's end (its XXXXXX) with letters and digits that
// differ from call to call and from process to process.
void fill_unique_suffix(std::vector<char>& name) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint64_t> calls{0};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t value = (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^
                          static_cast<std::uint64_t>(now.tv_sec) ^
                          (static_cast<std::uint64_t>(::getpid()) << 40) ^
                          (calls.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    const std::size_t end = name.size() - 1;  // the terminating NUL
    for (std::size_t i = end - 6; i < end; ++i) {
        name[i] = letters[value % 62];
        value = value / 62 ^ (value << 7);
    }
}

void sync_folder(const std::string& folder) {
    // Makes the rename itself durable. Some file systems refuse to sync a folder; the data are
    // safe either way, so a failure here is not one of the run.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Where a chain of symbolic links starting at `path` leads: the first path that is not a link,
// whether or not it exists (a dangling link is written through, as a link to a file is).
// Returns false with errno ELOOP for a chain that does not end.
bool follow_links(const std::string& path, std::string& destination) {
    destination = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(destination.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        std::vector<char> text(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 2);
        const ssize_t size = ::readlink(destination.c_str(), text.data(), text.size() - 1);
        if (size < 0) return true;  // gone meanwhile: write the path itself
        const std::string leads_to(text.data(), static_cast<std::size_t>(size));
        destination =
            leads_to.rfind('/', 0) == 0 ? leads_to : folder_of(destination) + "/" + leads_to;
    }
    errno = ELOOP;
    return false;
}

}  // namespace

bool open_output_file(output_file& output, const std::string& target, std::string& error,
                      std::size_t buffer_size) {
    output.target = target;
    output.final_path = target;
    output.temp_path.clear();
    output.earlier_file = false;
    if (target == "-") {
        report_sink_attach(output.sink, STDOUT_FILENO, "standard output", false, buffer_size);
        return true;
    }
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        // Replace what the link leads to, not the link; a file not there yet is made there.
        if (char* resolved = ::realpath(target.c_str(), nullptr)) {
            output.final_path = resolved;
            std::free(resolved);
        } else if (!follow_links(target, output.final_path)) {
            error = failure("cannot write", target, errno);
            return false;
        }
    }
    mode_t mode = new_file_mode();
    if (::stat(output.final_path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            error = failure("cannot write", target, EISDIR);
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            if (!report_sink_open(output.sink, target)) {
                error = output.sink.error;
                return false;
            }
            return true;
        }
        mode = info.st_mode & 07777;
        output.earlier_file = true;
    }
    const std::string folder = folder_of(output.final_path);
    std::vector<char> name = temporary_name_pattern(output.final_path, folder);
    // The name is listed for removal before the file exists: a signal taken on any thread (a
    // formatting thread's, say, which this thread's signal mask does not cover) finds either no
    // file yet or a listed one.
    int fd = -1;
    int make_error = EEXIST;
    for (int attempt = 0; attempt < 100 && fd < 0 && make_error == EEXIST; ++attempt) {
        fill_unique_suffix(name);
        output.cleanup_slot = remember_pending(name.data());
        fd = ::open(name.data(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        make_error = errno;
        if (fd < 0) forget_pending(output.cleanup_slot);
    }
    if (fd >= 0) output.temp_path = name.data();
    if (fd < 0) {
        error = failure("cannot create a temporary file beside", target, make_error);
        return false;
    }
    ::fchmod(fd, mode);  // mkstemp makes files only the owner may read
    report_sink_attach(output.sink, fd, target, true, buffer_size);
    output.sink.early_writeback = true;  // synced before it is put in place
    return true;
}

bool complete_output_file(output_file& output, std::string& error) {
    if (report_sink_end_compression(output.sink)) return true;
    (void)report_sink_close(output.sink);
    if (error.empty()) error = output.sink.error;
    return false;
}

bool sync_output_file(output_file& output, std::string& error) {
    bool written = !output.sink.failed;
    if (written && !output.temp_path.empty() && ::fsync(output.sink.fd) != 0) {
        error = failure("cannot write", output.target, errno);
        written = false;
    }
    const bool closed = report_sink_close(output.sink);
    if (written && !closed) written = false;
    if (!written && error.empty()) error = output.sink.error;
    return written;
}

bool finish_output_file(output_file& output, std::string& error) {
    return complete_output_file(output, error) && sync_output_file(output, error);
}

bool put_output_file_in_place(output_file& output, std::string& error) {
    if (output.temp_path.empty()) return true;
    if (::rename(output.temp_path.c_str(), output.final_path.c_str()) != 0) {
        error = failure("cannot put the finished output in place as", output.target, errno);
        return false;
    }
    forget_pending(output.cleanup_slot);
    output.temp_path.clear();
    sync_folder(folder_of(output.final_path));
    return true;
}

void discard_output_file(output_file& output) {
    (void)report_sink_close(output.sink);  // the output is being thrown away
    if (output.temp_path.empty()) return;
    ::unlink(output.temp_path.c_str());
    forget_pending(output.cleanup_slot);
    output.temp_path.clear();
}

void remove_temporary_files_on_signals() {
    struct sigaction action {};
    action.sa_handler = remove_pending_and_end;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    // One removal at a time: a second signal waits until the first has done its work.
    for (const int signal_number : ending_signals) sigaddset(&action.sa_mask, signal_number);
    for (const int signal_number : ending_signals) {
        struct sigaction previous {};
        if (::sigaction(signal_number, nullptr, &previous) != 0) continue;
        if (previous.sa_handler == SIG_IGN) continue;  // ignored since the program started
        ::sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace keydist
