/*
 * Converts between key-strings and their base-4 numbers, from codes or letters and back. Both
 * parsers build the number first base first; the writer takes it apart from the last base.
 */
#include "sequence/base_codes.h"

namespace keydist {

key_index key_index_at(const base_code* codes, std::size_t position, int key_length) {
    key_index index = 0;
    for (int i = 0; i < key_length; ++i) {
        const base_code code = codes[position + static_cast<std::size_t>(i)];
        if (code > code_t) return -1;
        // C, G, T: 1, then 1 * 4 + 2 = 6, then 6 * 4 + 3 = 27.
        index = index * 4 + code;
    }
    return index;
}

void key_string_letters(key_index index, int key_length, char* letters) {
    for (int i = key_length - 1; i >= 0; --i) {
        letters[i] = base_letters[index & 3];
        index >>= 2;
    }
}

std::string key_string_letters(key_index index, int key_length) {
    std::string letters(static_cast<std::size_t>(key_length), ' ');
    key_string_letters(index, key_length, letters.data());
    return letters;
}

key_index key_index_of(const std::string& key_string) {
    key_index index = 0;
    for (const char letter : key_string) {
        const base_code code = encode_base(static_cast<unsigned char>(letter));
        // Rejects N (4) and not_a_base (0xFF) alike.
        if (code > code_t) return -1;
        index = index * 4 + code;
    }
    return index;
}

}  // namespace keydist
