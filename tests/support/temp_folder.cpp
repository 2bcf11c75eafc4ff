/*
 * Gives a test a uniquely named folder that lives as long as its object, plus helpers that write,
 * read and list files through the C library. Failures show as an empty path, a false result or an
 * empty list, never as an exception, so the test has to check for them.
 */
#include "support/temp_folder.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace keydist {

namespace {

// A non-zero result ends the nftw walk, so one entry that cannot be removed leaves the rest in
// place.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

}  // namespace

temp_folder::temp_folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/keydist-test-XXXXXX";
    // mkdtemp fills in the X's within pattern itself, so the name is final only once it has
    // succeeded.
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
}

temp_folder::~temp_folder() {
    if (path.empty()) return;
    // Entries may have been made read-only by a test; the owner can still remove them.
    ::nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string temp_folder::file(const std::string& name) const { return path + "/" + name; }

bool write_file_bytes(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; it also flushes, so
    // its failure counts too.
    return std::fclose(file) == 0 && written;
}

bool read_file_bytes(const std::string& path, std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    bytes.clear();
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    // fread gives 0 both at the end and on an error; ferror tells them apart.
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

bool path_exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> folder_entries(const std::string& path) {
    std::vector<std::string> names;
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) return names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace keydist
