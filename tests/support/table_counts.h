// Writing a whole count into a recurrence table, as counting would leave it: the low 16 bits in
// the cell, the rest as carries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "counting/recurrence_counter.h"

namespace keydist {

void set_count(recurrence_table& table, std::size_t cell, std::uint64_t count);

}  // namespace keydist
