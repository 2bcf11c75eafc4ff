/*
 * Compares each word of the first half with a band of words around its place a shift further on,
 * and counts it once however many match.
 */
#include "support/rotation_shares_reference.h"

namespace keydist {

std::uint32_t reference_rotation_share(const std::vector<std::uint32_t>& words, std::int32_t shift,
                                       std::int32_t band) {
    const std::size_t unit = words.size() / 2;
    std::uint32_t same = 0;
    for (std::size_t o = 0; o < unit; ++o) {
        bool found = false;
        for (std::int32_t d = -band; d <= band; ++d) {
            // Nothing wraps, so shift - band must be at least 0 and shift + band at most unit.
            const auto at = static_cast<std::size_t>(static_cast<std::int64_t>(o) + shift + d);
            if (words[at] == words[o]) found = true;
        }
        same += found ? 1 : 0;
    }
    return same;
}

}  // namespace keydist
