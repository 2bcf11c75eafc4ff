// Slow, literal reference for the shares of a consensus's words found again a shift on.
#pragma once

#include <cstdint>
#include <vector>

namespace keydist {

// For `shift`: the offsets o of the unit (`words` holds it twice over) whose word equals the
// word at o + shift + d for some d in [-band, band].
std::uint32_t reference_rotation_share(const std::vector<std::uint32_t>& words, std::int32_t shift,
                                       std::int32_t band);

}  // namespace keydist
