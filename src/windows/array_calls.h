// Satellite arrays along a record: runs of adjacent windows whose leading period belongs to the
// same fundamental (within one base), merged as the windows come.
#pragma once

#include <cstdint>
#include <vector>

#include "periods/period_calling.h"
#include "windows/window_spectra.h"

namespace keydist {

struct satellite_array {
    std::uint64_t record = 0;  // ordinal of the record
    std::int64_t start = 0;    // of its first window
    std::int64_t end = 0;      // of its last window
    std::int32_t period = 0;   // the fundamental, as the strongest of its windows has it
    double strength = 0;       // mean strength of the leading period over its windows
    std::int32_t windows = 0;
    // The higher-order period of the family called in most of its windows, and in half of them
    // at least; 0 when none.
    std::int32_t higher_order = 0;
};

struct array_merger {
    void (*array_done)(void* context, const satellite_array& array) = nullptr;
    void* context = nullptr;
    bool open = false;
    satellite_array current;
    double strength_sum = 0;
    double best_strength = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> higher_orders;  // period, windows
};

// A family's fundamental leads a window only when it holds at least this share of the strength
// of the family's strongest period: a faint peak at a divisor of a tandem unit (a key-string
// that happens to occur twice in the unit) does not make the unit a multiple of it.
constexpr double family_strength_share = 0.02;

// The fundamental a window's periods lead with: the family of the strongest period (or the
// period itself, when the family's fundamental is faint, see above); 0 when none.
std::int32_t leading_fundamental(const std::vector<called_period>& periods);

// Adds the next window of the genome (windows come in order) with its called periods.
void array_merger_add(array_merger& merger, const window_spectrum& window,
                      const std::vector<called_period>& periods);

// Ends the array under way, if any (at a record's end and at the genome's end).
void array_merger_close(array_merger& merger);

}  // namespace keydist
