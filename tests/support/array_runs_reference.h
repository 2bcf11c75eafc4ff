// Slow, literal reference for the runs per distance of the tandem array caller: every position
// votes at once on the run of every distance within the slack of its lag.
#pragma once

#include <cstdint>
#include <vector>

#include "windows/array_runs.h"

namespace keydist {

struct reference_runs {
    std::int32_t max_distance = 0;
    std::int32_t key_length = 0;
    std::vector<array_runs::run> runs;  // per distance 0 .. max_distance
    std::vector<std::int32_t> open;     // distances whose run has array_min_support or more
};

void reference_runs_start(reference_runs& runs, std::int32_t max_distance, std::int32_t key_length);
void reference_runs_vote(reference_runs& runs, std::int64_t position, std::int32_t lag,
                         std::int64_t origin, std::vector<array_seed>& seeds);
void reference_runs_close_stale(reference_runs& runs, std::int64_t scanned,
                                std::vector<array_seed>& seeds);
void reference_runs_close_all(reference_runs& runs, std::vector<array_seed>& seeds);

}  // namespace keydist
