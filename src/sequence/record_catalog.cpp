/*
 * Follows FASTA text line by line, opening a record at each header until the limit is reached and
 * adding up the bases of the lines between. The state lives in the catalog, so text may be split
 * anywhere, even inside a name, provided the pieces come in order. Lengths are filled in by the
 * finishing call, from the differences between neighbouring starts.
 */
#include "sequence/record_catalog.h"

#include <algorithm>
#include <cstring>

#include "sequence/base_decoding.h"

namespace keydist {

namespace {

bool is_blank(unsigned char byte) { return byte == ' ' || byte == '\t' || byte == '\r'; }

// The bases `table` reads in text[0 .. size-1], a part of a sequence line: runs of plain bases
// are measured many bytes at a time, the other bytes looked up one by one.
std::uint64_t count_line_bases(const unsigned char* text, std::size_t size,
                               const base_code* table) {
    constexpr std::size_t piece = 4096;
    base_code scratch[piece];
    std::uint64_t bases = 0;
    std::size_t j = 0;
    while (j < size) {
        // The decoded codes are thrown away; only the run length matters. 10,000 plain bases are
        // taken as 4,096, 4,096 and 1,808.
        const std::size_t run = decode_plain_bases(text + j, std::min(size - j, piece), scratch);
        bases += run;
        j += run;
        // A full piece says nothing about the next byte, so measuring resumes there. A shorter run
        // stopped at the end of the text or at a byte that needs the table.
        if (run == piece) continue;
        if (j < size) {
            bases += table[text[j]] != not_a_base;
            ++j;
        }
    }
    return bases;
}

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
                // Set at the first unlisted header only, because it closes the last listed record.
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
                // Running out of text without a line feed leaves in_name set, so the next piece
                // continues the same name.
                if (j < line_end || name.size() >= catalog_name_limit) catalog.in_name = false;
            }
        } else {
            catalog.bases += count_line_bases(text + i, line_end - i, table);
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
        // With starts 0 and 500, and the first unlisted record at 800, the lengths are 500 and
        // 300, whatever the total.
        catalog.records[i].length = end - catalog.records[i].start;
    }
}

}  // namespace keydist
