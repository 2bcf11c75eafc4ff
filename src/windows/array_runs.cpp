#include "windows/array_runs.h"

#include <algorithm>

namespace keydist {

namespace {

array_runs::run& run_of(array_runs& runs, std::int32_t distance) {
    return runs.runs[static_cast<std::size_t>(distance)];
}

void close_run(array_runs& runs, std::int32_t distance, std::vector<array_seed>& seeds) {
    array_runs::run& run = run_of(runs, distance);
    const std::int64_t span = run.last - run.first + runs.key_length;
    if (run.support >= array_min_support && 2 * span >= distance) {
        seeds.push_back({distance, run.first, run.last, run.support, run.exact, false});
    }
    run.support = 0;
    const auto at = std::find(runs.open.begin(), runs.open.end(), distance);
    if (at != runs.open.end()) runs.open.erase(at);
}

// Gives the runs of streak `index` the votes it holds back, and forgets it.
void release(array_runs& runs, std::size_t index) {
    const array_runs::streak streak = runs.streaks[index];
    runs.streaks[index] = runs.streaks[--runs.streak_count];
    if (streak.held == 0) return;
    for (std::int32_t distance = streak.low; distance <= streak.high; ++distance) {
        array_runs::run& run = run_of(runs, distance);
        const std::int32_t before = run.support;
        run.last = streak.last;
        run.support += streak.held;
        if (distance == streak.lag) run.exact += streak.held;
        if (before < array_min_support && run.support >= array_min_support) {
            runs.open.push_back(distance);
        }
    }
}

// The vote of one position on each run of distances low .. high.
void vote_each(array_runs& runs, std::int64_t position, std::int32_t lag, std::int32_t low,
               std::int32_t high, std::int64_t origin, std::vector<array_seed>& seeds) {
    for (std::int32_t distance = low; distance <= high; ++distance) {
        array_runs::run& run = run_of(runs, distance);
        if (run.support > 0 && (position - run.last > array_gap || run.last < origin)) {
            if (run.support >= array_min_support) {
                close_run(runs, distance, seeds);
            } else {
                run.support = 0;
            }
        }
        if (run.support == 0) {
            run.first = position;
            run.exact = 0;
        }
        run.last = position;
        ++run.support;
        run.exact += distance == lag;
        if (run.support == array_min_support) runs.open.push_back(distance);
    }
}

}  // namespace

std::int32_t array_slack(std::int32_t distance) {
    if (distance >= 30) return 2 + distance / 64;
    if (distance >= 5) return 1;
    return 0;
}

void array_runs_start(array_runs& runs, std::int32_t max_distance, std::int32_t key_length) {
    runs.max_distance = max_distance;
    runs.key_length = key_length;
    runs.runs.assign(static_cast<std::size_t>(max_distance) + 1, array_runs::run{});
    runs.open.clear();
    runs.streak_count = 0;
}

void array_runs_vote(array_runs& runs, std::int64_t position, std::int32_t lag, std::int64_t origin,
                     std::vector<array_seed>& seeds) {
    // The common case inside an array: the lag of a streak, whose runs nothing else touched since
    // its last position, which is near enough for none of them to end here.
    for (std::size_t i = 0; i < runs.streak_count; ++i) {
        array_runs::streak& streak = runs.streaks[i];
        if (streak.lag != lag) continue;
        if (position - streak.last <= array_gap && streak.last >= origin) {
            ++streak.held;
            streak.last = position;
            return;
        }
        break;
    }
    const std::int32_t slack = array_slack(lag);
    const std::int32_t low = std::max(1, lag - slack);
    const std::int32_t high = std::min(runs.max_distance, lag + slack);
    // The streaks sharing a run with this vote give theirs first.
    for (std::size_t i = 0; i < runs.streak_count;) {
        const array_runs::streak& streak = runs.streaks[i];
        if (streak.low <= high && low <= streak.high) {
            release(runs, i);
        } else {
            ++i;
        }
    }
    if (runs.streak_count == array_runs::max_streaks) {
        std::size_t oldest = 0;
        for (std::size_t i = 1; i < runs.streak_count; ++i) {
            if (runs.streaks[i].last < runs.streaks[oldest].last) oldest = i;
        }
        release(runs, oldest);
    }
    vote_each(runs, position, lag, low, high, origin, seeds);
    runs.streaks[runs.streak_count++] = {lag, low, high, 0, position};
}

void array_runs_catch_up(array_runs& runs) {
    while (runs.streak_count > 0) release(runs, runs.streak_count - 1);
}

void array_runs_close_stale(array_runs& runs, std::int64_t scanned,
                            std::vector<array_seed>& seeds) {
    array_runs_catch_up(runs);
    for (std::size_t i = 0; i < runs.open.size();) {
        const std::int32_t distance = runs.open[i];
        if (scanned - run_of(runs, distance).last > array_gap) {
            close_run(runs, distance, seeds);  // erases open[i]
        } else {
            ++i;
        }
    }
}

void array_runs_close_all(array_runs& runs, std::vector<array_seed>& seeds) {
    array_runs_catch_up(runs);
    while (!runs.open.empty()) close_run(runs, runs.open.front(), seeds);
}

}  // namespace keydist
