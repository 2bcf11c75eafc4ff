/*
 * Splits the text at line feeds; a header line opens a record and the lines after it add their
 * bases to the newest one, so bases before the first header count for nothing.
 */
#include "support/record_reference.h"

namespace keydist {

std::vector<reference_record> reference_records(const std::string& text, std::size_t name_limit) {
    std::vector<reference_record> records;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line[0] == '>') {
            reference_record record;
            for (std::size_t i = 1; i < line.size(); ++i) {
                if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') break;
                // A full name stops growing while the scan runs on: with a limit of 3, ">chr10"
                // gives "chr".
                if (record.name.size() < name_limit) record.name += line[i];
            }
            records.push_back(record);
        } else if (!records.empty()) {
            for (const char c : line) {
                if (std::string("ACGTNacgtn").find(c) != std::string::npos) ++records.back().length;
            }
        }
        begin = end + 1;
    }
    return records;
}

}  // namespace keydist
