/*
 * Snapshots an open descriptor's metadata with fstat and compares two snapshots, giving the first
 * difference found as a phrase to embed in the final error message.
 */
#include "sequence/file_version.h"

#include <sys/stat.h>

namespace keydist {

file_version version_of_descriptor(int fd) {
    file_version version;
    struct stat info {};
    // Returned with regular still false, which version_change takes as nothing to compare, so a
    // failed fstat reads as unchanged.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return version;
    version.regular = true;
    version.device = static_cast<std::uint64_t>(info.st_dev);
    version.inode = static_cast<std::uint64_t>(info.st_ino);
    version.size = static_cast<std::uint64_t>(info.st_size);
    version.modified_seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    version.modified_nanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    return version;
}

std::string version_change(const file_version& before, const file_version& now) {
    if (!before.regular || !now.regular) return std::string();
    // A descriptor stays on its inode even if the path is renamed over, so this differs only
    // between separate opens.
    if (before.device != now.device || before.inode != now.inode) {
        return "it was replaced by another file";
    }
    if (before.size != now.size) {
        return "its size went from " + std::to_string(before.size) + " to " +
               std::to_string(now.size) + " bytes";
    }
    // Sizes are equal here; the nanoseconds catch a same-length rewrite within one second, such as
    // 10.2 s to 10.7 s.
    if (before.modified_seconds != now.modified_seconds ||
        before.modified_nanoseconds != now.modified_nanoseconds) {
        return "it was modified";
    }
    return std::string();
}

std::string changed_while_read_message(const std::string& name, const std::string& what) {
    return "the genome file '" + name + "' changed while it was being read (" + what + ")";
}

}  // namespace keydist
