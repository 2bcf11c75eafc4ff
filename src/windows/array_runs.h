// The runs of positions that recur at one distance, and the seeds of tandem arrays they become.
//
// Inside a tandem array of unit P nearly every key-string recurs P bases back (P +- 1 or 2
// across a single-base indel). A position whose key-string recurred `lag` bases back supports
// the run of every distance within the slack of `lag`; a run lives while its supporting
// positions lie at most `array_gap` bases apart, and a closed run of `array_min_support`
// positions or more (spanning at least half its distance) is a seed.
//
// The cost is not one update per distance and position: a position recurring at the same lag as
// an earlier one at most `array_gap` back, with no other position's vote on those distances in
// between, only adds itself to a streak held back, and a streak's votes reach the runs at once
// when another vote, a sweep or the record's end needs them. Inside an array the lag stays the
// same for long stretches, so the runs are updated a few times per mutation rather than at every
// base. A position whose distances have no live run (one recurring by chance, most of them
// outside arrays) starts a fresh streak, which reaches the runs only if it is still alive when
// another vote needs them or gathers enough votes to open them. The seeds, `open` and the open
// runs read the same at every sweep and record's end as if every position had voted at once.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace keydist {

constexpr std::int32_t array_min_support = 10;
constexpr std::int64_t array_gap = 100;

// The slack of a distance: how far a recurrence may lie from it and still support it.
std::int32_t array_slack(std::int32_t distance);

struct array_seed {
    std::int32_t period = 0;
    std::int64_t first = 0;  // first and last supporting positions
    std::int64_t last = 0;
    std::int32_t support = 0;
    std::int32_t exact = 0;
    bool micro = false;  // from the bases of a short unit, not from key-strings
};

struct array_runs {
    std::int32_t max_distance = 0;
    std::int32_t key_length = 0;
    struct run {
        std::int64_t first = 0;  // first and last supporting positions
        std::int64_t last = 0;
        std::int32_t support = 0;   // positions that recur within the slack of the distance
        std::int32_t exact = 0;     // of them, at exactly the distance
        std::int32_t open_at = -1;  // its place in `open` while open
    };
    std::vector<run> runs;  // per distance 0 .. max_distance
    // The distances whose run has array_min_support or more, in the order they opened, as
    // array_runs_close_stale and array_runs_close_all leave it; in between, runs closed since
    // stay listed (open_at tells), and `open_bits` has a bit set for each run open.
    std::vector<std::int32_t> open;
    std::vector<std::uint64_t> open_bits;
    // Votes held back: positions up to `last` that recurred at `lag`, whose runs are low ..
    // high. No two streaks share a distance. A fresh streak began where every run of its
    // distances had ended (a position recurring by chance, or an array's first): it holds all
    // its votes from `first` on, and one that ends short of array_min_support votes never
    // reaches the runs at all.
    struct streak {
        std::int32_t lag = 0;
        std::int32_t low = 0;
        std::int32_t high = 0;
        std::int32_t held = 0;  // positions whose votes are held back
        std::int64_t last = 0;  // the last of them
        std::int64_t first = 0;
        bool fresh = false;
    };
    static constexpr std::size_t max_streaks = 16;
    std::array<streak, max_streaks> streaks{};
    std::size_t streak_count = 0;
    // The streaks' lag, low and high side by side, to be compared all at once.
    std::array<std::int32_t, max_streaks> streak_lags{};
    std::array<std::int32_t, max_streaks> streak_lows{};
    std::array<std::int32_t, max_streaks> streak_highs{};
    std::size_t recent = 0;  // the streak of the last vote
    // The distances low .. high whose runs were given `last` as their last support (at or before
    // position `at`), for the last array_gap positions: the runs outside them have ended, but
    // for the open ones. Before `unsure_until` some may have been forgotten.
    struct written {
        std::int32_t low = 0;
        std::int32_t high = 0;
        std::int64_t last = 0;
        std::int64_t at = 0;
    };
    static constexpr std::size_t max_written = 64;
    std::array<written, max_written> writes{};
    std::size_t writes_begin = 0;  // ring: the oldest
    std::size_t writes_count = 0;
    std::int64_t unsure_until = 0;
};

// Prepares the runs of distances 1 .. max_distance, for key-strings of `key_length` bases.
void array_runs_start(array_runs& runs, std::int32_t max_distance, std::int32_t key_length);

// The key-string at `position` (positions increase from call to call) recurred `lag` bases back
// (1 .. max_distance). Runs whose last support lies before `origin` (the current record's first
// position) or more than array_gap back end first; those that make a seed go to `seeds`.
void array_runs_vote(array_runs& runs, std::int64_t position, std::int32_t lag, std::int64_t origin,
                     std::vector<array_seed>& seeds);

// array_runs_vote with its most common case inline: the position extends the streak of the
// position before it.
inline void array_runs_vote_inline(array_runs& runs, std::int64_t position, std::int32_t lag,
                                   std::int64_t origin, std::vector<array_seed>& seeds) {
    if (runs.recent < runs.streak_count) {
        array_runs::streak& streak = runs.streaks[runs.recent];
        if (streak.lag == lag && position - streak.last <= array_gap && streak.last >= origin) {
            ++streak.held;
            streak.last = position;
            return;
        }
    }
    array_runs_vote(runs, position, lag, origin, seeds);
}

// Brings `open` and the open runs up to date with the votes held back, then ends the open runs
// with no support after `scanned - array_gap`. The other runs are read by votes alone.
void array_runs_close_stale(array_runs& runs, std::int64_t scanned, std::vector<array_seed>& seeds);

// Ends every open run (the record ends); the others end at their next vote.
void array_runs_close_all(array_runs& runs, std::vector<array_seed>& seeds);

}  // namespace keydist
