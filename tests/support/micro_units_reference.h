// Slow, literal reference for the tandem array caller's short units: base after base, each
// compared with the base one unit back for every unit of 1 to array_micro_unit bases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "windows/tandem_arrays.h"

namespace keydist {

struct reference_micro {
    std::vector<tandem_array_caller::micro_run> runs =
        std::vector<tandem_array_caller::micro_run>(array_micro_unit + 1);
    std::vector<base_code> bases;  // every base of the record so far
};

// The next `size` codes of the record, the first at position `from`.
void reference_micro_follow(reference_micro& micro, const base_code* codes, std::size_t size,
                            std::int64_t from, std::int32_t key_length,
                            std::vector<array_seed>& seeds);

}  // namespace keydist
