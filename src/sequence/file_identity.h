// Telling whether two names lead to the same file (directly, through a symbolic link or a hard
// link), so that a report is never written over its own genome nor two outputs over each other.
#pragma once

#include <cstdint>
#include <string>

namespace keydist {

// True when `path` exists and is the very file open on descriptor `fd`.
bool is_same_file(int fd, const std::string& path);

// What a name leads to: an existing file by device and inode (through symbolic links), or, for
// a name not there yet, the folder it would be made in (by device and inode) and its name there.
struct file_identity {
    bool exists = false;
    bool character_device = false;  // a terminal, /dev/null: takes any number of writers
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string name;  // the last part of the path when it does not exist; else empty
};

// Identifies `path`. Returns false when neither the file nor its folder exists.
bool identify_path(const std::string& path, file_identity& identity);

// Identifies the file open on `fd`. Returns false when the descriptor is not open.
bool identify_descriptor(int fd, file_identity& identity);

// True when both identities name one file (or one name not yet there).
bool same_file(const file_identity& a, const file_identity& b);

}  // namespace keydist
