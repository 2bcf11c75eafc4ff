#include "windows/array_runs.h"

#include <algorithm>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace keydist {

namespace {

array_runs::run& run_of(array_runs& runs, std::int32_t distance) {
    return runs.runs[static_cast<std::size_t>(distance)];
}

void open_run(array_runs& runs, std::int32_t distance) {
    run_of(runs, distance).open_at = static_cast<std::int32_t>(runs.open.size());
    runs.open.push_back(distance);
    runs.open_bits[static_cast<std::size_t>(distance) / 64] |= std::uint64_t{1} << (distance % 64);
}

// Whether a run of low .. high is open.
bool any_open(const array_runs& runs, std::int32_t low, std::int32_t high) {
    const auto first = static_cast<std::size_t>(low) / 64;
    const auto last = static_cast<std::size_t>(high) / 64;
    std::uint64_t bits = 0;
    for (std::size_t word = first; word <= last; ++word) {
        std::uint64_t mask = ~std::uint64_t{0};
        if (word == first) mask &= ~std::uint64_t{0} << (low % 64);
        if (word == last) mask &= ~std::uint64_t{0} >> (63 - high % 64);
        bits |= runs.open_bits[word] & mask;
    }
    return bits != 0;
}

// Closes an open run: a seed when it has the support and spans half its distance or more.
void close_run(array_runs& runs, std::int32_t distance, std::vector<array_seed>& seeds) {
    array_runs::run& run = run_of(runs, distance);
    const std::int64_t span = run.last - run.first + runs.key_length;
    if (run.support >= array_min_support && 2 * span >= distance) {
        seeds.push_back({distance, run.first, run.last, run.support, run.exact, false});
    }
    run.support = 0;
    run.open_at = -1;
    runs.open_bits[static_cast<std::size_t>(distance) / 64] &=
        ~(std::uint64_t{1} << (distance % 64));
}

// Drops the runs closed since from `open`, keeping the order of the others.
void compact_open(array_runs& runs) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < runs.open.size(); ++i) {
        const std::int32_t distance = runs.open[i];
        array_runs::run& run = run_of(runs, distance);
        if (run.open_at != static_cast<std::int32_t>(i)) continue;
        run.open_at = static_cast<std::int32_t>(kept);
        runs.open[kept++] = distance;
    }
    runs.open.resize(kept);
}

// Notes that the runs of low .. high were given `last` as their last support at `at`.
void note_written(array_runs& runs, std::int32_t low, std::int32_t high, std::int64_t last,
                  std::int64_t at) {
    constexpr std::size_t size = array_runs::max_written;
    if (runs.writes_count == size) {  // the oldest is forgotten while it may still matter
        runs.unsure_until =
            std::max(runs.unsure_until, runs.writes[runs.writes_begin].last + array_gap);
        runs.writes_begin = (runs.writes_begin + 1) % size;
        --runs.writes_count;
    }
    runs.writes[(runs.writes_begin + runs.writes_count) % size] = {low, high, last, at};
    ++runs.writes_count;
}

// Whether the run of every distance of low .. high has ended by `position`: none open, none
// supported within array_gap before it.
bool all_ended(array_runs& runs, std::int32_t low, std::int32_t high, std::int64_t position) {
    if (position <= runs.unsure_until) return false;
    constexpr std::size_t size = array_runs::max_written;
    while (runs.writes_count > 0 && position - runs.writes[runs.writes_begin].at > array_gap) {
        runs.writes_begin = (runs.writes_begin + 1) % size;
        --runs.writes_count;
    }
    for (std::size_t i = 0; i < runs.writes_count; ++i) {
        const array_runs::written& written = runs.writes[(runs.writes_begin + i) % size];
        if (written.low <= high && low <= written.high && position - written.last <= array_gap)
            return false;
    }
    return !any_open(runs, low, high);
}

// The streaks (bit i for streak i, among all max_streaks places) whose lag is `lag`, and those
// whose distances meet low .. high.
struct streak_masks {
    std::uint32_t same_lag = 0;
    std::uint32_t meeting = 0;
};

