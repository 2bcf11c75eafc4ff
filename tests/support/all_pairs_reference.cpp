/*
 * Counts pairs of equal key-strings by brute force, sliding a source start and, for each one, the
 * later starts within reach, and adds them to counts already held.
 */
#include "support/all_pairs_reference.h"

namespace keydist {

void reference_all_pairs(const std::vector<std::uint8_t>& codes, reference_counts& counts) {
    const int k = counts.key_length;
    const std::int64_t last_start = static_cast<std::int64_t>(codes.size()) - k;
    const std::int64_t reach = counts.window - 1;
    for (std::int64_t b = 0; b <= last_start; ++b) {
        const std::int32_t s = reference_key_index_at(codes, b, k);
        if (s < 0) continue;
        for (std::int64_t p = b + 1; p <= b + reach && p <= last_start; ++p) {
            const std::int32_t m = reference_key_index_at(codes, p, k);
            // Later candidates either contain this N or lie beyond it, so the pair would span it.
            if (m < 0) break;
            if (m == s) ++counts.at(s, static_cast<std::int32_t>(p - b));
        }
    }
}

}  // namespace keydist
