/*
 * Turns table cells into text lines by walking the keys, spelling each as bases and printing its
 * non-zero counts by distance.
 */
#include "support/tsv_reference.h"

namespace keydist {

std::string reference_recurrence_rows(const recurrence_table& table, const std::string& lead,
                                      const std::vector<key_index>* rows) {
    std::vector<key_index> all;
    if (rows == nullptr) {
        for (key_index key = 0; key < table.key_count; ++key) all.push_back(key);
        rows = &all;
    }
    std::string text;
    for (const key_index key : *rows) {
        std::string letters;
        // Two bits a base, the first base highest: with key_length 3, key 6 is 00 01 10 and spells
        // ACG.
        for (int i = table.key_length - 1; i >= 0; --i) letters += "ACGT"[(key >> (2 * i)) & 3];
        for (std::int32_t d = 0; d < table.window; ++d) {
            const std::uint64_t count = recurrence_cell(table, key, d);
            if (count == 0) continue;
            text += lead + letters + "\t" + std::to_string(d) + "\t" + std::to_string(count) + "\n";
        }
    }
    return text;
}

}  // namespace keydist
