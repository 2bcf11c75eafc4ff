// Choosing the twelve largest counts of a report line.
//
// The rule: order all candidates by count, descending, ties by lower slot first, and take the
// first twelve. The tracker applies it in one pass when candidates are offered in ascending slot
// order: a candidate enters only when it is strictly greater than the twelfth so far.
#pragma once

#include <array>
#include <cstdint>

namespace keydist {

constexpr int ranked_entries = 12;

struct ranked_entry {
    std::uint64_t value = 0;
    std::int32_t index = 0;
};

struct top_twelve {
    std::array<ranked_entry, ranked_entries> entries{};
    std::int32_t filled = 0;  // fewer than 12 only when fewer candidates were offered
};

// Offers the candidate at slot `index`; slots must be offered in ascending order.
inline void top_twelve_offer(top_twelve& top, std::uint64_t value, std::int32_t index) {
    std::int32_t at;
    if (top.filled < ranked_entries) {
        at = top.filled++;
    } else {
        if (value <= top.entries[ranked_entries - 1].value) return;
        at = ranked_entries - 1;
    }
    // Move past every entry with a smaller value; equal values stay ahead (lower slots).
    while (at > 0 && top.entries[at - 1].value < value) {
        top.entries[at] = top.entries[at - 1];
        --at;
    }
    top.entries[at] = ranked_entry{value, index};
}

// The twelve largest of values[0 .. n-1] (fewer if n < 12).
void select_top_twelve(const std::uint64_t* values, std::int32_t n, top_twelve& result);
void select_top_twelve(const std::uint32_t* values, std::int32_t n, top_twelve& result);
void select_top_twelve(const std::uint16_t* values, std::int32_t n, top_twelve& result);

}  // namespace keydist
