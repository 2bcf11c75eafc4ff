// The console program's three prompts as users see them, byte for byte, written out here rather
// than taken from the product so that a changed prompt fails the tests.
#pragma once

#include <string>

namespace keydist {

inline const std::string prompt_genome = "\n     The name of input data file =? ";
inline const std::string prompt_report = "\nThe name of output frequecy file =? ";
inline const std::string prompt_key_length = "\nNumber of bases (3,4,5 or 6) in key-strings  =? ";

// `text` written `times` times in a row.
inline std::string repeat(const std::string& text, int times) {
    std::string all;
    all.reserve(text.size() * static_cast<std::size_t>(times > 0 ? times : 0));
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

}  // namespace keydist
