// Base codes and key-string numbering shared by every part of keydist.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace keydist {

// One base: A = 0, C = 1, G = 2, T = 3, N = 4.
using base_code = std::uint8_t;
// Number of a key-string of K bases: its codes read as a base-4 number,
// first base most significant, so key-strings number in A < C < G < T order.
using key_index = std::int32_t;

constexpr base_code code_a = 0;
constexpr base_code code_c = 1;
constexpr base_code code_g = 2;
constexpr base_code code_t = 3;
constexpr base_code code_n = 4;
// What encode_base answers for a byte that is not one of the ten base letters.
constexpr base_code not_a_base = 0xFF;

constexpr char base_letters[5] = {'A', 'C', 'G', 'T', 'N'};

// Key lengths the core supports; the console program accepts 3 to 6.
constexpr int min_key_length = 1;
constexpr int max_key_length = 8;

namespace detail {
constexpr std::array<base_code, 256> make_base_table() {
    std::array<base_code, 256> table{};
    for (auto& entry : table) entry = not_a_base;
    table['A'] = table['a'] = code_a;
    table['C'] = table['c'] = code_c;
    table['G'] = table['g'] = code_g;
    table['T'] = table['t'] = code_t;
    table['N'] = table['n'] = code_n;
    return table;
}
constexpr std::array<base_code, 256> make_ambiguity_table() {
    std::array<base_code, 256> table = make_base_table();
    table['U'] = table['u'] = code_t;
    for (const char letter : {'R', 'Y', 'S', 'W', 'K', 'M', 'B', 'D', 'H', 'V'}) {
        table[static_cast<unsigned char>(letter)] = code_n;
        table[static_cast<unsigned char>(letter - 'A' + 'a')] = code_n;
    }
    return table;
}
}  // namespace detail

// Byte-to-code table: the code of each of the ten base letters, not_a_base for every other byte.
inline constexpr std::array<base_code, 256> base_table = detail::make_base_table();

// The same, and U/u read as T, and the IUPAC ambiguity codes R Y S W K M B D H V (either case)
// read as N, so that a base not known for certain breaks key-strings instead of being passed
// over (which would shorten every distance across it).
inline constexpr std::array<base_code, 256> ambiguity_table = detail::make_ambiguity_table();

// The code of one character, or not_a_base when it is not a base letter (case is not kept).
constexpr base_code encode_base(unsigned char character) { return base_table[character]; }

// Q = 4^K, the number of distinct key-strings of K bases.
constexpr std::int64_t key_count_for(int key_length) { return std::int64_t{1} << (2 * key_length); }

// The key_index of the K codes at codes[position .. position + K - 1], or -1 when one of
// them is N. The caller guarantees that all K codes are there.
key_index key_index_at(const base_code* codes, std::size_t position, int key_length);

// Writes the K upper-case letters of `index`, first base first, into `letters` (no terminator).
void key_string_letters(key_index index, int key_length, char* letters);
std::string key_string_letters(key_index index, int key_length);

// Parses K letters of A, C, G, T (either case) into a key_index; -1 if any other letter.
key_index key_index_of(const std::string& key_string);

}  // namespace keydist
