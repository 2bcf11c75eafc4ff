/*
 * Keeps one run of votes for each distance and turns the runs that end with enough support into
 * array seeds. Starting sizes the table that votes index, so it comes first; a vote extends,
 * restarts or closes runs near its lag, and the two closing calls flush what is still listed as
 * open. A distance is listed from the vote that reaches the minimum support until its run is
 * closed.
 */
#include "support/array_runs_reference.h"

#include <algorithm>

namespace keydist {

namespace {

void close_run(reference_runs& runs, std::int32_t distance, std::vector<array_seed>& seeds) {
    array_runs::run& run = runs.runs[static_cast<std::size_t>(distance)];
    // Bases covered from the first vote to the end of the last key-string. With key length 6 and
    // distance 100, votes from 1000 to 1044 span 50 and pass; ending at 1043 gives 49 and no seed.
    const std::int64_t span = run.last - run.first + runs.key_length;
    if (run.support >= array_min_support && 2 * span >= distance) {
        seeds.push_back({distance, run.first, run.last, run.support, run.exact, false});
    }
    run.support = 0;
    runs.open.erase(std::remove(runs.open.begin(), runs.open.end(), distance), runs.open.end());
}

}  // namespace

void reference_runs_start(reference_runs& runs, std::int32_t max_distance,
                          std::int32_t key_length) {
    runs.max_distance = max_distance;
    runs.key_length = key_length;
    runs.runs.assign(static_cast<std::size_t>(max_distance) + 1, array_runs::run{});
    runs.open.clear();
}

void reference_runs_vote(reference_runs& runs, std::int64_t position, std::int32_t lag,
                         std::int64_t origin, std::vector<array_seed>& seeds) {
    const std::int32_t slack = array_slack(lag);
    for (std::int32_t distance = std::max(1, lag - slack);
         distance <= std::min(runs.max_distance, lag + slack); ++distance) {
        array_runs::run& run = runs.runs[static_cast<std::size_t>(distance)];
        const bool ended = position - run.last > array_gap || run.last < origin;
        if (run.support > 0 && ended) {
            if (run.support >= array_min_support) {
                close_run(runs, distance, seeds);
            } else {
                // Below the minimum the distance was never listed as open, so resetting the
                // support is enough.
                run.support = 0;
            }
        }
        if (run.support == 0) run = {position, position, 0, 0, -1};
        run.last = position;
        ++run.support;
        if (distance == lag) ++run.exact;
        // Equality, not "at least", lists the distance once per run however many votes follow.
        if (run.support == array_min_support) runs.open.push_back(distance);
    }
}

void reference_runs_close_stale(reference_runs& runs, std::int64_t scanned,
                                std::vector<array_seed>& seeds) {
    // A copy, because close_run erases from runs.open during the loop.
    const std::vector<std::int32_t> open = runs.open;
    for (const std::int32_t distance : open) {
        if (scanned - runs.runs[static_cast<std::size_t>(distance)].last > array_gap)
            close_run(runs, distance, seeds);
    }
}

void reference_runs_close_all(reference_runs& runs, std::vector<array_seed>& seeds) {
    const std::vector<std::int32_t> open = runs.open;
    for (const std::int32_t distance : open) close_run(runs, distance, seeds);
}

}  // namespace keydist
