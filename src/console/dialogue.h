// The console dialogue: three prompts, answers read as white-space separated words and a
// decimal number.
#pragma once

#include <cstdio>
#include <string>

#include "console/run_parameters.h"

namespace keydist {

extern const char* const genome_prompt;
extern const char* const report_prompt;
extern const char* const key_length_prompt;

// Asks for the genome file, the report file and the key length (repeated until it is 3 to 6),
// writing the prompts to `out` (flushed before each answer is awaited) and reading `in`.
// Returns false at the end of input, with `missing` naming the answer that was not given.
bool ask_run_parameters(std::FILE* in, std::FILE* out, run_parameters& parameters,
                        std::string& missing);

}  // namespace keydist
