#include "windows/array_calls.h"

#include <cstdlib>

namespace keydist {

std::int32_t leading_fundamental(const std::vector<called_period>& periods) {
    if (periods.empty()) return 0;
    const called_period& top = periods.front();
    if (top.family == top.period) return top.period;
    for (const called_period& period : periods) {
        if (period.period == top.family &&
            period.strength >= family_strength_share * top.strength) {
            return top.family;
        }
    }
    return top.period;
}

void array_merger_close(array_merger& merger) {
    if (!merger.open) return;
    merger.open = false;
    satellite_array& array = merger.current;
    array.strength = merger.strength_sum / array.windows;
    array.higher_order = 0;
    std::int32_t most = (array.windows + 1) / 2 - 1;  // in half of the windows at least
    for (const auto& [period, windows] : merger.higher_orders) {
        if (windows > most) {
            most = windows;
            array.higher_order = period;
        }
    }
    if (merger.array_done != nullptr) merger.array_done(merger.context, array);
}

void array_merger_add(array_merger& merger, const window_spectrum& window,
                      const std::vector<called_period>& periods) {
    const std::int32_t fundamental = leading_fundamental(periods);
    satellite_array& array = merger.current;
    const bool continues = merger.open && fundamental != 0 && window.record == array.record &&
                           window.start <= array.end && std::abs(fundamental - array.period) <= 1;
    if (!continues) {
        array_merger_close(merger);
        if (fundamental == 0) return;
        merger.open = true;
        array = satellite_array{};
        array.record = window.record;
        array.start = window.start;
        array.period = fundamental;
        merger.strength_sum = 0;
        merger.best_strength = 0;
        merger.higher_orders.clear();
    }
    const double strength = periods.front().strength;
    array.end = window.end;
    ++array.windows;
    merger.strength_sum += strength;
    if (strength > merger.best_strength) {
        merger.best_strength = strength;
        array.period = fundamental;
    }
    for (const called_period& period : periods) {
        if (period.kind != period_kind::higher_order || std::abs(period.family - fundamental) > 1)
            continue;
        bool found = false;
        for (auto& [known, windows] : merger.higher_orders) {
            if (std::abs(known - period.period) <= 1) {
                ++windows;
                found = true;
                break;
            }
        }
        if (!found && merger.higher_orders.size() < 16)
            merger.higher_orders.emplace_back(period.period, 1);
        break;
    }
}

}  // namespace keydist
