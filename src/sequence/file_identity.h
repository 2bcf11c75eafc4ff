// Telling whether two names lead to the same file (directly, through a symbolic link or a hard
// link), so that a report is never written over its own genome.
#pragma once

#include <string>

namespace keydist {

// True when `path` exists and is the very file open on descriptor `fd`.
bool is_same_file(int fd, const std::string& path);

}  // namespace keydist
