/*
 * Compares files by device and inode number instead of by path text, so different spellings and
 * links to one file match. identify_path and identify_descriptor fill a file_identity, and
 * same_file compares two; is_same_file checks a descriptor against a path directly. A path that
 * does not exist yet is identified by its folder and last part.
 */
#include "sequence/file_identity.h"

#include <sys/stat.h>

namespace keydist {

namespace {

void set_identity(const struct stat& info, file_identity& identity) {
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    identity.character_device = S_ISCHR(info.st_mode);
}

}  // namespace

bool is_same_file(int fd, const std::string& path) {
    struct stat open_file {};
    struct stat named_file {};
    if (::fstat(fd, &open_file) != 0) return false;
    if (::stat(path.c_str(), &named_file) != 0) return false;
    return open_file.st_dev == named_file.st_dev && open_file.st_ino == named_file.st_ino;
}

bool identify_path(const std::string& path, file_identity& identity) {
    identity = file_identity{};
    struct stat info {};
    // A symbolic link that leads nowhere is what a write replaces, so it stands for itself.
    if (::stat(path.c_str(), &info) == 0 || ::lstat(path.c_str(), &info) == 0) {
        identity.exists = true;
        set_identity(info, identity);
        return true;
    }
    // Trailing slashes go first so that "out/" and "out" give the same name; a lone "/" is kept.
    std::string base = path;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // "a.txt" gives folder ".", "/a.txt" gives "/", and "dir/a.txt" gives "dir"; the name is
    // "a.txt" each time.
    const std::size_t slash = base.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : base.substr(0, slash));
    if (::stat(folder.c_str(), &info) != 0) return false;
    set_identity(info, identity);
    // set_identity described the folder here, not the file to be made.
    identity.character_device = false;
    identity.name = slash == std::string::npos ? base : base.substr(slash + 1);
    return true;
}

bool identify_descriptor(int fd, file_identity& identity) {
    identity = file_identity{};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    identity.exists = true;
    set_identity(info, identity);
    return true;
}

bool same_file(const file_identity& a, const file_identity& b) {
    // The name tells apart two new files in one folder, which share device and inode.
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.name == b.name;
}

}  // namespace keydist
