// The files of the HTML report (page template, style, script, chart library), embedded in the
// program at build time by cmake/embed_files.cmake.
#pragma once

#include <cstddef>
#include <string_view>

namespace keydist {

struct embedded_file {
    const char* name;  // file name without folders, e.g. "page.js"
    const unsigned char* bytes;
    std::size_t size;
};

// Defined in the generated source.
extern const embedded_file html_asset_files[];
extern const std::size_t html_asset_file_count;

// The content of the embedded file `name`; empty when there is none of that name.
std::string_view html_asset(std::string_view name);

}  // namespace keydist
