// Slow, literal reference for all-pairs counting: for every source position, every later
// position within the window whose key-string is the same, up to the first candidate holding an
// N. Never linked into the product.
#pragma once

#include <cstdint>
#include <vector>

#include "support/reference.h"

namespace keydist {

// Adds to `counts` (window max_distance + 1) one count per pair of equal key-strings at most
// max_distance apart with no N from the first's first base to the second's last base.
void reference_all_pairs(const std::vector<std::uint8_t>& codes, reference_counts& counts);

}  // namespace keydist
