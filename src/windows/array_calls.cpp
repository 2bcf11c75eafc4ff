/*
 * Merges consecutive windows into arrays while holding just one open array. array_merger_add
 * either extends that array or closes it and starts another from the same window, and
 * array_merger_close works out the final periods from the tallies and hands the array to the
 * callback. The last array is reported only if the caller closes the merger after the final
 * window.
 */
#include "windows/array_calls.h"

#include <cstdlib>
#include <utility>

namespace keydist {

std::int32_t leading_fundamental(const std::vector<called_period>& periods) {
    if (periods.empty()) return 0;
    const called_period& top = periods.front();
    std::int32_t leading = top.period;
    // With the strongest period 342 at strength 10, a period 171 of the same family at strength 2
    // becomes the lead, while 57 at 0.5 falls below the tenth required.
    for (const called_period& period : periods) {
        if (period.family == top.family && period.period < leading &&
            period.strength >= family_strength_share * top.strength) {
            leading = period.period;
        }
    }
    return leading;
}

void array_merger_close(array_merger& merger) {
    if (!merger.open) return;
    merger.open = false;
    satellite_array& array = merger.current;
    // An open array has at least one window, since array_merger_add counts the window that opens
    // it.
    array.strength = merger.strength_sum / array.windows;
    std::int32_t held = 0;
    for (const auto& [period, windows] : merger.leads) {
        if (windows > held || (windows == held && period < array.period)) {
            held = windows;
            array.period = period;
        }
    }
    array.higher_order = 0;
    // The count must exceed this start value: 5 windows give 2, so 3 are needed, and 4 windows
    // give 1, so 2 are needed. On a tie the period tallied first stays.
    std::int32_t most = (array.windows + 1) / 2 - 1;  // in half of the windows at least
    for (const auto& [period, windows] : merger.higher_orders) {
        if (windows > most) {
            most = windows;
            array.higher_order = period;
        }
    }
    if (merger.array_done != nullptr) merger.array_done(merger.context, array);
}

namespace {

// The index in `counted` of the period within one base of `period`, or -1.
int find_near(const std::vector<std::pair<std::int32_t, std::int32_t>>& counted,
              std::int32_t period) {
    // The first match wins, not the closest: with 170 and 172 held, 171 counts towards 170.
    for (std::size_t i = 0; i < counted.size(); ++i) {
        if (std::abs(counted[i].first - period) <= 1) return static_cast<int>(i);
    }
    return -1;
}

// Whether a window with these periods continues an array whose windows were led by `leads`.
bool continues_array(const array_merger& merger, const std::vector<called_period>& periods) {
    for (const called_period& period : periods) {
        if (find_near(merger.leads, period.period) >= 0) return true;
    }
    return false;
}

void count_period(std::vector<std::pair<std::int32_t, std::int32_t>>& counted,
                  std::int32_t period) {
    const int at = find_near(counted, period);
    if (at >= 0) {
        ++counted[static_cast<std::size_t>(at)].second;
    } else if (counted.size() < array_periods_kept) {
        counted.emplace_back(period, 1);
    }
}

}  // namespace

void array_merger_add(array_merger& merger, const window_spectrum& window,
                      const std::vector<called_period>& periods) {
    const std::int32_t lead = leading_fundamental(periods);
    satellite_array& array = merger.current;
    // Windows may overlap or touch; a gap between them, a new record or a window without periods
    // ends the array.
    const bool continues = merger.open && lead != 0 && window.record == array.record &&
                           window.start <= array.end && continues_array(merger, periods);
    if (!continues) {
        // Closing comes before the reset below, which overwrites the array and the tallies it is
        // computed from.
        array_merger_close(merger);
        if (lead == 0) return;
        merger.open = true;
        array = satellite_array{};
        array.record = window.record;
        array.start = window.start;
        merger.strength_sum = 0;
        merger.leads.clear();
        merger.higher_orders.clear();
    }
    array.end = window.end;
    ++array.windows;
    merger.strength_sum += periods.front().strength;
    count_period(merger.leads, lead);
    for (const called_period& period : periods) {
        if (period.kind == period_kind::higher_order && period.period > lead) {
            count_period(merger.higher_orders, period.period);
            // Stopping here lets a window add at most one to the higher-order tallies, so no count
            // exceeds the number of windows.
            break;
        }
    }
}

}  // namespace keydist
