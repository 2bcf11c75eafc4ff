/*
 * Starts the batch binary through run_process and turns its output files into forms a test can
 * compare: raw bytes, rows of fields, or a page with its run-specific values emptied. Failed
 * expectations are recorded without stopping, so the helpers still return what they have.
 */
#include "support/batch_program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "support/temp_folder.h"

namespace keydist {

process_result run_batch(const std::vector<std::string>& arguments, const std::string& folder,
                         const std::string& input, double timeout_seconds) {
    process_options options;
    options.arguments = arguments;
    options.working_directory = folder;
    options.timeout_seconds = timeout_seconds;
    process_result result = run_process(KEYDIST_BATCH_BINARY, input, options);
    EXPECT_EQ(result.failure, "");
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.term_signal, 0) << result.err;
    return result;
}

std::string file_text(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(read_file_bytes(path, bytes)) << path << " was not written";
    return bytes;
}

std::vector<std::vector<std::string>> tsv_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        // An empty line gives a row with no fields, and a tab at the very end adds no empty last
        // field: "a\t" yields just "a".
        std::string field;
        while (std::getline(cells, field, '\t')) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

std::string without_run_details(std::string page) {
    for (const char* field : {"\"options\":\"", "\"date\":\""}) {
        const std::size_t at = page.find(field);
        if (at == std::string::npos) continue;
        const std::size_t begin = at + std::strlen(field);
        // Erases up to the closing quote but keeps both quotes, so the field stays in place with
        // an empty value.
        page.erase(begin, page.find('"', begin) - begin);
    }
    return page;
}

}  // namespace keydist
