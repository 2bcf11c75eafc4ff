#include "sequence/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace keydist {

namespace {

// True when `fd` was closed and is now open on /dev/null.
bool occupy_if_closed(int fd, int flags) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
    // The lowest free number is `fd` itself, since the lower ones are open or occupied already.
    const int opened = ::open("/dev/null", flags);
    if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
    }
    return true;
}

}  // namespace

closed_standard_streams occupy_closed_standard_streams() {
    closed_standard_streams closed;
    closed.input = occupy_if_closed(STDIN_FILENO, O_RDONLY);
    closed.output = occupy_if_closed(STDOUT_FILENO, O_WRONLY);
    closed.error = occupy_if_closed(STDERR_FILENO, O_WRONLY);
    return closed;
}

}  // namespace keydist
