// The genome map's data in the HTML report (see windows/genome_map.h and the map section of
// page.js for the layout).
#pragma once

#include <string>
#include <vector>

#include "windows/genome_map.h"

namespace keydist {

// Appends `,"map":{...}` to the page's JSON object. `append_string` writes a JSON string that is
// safe inside a <script> element.
// With `expected_share` (per distance bin), the page compares the cells with it.
void append_genome_map(std::string& out, const genome_map& map,
                       void (*append_string)(std::string& out, const std::string& text),
                       const std::vector<double>* expected_share = nullptr);

}  // namespace keydist
