// What one run works on: the answers of the dialogue and what follows from them.
#pragma once

#include <cstdint>
#include <string>

#include "sequence/base_codes.h"

namespace keydist {

struct run_parameters {
    std::string genome_file_name;  // as typed, any length
    std::string report_file_name;
    std::int32_t key_length = 0;  // K
    std::int32_t key_count = 0;   // Q = 4^K
};

// The console program accepts key lengths 3 to 6.
constexpr std::int32_t console_min_key_length = 3;
constexpr std::int32_t console_max_key_length = 6;
static_assert(min_key_length <= console_min_key_length && console_max_key_length <= max_key_length,
              "the console's key lengths must be ones the counter supports");

// Fills key_count from key_length.
void set_key_count(run_parameters& parameters);

}  // namespace keydist
