#include "sequence/file_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace keydist {

long read_some(int fd, unsigned char* buffer, std::size_t size) {
    while (true) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) return static_cast<long>(got);
        if (errno != EINTR) return -1;
    }
}

std::string read_failure(const std::string& name, int error_number) {
    return "cannot read genome file '" + name + "': " + std::strerror(error_number);
}

}  // namespace keydist