streak_masks compare_streaks(const array_runs& runs, std::int32_t lag, std::int32_t low,
                             std::int32_t high) {
    static_assert(array_runs::max_streaks == 16, "four registers of four");
    streak_masks masks;
#if defined(__SSE2__)
    const auto load = [](const std::array<std::int32_t, array_runs::max_streaks>& values,
                         std::size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values.data() + at));
    };
    // Four compares of four lanes each, packed into sixteen bytes of 0 or -1.
    const auto pack = [](__m128i a, __m128i b, __m128i c, __m128i d) {
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d))));
    };
    const __m128i lags = _mm_set1_epi32(lag);
    const __m128i lows = _mm_set1_epi32(low);
    const __m128i highs = _mm_set1_epi32(high);
    __m128i same[4];
    __m128i apart[4];
    for (std::size_t part = 0; part < 4; ++part) {
        same[part] = _mm_cmpeq_epi32(load(runs.streak_lags, 4 * part), lags);
        // Apart: the streak's low above `high`, or `low` above the streak's high.
        apart[part] = _mm_or_si128(_mm_cmpgt_epi32(load(runs.streak_lows, 4 * part), highs),
                                   _mm_cmpgt_epi32(lows, load(runs.streak_highs, 4 * part)));
    }
    masks.same_lag = pack(same[0], same[1], same[2], same[3]);
    masks.meeting = ~pack(apart[0], apart[1], apart[2], apart[3]) & 0xFFFFu;
#else
    for (std::size_t i = 0; i < array_runs::max_streaks; ++i) {
        masks.same_lag |= static_cast<std::uint32_t>(runs.streak_lags[i] == lag) << i;
        masks.meeting |=
            static_cast<std::uint32_t>(runs.streak_lows[i] <= high && low <= runs.streak_highs[i])
            << i;
    }
#endif
    const std::uint32_t used = (std::uint32_t{1} << runs.streak_count) - 1;
    masks.same_lag &= used;
    masks.meeting &= used;
    return masks;
}

// Puts `streak` in place `index`.
void place_streak(array_runs& runs, std::size_t index, const array_runs::streak& streak) {
    runs.streaks[index] = streak;
    runs.streak_lags[index] = streak.lag;
    runs.streak_lows[index] = streak.low;
    runs.streak_highs[index] = streak.high;
}

// Gives the runs of streak `index` the votes it holds back, and forgets it (the last streak takes
// its place); `now` is the position being scanned.
void release(array_runs& runs, std::size_t index, std::int64_t now) {
    const array_runs::streak streak = runs.streaks[index];
    place_streak(runs, index, runs.streaks[--runs.streak_count]);
    if (streak.held == 0) return;
    if (streak.fresh) {
        // Too few votes, and none to come: every run would end at its next vote, as it stands.
        if (streak.held < array_min_support && now - streak.last > array_gap) return;
        const array_runs::run fresh{streak.first, streak.last, streak.held, 0, -1};
        for (std::int32_t distance = streak.low; distance <= streak.high; ++distance)
            run_of(runs, distance) = fresh;
        run_of(runs, streak.lag).exact = streak.held;
        if (streak.held >= array_min_support) {
            for (std::int32_t distance = streak.low; distance <= streak.high; ++distance)
                open_run(runs, distance);
        }
    } else {
        for (std::int32_t distance = streak.low; distance <= streak.high; ++distance) {
            array_runs::run& run = run_of(runs, distance);
            const std::int32_t before = run.support;
            run.last = streak.last;
            run.support += streak.held;
            if (before < array_min_support && run.support >= array_min_support) {
                open_run(runs, distance);
            }
        }
        run_of(runs, streak.lag).exact += streak.held;
    }
    note_written(runs, streak.low, streak.high, streak.last, now);
}

