// The genome map's budget, literally: after every record, while the cells held pass the
// budget, the shortest record held (the earliest of equal length) is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace keydist {

struct map_budget_record {
    std::int64_t length = 0;
    std::uint64_t cells = 0;
};

struct map_budget_result {
    std::vector<std::size_t> kept;  // indices of the records kept, in order
    std::uint64_t dropped = 0;
    std::uint64_t cells = 0;  // held by the kept records
};

map_budget_result literal_map_budget(const std::vector<map_budget_record>& records,
                                     std::uint64_t budget);

}  // namespace keydist
