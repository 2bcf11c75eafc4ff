#include "report/top_twelve.h"

#include <algorithm>
#include <limits>

namespace keydist {

namespace {
template <typename Value>
void select_from(const Value* values, std::int32_t n, top_twelve& result) {
    result = top_twelve{};
    const std::int32_t filling = std::min(n, ranked_entries);
    std::int32_t i = 0;
    for (; i < filling; ++i) top_twelve_offer(result, values[i], i);
    // Nearly every later value is at most the twelfth: test a run of values at once (the
    // compiler vectorises it) and look closer only at a run that holds a candidate.
    constexpr std::int32_t run = 16;
    for (; i + run <= n; i += run) {
        const Value floor = static_cast<Value>(std::min<std::uint64_t>(
            result.entries[ranked_entries - 1].value, std::numeric_limits<Value>::max()));
        unsigned any = 0;
        for (std::int32_t j = 0; j < run; ++j) any |= values[i + j] > floor;
        if (any != 0) {
            for (std::int32_t j = i; j < i + run; ++j) top_twelve_offer(result, values[j], j);
        }
    }
    for (; i < n; ++i) top_twelve_offer(result, values[i], i);
}
}  // namespace

void select_top_twelve(const std::uint64_t* values, std::int32_t n, top_twelve& result) {
    select_from(values, n, result);
}

void select_top_twelve(const std::uint32_t* values, std::int32_t n, top_twelve& result) {
    select_from(values, n, result);
}

void select_top_twelve(const std::uint16_t* values, std::int32_t n, top_twelve& result) {
    select_from(values, n, result);
}

}  // namespace keydist
