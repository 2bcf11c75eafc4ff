// How much of a consensus matches itself some shift on round the unit, for every shift at once.
//
// A tandem array's consensus that matches itself a share of the period on may be a multiple of
// that shorter period. Counting, shift after shift, the offsets whose word recurs that far on
// (give or take a band of bases) costs a unit's length times the band per shift; here each
// offset's word is followed only to the other offsets holding the same word, once for all
// shifts: about unit^2 / 4^word pairs of offsets.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace keydist {

struct rotation_shares {
    // counts[s]: the offsets o (0 <= o < unit) whose word is found again at an offset
    // o + s + d round the unit for some d in [-band, band]; for shifts band <= s < unit - band.
    std::vector<std::uint32_t> counts;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> order;  // scratch: (word, offset)
    std::vector<std::int32_t> changes;                           // scratch: the counts' steps
    std::vector<std::uint32_t> starts;                           // scratch: where each word goes
};

// Fills `shares.counts` from `words`, the word at every offset of a unit twice over (2 * unit
// values). False, with the counts left unset, when the words repeat so much that pairing the
// offsets of the same word would cost more than `max_pairs`.
bool count_rotation_shares(const std::vector<std::uint32_t>& words, std::int32_t band,
                           std::uint64_t max_pairs, rotation_shares& shares);

}  // namespace keydist
