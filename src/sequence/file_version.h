// Noticing a genome file that changes while it is read: a regular file's identity, size and
// modification time, taken when it is opened and compared when a pass over it ends (a file
// truncated, overwritten or replaced under the reader would otherwise be counted as complete)
// and when a later pass opens it again.
#pragma once

#include <cstdint>
#include <string>

namespace keydist {

struct file_version {
    bool regular = false;  // only a regular file is compared; a pipe or device has no version
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;
};

// The version of the file open on `fd` (regular = false when it is not a regular file or
// cannot be looked at).
file_version version_of_descriptor(int fd);

// Empty when `now` is `before` (or either is not a regular file); otherwise what changed, for
// a message: "it was replaced by another file", "its size went from A to B bytes" or "it was
// modified".
std::string version_change(const file_version& before, const file_version& now);

// The message of a genome file that changed: "the genome file 'NAME' changed while it was being
// read (WHAT)".
std::string changed_while_read_message(const std::string& name, const std::string& what);

}  // namespace keydist
