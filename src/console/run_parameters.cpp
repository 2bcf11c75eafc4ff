/*
 * Derives key_count from key_length through key_count_for: K = 6 gives 4096.
 */
#include "console/run_parameters.h"

#include "sequence/base_codes.h"

namespace keydist {

void set_key_count(run_parameters& parameters) {
    parameters.key_count = static_cast<std::int32_t>(key_count_for(parameters.key_length));
}

}  // namespace keydist
