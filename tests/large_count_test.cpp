// Counting beyond 2^32 positions: one cell of the recurrence table passes 16 and 32 bits and
// must keep every count. More than 2^32 copies of one base are streamed through the counter from
// one reused buffer, so the genome is never stored; every key-string but the first recurs at
// distance 1. Takes seconds of CPU, so it is its own program with the ctest label "slow".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"

namespace keydist {
namespace {

struct large_count_case {
    int key_length;
    bool defer;  // hold counts back in buckets where the counter finds that pays
};

class large_count : public testing::TestWithParam<large_count_case> {};

TEST_P(large_count, one_repeated_base_beyond_two_to_the_32) {
    const large_count_case c = GetParam();
    recurrence_table table;
    recurrence_table_init(table, c.key_length);
    recurrence_counter counter;
    counter_start(counter, table);
    if (c.defer) counter_defer_counts(counter, table);

    // 2^32 + 2^20 + 12345 positions in blocks of 4 MiB, the last one shorter.
    const std::uint64_t positions = (std::uint64_t{1} << 32) + (std::uint64_t{1} << 20) + 12345;
    const std::vector<base_code> block(std::size_t{1} << 22, code_g);
    for (std::uint64_t fed = 0; fed < positions;) {
        const std::uint64_t size = std::min<std::uint64_t>(block.size(), positions - fed);
        count_recurrences(counter, table, block.data(), static_cast<std::size_t>(size));
        fed += size;
    }
    counter_finish(counter, table);

    // GGG...G numbers (4^K - 1) / 3 * 2: every base is 2.
    const key_index row = static_cast<key_index>((key_count_for(c.key_length) - 1) / 3 * 2);
    const std::uint64_t expected = positions - static_cast<std::uint64_t>(c.key_length);
    EXPECT_GT(expected, std::uint64_t{1} << 32);
    EXPECT_EQ(recurrence_cell(table, row, 1), expected);

    std::vector<std::uint64_t> totals;
    sum_distance_totals(table, totals);
    ASSERT_EQ(totals.size(), static_cast<std::size_t>(default_max_distance) + 1);
    EXPECT_EQ(totals[1], expected);
    std::uint64_t elsewhere = 0;
    for (std::size_t d = 0; d < totals.size(); ++d) elsewhere += d == 1 ? 0 : totals[d];
    EXPECT_EQ(elsewhere, 0u);
}

INSTANTIATE_TEST_SUITE_P(counter, large_count,
                         testing::Values(large_count_case{3, false}, large_count_case{6, true}),
                         [](const testing::TestParamInfo<large_count_case>& param_info) {
                             return "k" + std::to_string(param_info.param.key_length) +
                                    (param_info.param.defer ? "_deferred" : "");
                         });

}  // namespace
}  // namespace keydist
