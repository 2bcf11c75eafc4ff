#include "sequence/record_catalog.h"

#include <cstring>

namespace keydist {

namespace {

bool is_blank(unsigned char byte) { return byte == ' ' || byte == '\t' || byte == '\r'; }

}  // namespace

void record_catalog_scan(record_catalog& catalog, const unsigned char* text, std::size_t size,
                         const base_code* table) {
    std::size_t i = 0;
    while (i < size) {
        const void* found = std::memchr(text + i, '\n', size - i);
        const std::size_t line_end =
            found == nullptr
                ? size
                : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - text);
        if (!catalog.in_header && catalog.at_line_start && text[i] == '>') {
            catalog.in_header = true;
            if (catalog.records.size() < catalog.limit) {
                catalog.records.push_back({std::string(), catalog.bases, 0});
                catalog.in_name = true;
            } else {
                if (!catalog.truncated) catalog.listed_end = catalog.bases;
                catalog.truncated = true;
                catalog.in_name = false;
            }
            ++i;
        }
        if (catalog.in_header) {
            if (catalog.in_name) {
                std::string& name = catalog.records.back().name;
                std::size_t j = i;
                while (j < line_end && !is_blank(text[j]) && name.size() < catalog_name_limit) {
                    name.push_back(static_cast<char>(text[j]));
                    ++j;
                }
                if (j < line_end || name.size() >= catalog_name_limit) catalog.in_name = false;
            }
        } else {
            std::uint64_t bases = 0;
            for (std::size_t j = i; j < line_end; ++j) bases += table[text[j]] != not_a_base;
            catalog.bases += bases;
        }
        if (found == nullptr) {
            catalog.at_line_start = false;
            return;
        }
        catalog.in_header = false;
        catalog.in_name = false;
        catalog.at_line_start = true;
        i = line_end + 1;
    }
}

void record_catalog_finish(record_catalog& catalog, std::uint64_t total_bases) {
    for (std::size_t i = 0; i < catalog.records.size(); ++i) {
        const std::uint64_t end = i + 1 < catalog.records.size() ? catalog.records[i + 1].start
                                  : catalog.truncated            ? catalog.listed_end
                                                                 : total_bases;
        catalog.records[i].length = end - catalog.records[i].start;
    }
}

}  // namespace keydist