// The vote of one position on each run of distances low .. high.
void vote_each(array_runs& runs, std::int64_t position, std::int32_t lag, std::int32_t low,
               std::int32_t high, std::int64_t origin, std::vector<array_seed>& seeds) {
    // A run whose last support lies before this (another record's, or more than array_gap back)
    // has ended.
    const std::int64_t alive = std::max(origin, position - array_gap);
    for (std::int32_t distance = low; distance <= high; ++distance) {
        array_runs::run& run = run_of(runs, distance);
        if (run.support > 0 && run.last < alive) {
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
        if (run.support == array_min_support) open_run(runs, distance);
    }
    ++run_of(runs, lag).exact;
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
    runs.open_bits.assign(static_cast<std::size_t>(max_distance) / 64 + 1, 0);
    runs.streak_count = 0;
    runs.recent = 0;
    runs.writes_count = 0;
    runs.unsure_until = 0;
}

void array_runs_vote(array_runs& runs, std::int64_t position, std::int32_t lag, std::int64_t origin,
                     std::vector<array_seed>& seeds) {
    const std::int32_t slack = array_slack(lag);
    const std::int32_t low = std::max(1, lag - slack);
    const std::int32_t high = std::min(runs.max_distance, lag + slack);
    // The common case inside an array: the lag of a streak, whose runs nothing else touched since
    // its last position, which is near enough for none of them to end here. No two streaks share
    // a distance: one streak at most has this lag.
    std::size_t at = runs.recent;
    std::uint32_t meeting = 0;
    bool compared = false;
    if (at >= runs.streak_count || runs.streaks[at].lag != lag) {
        const streak_masks masks = compare_streaks(runs, lag, low, high);
        at = masks.same_lag != 0 ? static_cast<std::size_t>(__builtin_ctz(masks.same_lag))
                                 : runs.streak_count;
        meeting = masks.meeting;
        compared = true;
    }
    if (at < runs.streak_count) {
        array_runs::streak& streak = runs.streaks[at];
        if (position - streak.last <= array_gap && streak.last >= origin) {
            ++streak.held;
            streak.last = position;
            runs.recent = at;
            return;
        }
    }
    if (!compared) meeting = compare_streaks(runs, lag, low, high).meeting;
    // The streaks sharing a run with this vote give theirs first, lowest place first (the last
    // streak moves into the place of one released, and is looked at there).
    while (meeting != 0) {
        const auto i = static_cast<std::size_t>(__builtin_ctz(meeting));
        const std::size_t last = runs.streak_count - 1;
        release(runs, i, position);
        const std::uint32_t moved = (meeting >> last) & 1;
        meeting &= ~((std::uint32_t{1} << i) | (std::uint32_t{1} << last));
        if (i != last) meeting |= moved << i;
    }
    if (runs.streak_count == array_runs::max_streaks) {
        // Fresh streaks of too few votes with none to come leave nothing behind: all forgotten
        // at once (from the last place down, each taking the last streak, already looked at).
        for (std::size_t i = runs.streak_count; i-- > 0;) {
            const array_runs::streak& streak = runs.streaks[i];
            if (streak.fresh && streak.held < array_min_support &&
                position - streak.last > array_gap) {
                place_streak(runs, i, runs.streaks[--runs.streak_count]);
            }
        }
    }
    if (runs.streak_count == array_runs::max_streaks) {
        std::size_t oldest = 0;
        for (std::size_t i = 1; i < runs.streak_count; ++i) {
            if (runs.streaks[i].last < runs.streaks[oldest].last) oldest = i;
        }
        release(runs, oldest, position);
    }
    if (all_ended(runs, low, high, position)) {
        place_streak(runs, runs.streak_count, {lag, low, high, 1, position, position, true});
    } else {
        vote_each(runs, position, lag, low, high, origin, seeds);
        note_written(runs, low, high, position, position);
        place_streak(runs, runs.streak_count, {lag, low, high, 0, position, position, false});
    }
    runs.recent = runs.streak_count++;
}

void array_runs_close_stale(array_runs& runs, std::int64_t scanned,
                            std::vector<array_seed>& seeds) {
    // The streaks that open runs or move them; fresh ones of too few votes wait.
    for (std::size_t i = 0; i < runs.streak_count;) {
        const array_runs::streak& streak = runs.streaks[i];
        if (!streak.fresh || streak.held >= array_min_support) {
            release(runs, i, scanned);
        } else {
            ++i;
        }
    }
    for (std::size_t i = 0; i < runs.open.size(); ++i) {
        const std::int32_t distance = runs.open[i];
        const array_runs::run& run = run_of(runs, distance);
        if (run.open_at == static_cast<std::int32_t>(i) && scanned - run.last > array_gap)
            close_run(runs, distance, seeds);
    }
    compact_open(runs);
}

void array_runs_close_all(array_runs& runs, std::vector<array_seed>& seeds) {
    // Fresh streaks of too few votes leave no run behind.
    const std::int64_t end = std::numeric_limits<std::int64_t>::max() / 2;
    while (runs.streak_count > 0) release(runs, runs.streak_count - 1, end);
    for (std::size_t i = 0; i < runs.open.size(); ++i) {
        const std::int32_t distance = runs.open[i];
        if (run_of(runs, distance).open_at == static_cast<std::int32_t>(i))
            close_run(runs, distance, seeds);
    }
    runs.open.clear();
    // Every run not closed has ended with the record.
    runs.writes_count = 0;
    runs.unsure_until = 0;
}

}  // namespace keydist
