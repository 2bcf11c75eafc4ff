#include "report/top_twelve.h"

namespace keydist {

namespace {
template <typename Value>
void select_from(const Value* values, std::int32_t n, top_twelve& result) {
    result = top_twelve{};
    for (std::int32_t i = 0; i < n; ++i) top_twelve_offer(result, values[i], i);
}
}  // namespace

void select_top_twelve(const std::uint64_t* values, std::int32_t n, top_twelve& result) {
    select_from(values, n, result);
}

void select_top_twelve(const std::uint32_t* values, std::int32_t n, top_twelve& result) {
    select_from(values, n, result);
}

}  // namespace keydist
