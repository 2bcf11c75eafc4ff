// Satellite arrays along a record: runs of adjacent windows led by the same fundamental period
// (within one base), merged as the windows come. A window continues an array when any of its
// called periods is within one base of a period that led one of the array's windows, so that a
// window at an array's edge, where the higher-order period outweighs the monomer, or the
// reverse, does not cut the array. The array's period is the one that led most of its windows.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "periods/period_calling.h"
#include "windows/window_spectra.h"

namespace keydist {

struct satellite_array {
    std::uint64_t record = 0;  // ordinal of the record
    std::int64_t start = 0;    // of its first window
    std::int64_t end = 0;      // of its last window
    std::int32_t period = 0;   // the period that led most of its windows (the shorter on a tie)
    double strength = 0;       // mean strength of the leading period over its windows
    std::int32_t windows = 0;
    // The higher-order period of the family called in most of its windows, and in half of them
    // at least; 0 when none.
    std::int32_t higher_order = 0;
};

constexpr std::size_t array_periods_kept = 16;

struct array_merger {
    void (*array_done)(void* context, const satellite_array& array) = nullptr;
    void* context = nullptr;
    bool open = false;
    satellite_array current;
    double strength_sum = 0;
    // Periods with the number of windows they led, or held as a higher-order period (the
    // first one longer than the lead); at most array_periods_kept of each.
    std::vector<std::pair<std::int32_t, std::int32_t>> leads;
    std::vector<std::pair<std::int32_t, std::int32_t>> higher_orders;
};

// The period a window is led by: the shortest period of the strongest period's family that
// holds at least `family_strength_share` of the strongest one's strength. Usually that is the
// family's fundamental; a faint peak at a divisor of a tandem unit (a key-string that happens
// to occur twice in the unit) does not make the unit a multiple of it. 0 when no period.
constexpr double family_strength_share = 0.1;
std::int32_t leading_fundamental(const std::vector<called_period>& periods);

// Adds the next window of the genome (windows come in order) with its called periods.
void array_merger_add(array_merger& merger, const window_spectrum& window,
                      const std::vector<called_period>& periods);

// Ends the array under way, if any (at a record's end and at the genome's end).
void array_merger_close(array_merger& merger);

}  // namespace keydist
