// A fresh folder for one test's files, removed with everything in it when the test ends, and
// small whole-file helpers.
#pragma once

#include <string>
#include <vector>

namespace keydist {

struct temp_folder {
    std::string path;  // absolute, without a trailing slash; empty if it could not be made

    temp_folder();   // under $TMPDIR, or /tmp
    ~temp_folder();  // removes the folder and its whole content (symbolic links not followed)
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    // path + "/" + name
    std::string file(const std::string& name) const;
};

// Creates or replaces the file with exactly these bytes. Returns false on failure.
bool write_file_bytes(const std::string& path, const std::string& bytes);

// Reads the whole file. Returns false if it cannot be opened or read.
bool read_file_bytes(const std::string& path, std::string& bytes);

// True when something (file, folder, link, even a dangling one) has this name.
bool path_exists(const std::string& path);

// The names in a folder, without "." and "..", sorted.
std::vector<std::string> folder_entries(const std::string& path);

}  // namespace keydist
