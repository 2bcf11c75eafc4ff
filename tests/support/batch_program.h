// Running keydist-batch from a test and reading what it wrote.
#pragma once

#include <string>
#include <vector>

#include "support/run_process.h"

namespace keydist {

// Runs keydist-batch with `arguments` in `folder`, `input` on its standard input; fails the
// test when it could not be started, ran out of time or was ended by a signal.
process_result run_batch(const std::vector<std::string>& arguments, const std::string& folder,
                         const std::string& input = "", double timeout_seconds = 60);

// The bytes of the file at `path`; fails the test when there is none.
std::string file_text(const std::string& path);

// The lines of a tab-separated table, each split at its tabs.
std::vector<std::vector<std::string>> tsv_rows(const std::string& text);

// An HTML page with the two fields that name the run rather than the genome blanked out.
std::string without_run_details(std::string page);

}  // namespace keydist
