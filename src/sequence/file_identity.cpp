#include "sequence/file_identity.h"

#include <sys/stat.h>

namespace keydist {

bool is_same_file(int fd, const std::string& path) {
    struct stat open_file {};
    struct stat named_file {};
    if (::fstat(fd, &open_file) != 0) return false;
    if (::stat(path.c_str(), &named_file) != 0) return false;
    return open_file.st_dev == named_file.st_dev && open_file.st_ino == named_file.st_ino;
}

}  // namespace keydist
