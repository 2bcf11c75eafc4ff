// The runs per distance of the tandem array caller against a literal reference in which every
// position votes at once on every distance within the slack of its lag: the same seeds, and the
// same open runs wherever the caller reads them (at each sweep and at each record's end).
#include "windows/array_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "support/array_runs_reference.h"

namespace keydist {
namespace {

// The positions that vote, in order, with their lags, and where records start: random
// background (a few positions recur at random distances) and arrays of random units, whose
// positions mostly recur at the unit, else at the unit give or take the slack, twice the unit,
// anywhere or nowhere; a stretch after an indel recurs one base off the unit.
struct vote_source {
    std::mt19937_64 rng;
    std::int32_t max_distance;
    std::int64_t position = 0;

    vote_source(std::uint64_t seed, std::int32_t longest) : rng(seed), max_distance(longest) {}
    std::int64_t below(std::int64_t n) {
        return static_cast<std::int64_t>((rng() >> 32) % static_cast<std::uint64_t>(n));
    }
    std::int32_t random_lag() { return 1 + static_cast<std::int32_t>(below(max_distance)); }
};

std::vector<std::pair<std::int32_t, std::int32_t>> open_runs(
    const std::vector<std::int32_t>& open, const std::vector<array_runs::run>& runs) {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (const std::int32_t distance : open) {
        const array_runs::run& run = runs[static_cast<std::size_t>(distance)];
        out.emplace_back(distance, run.support);
        out.emplace_back(static_cast<std::int32_t>(run.first), static_cast<std::int32_t>(run.last));
        out.emplace_back(run.exact, 0);
    }
    return out;
}

void sort_seeds(std::vector<array_seed>& seeds) {
    std::sort(seeds.begin(), seeds.end(), [](const array_seed& a, const array_seed& b) {
        return std::tie(a.period, a.first) < std::tie(b.period, b.first);
    });
}

// Compares the seeds made since the last comparison (in any order), and forgets them.
void expect_same(const array_runs& runs, const reference_runs& reference,
                 std::vector<array_seed>& seeds, std::vector<array_seed>& expected,
                 std::int64_t at) {
    sort_seeds(seeds);
    sort_seeds(expected);
    ASSERT_EQ(seeds.size(), expected.size()) << "at " << at;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        ASSERT_EQ(std::tie(seeds[i].period, seeds[i].first, seeds[i].last, seeds[i].support,
                           seeds[i].exact),
                  std::tie(expected[i].period, expected[i].first, expected[i].last,
                           expected[i].support, expected[i].exact))
            << "seed " << i << " at " << at;
    }
    seeds.clear();
    expected.clear();
    std::vector<std::int32_t> open = runs.open;
    std::vector<std::int32_t> reference_open = reference.open;
    std::sort(open.begin(), open.end());
    std::sort(reference_open.begin(), reference_open.end());
    ASSERT_EQ(open_runs(open, runs.runs), open_runs(reference_open, reference.runs))
        << "open runs at " << at;
}

struct runs_case {
    std::int32_t max_distance;
    std::int64_t sweep_interval;
    std::uint64_t seed;
};

TEST(ArrayRuns, SameSeedsAndOpenRunsAsEveryPositionVotingOnEveryDistance) {
    for (const runs_case& c : {runs_case{300, 1024, 1}, runs_case{3999, 1024, 2},
                               runs_case{40, 7, 3}, runs_case{300, 1, 4}, runs_case{12, 64, 5}}) {
        SCOPED_TRACE(c.max_distance);
        array_runs runs;
        reference_runs reference;
        array_runs_start(runs, c.max_distance, 8);
        reference_runs_start(reference, c.max_distance, 8);
        std::vector<array_seed> seeds;
        std::vector<array_seed> expected;
        std::size_t made = 0;
        vote_source source(c.seed, c.max_distance);
        std::int64_t origin = 0;
        std::int64_t next_sweep = c.sweep_interval;
        const auto vote = [&](std::int32_t lag) {
            const std::int64_t p = source.position++;
            if (lag >= 1 && lag <= c.max_distance) {
                array_runs_vote(runs, p, lag, origin, seeds);
                reference_runs_vote(reference, p, lag, origin, expected);
            }
            if (p >= next_sweep) {
                array_runs_close_stale(runs, p, seeds);
                reference_runs_close_stale(reference, p, expected);
                made += expected.size();
                expect_same(runs, reference, seeds, expected, p);
                next_sweep = (p / c.sweep_interval + 1) * c.sweep_interval;
            }
        };
        for (int record = 0; record < 6; ++record) {
            for (int segment = 0; segment < 40; ++segment) {
                if (source.below(2) == 0) {  // background
                    for (std::int64_t i = source.below(600); i > 0; --i)
                        vote(source.below(16) == 0 ? source.random_lag() : 0);
                    continue;
                }
                const std::int32_t unit = source.random_lag();
                const std::int32_t slack = array_slack(unit);
                std::int32_t shift = 0;
                for (std::int64_t i = 50 + source.below(2500); i > 0; --i) {
                    const std::int64_t r = source.below(100);
                    if (r == 0) shift = static_cast<std::int32_t>(source.below(3)) - 1;
                    if (r < 70) {
                        vote(unit + shift);
                    } else if (r < 80) {
                        vote(unit + static_cast<std::int32_t>(source.below(2 * slack + 3)) - slack -
                             1);
                    } else if (r < 85) {
                        vote(2 * unit);
                    } else if (r < 90) {
                        vote(source.random_lag());
                    } else if (r < 97) {
                        vote(0);
                    } else {
                        source.position += source.below(150);  // an N stretch
                    }
                }
            }
            array_runs_close_all(runs, seeds);
            reference_runs_close_all(reference, expected);
            made += expected.size();
            expect_same(runs, reference, seeds, expected, source.position);
            origin = source.position;
        }
        EXPECT_GT(made, 50u);
    }
}

}  // namespace
}  // namespace keydist
