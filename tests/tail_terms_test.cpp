// The quick binomial tails against the library's: the two polynomials within their stated
// 2^-48 of std::exp and std::log1p, and every quick tail of a row within its own bound of
// binomial_upper_tail, the bound far below a sixth digit wherever the tail is not small.
#include "expectation/tail_terms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "expectation/significance.h"

namespace keydist {
namespace {

TEST(QuickForms, AreWithinTheirBoundOfTheLibrary) {
    std::mt19937_64 random(21);
    std::uniform_real_distribution<double> exponent(quick_exp_lowest, 1);
    std::uniform_real_distribution<double> scale(-60, std::log2(quick_log1p_largest));
    std::vector<double> xs = {
        quick_exp_lowest, -0.5 * std::log(2.0), 0.5 * std::log(2.0), 0, 1, -1e-300, -1e-9};
    for (int i = 0; i < 400000; ++i) xs.push_back(exponent(random));
    for (int i = 0; i < 100000; ++i) xs.push_back(-std::exp2(scale(random)) * 20);
    double worst = 0;
    for (const double x : xs) {
        const double exact = std::exp(x);
        worst = std::max(worst, std::fabs(quick_exp<double, std::int64_t>(x) / exact - 1));
    }
    EXPECT_LE(worst, 0x1p-49);
    std::vector<double> ps = {quick_log1p_largest, 0x1p-1074, 1e-300, 1e-17, 1e-9};
    for (int i = 0; i < 400000; ++i) ps.push_back(std::exp2(scale(random)));
    worst = 0;
    for (const double p : ps) {
        const double exact = std::log1p(-p);
        worst = std::max(worst, std::fabs(quick_log1p_negative(p) / exact - 1));
    }
    EXPECT_LE(worst, 0x1p-49);
}

TEST(QuickTails, AreWithinTheirBoundOfTheExactTails) {
    std::mt19937_64 random(8);
    std::uniform_real_distribution<double> log_p(-24, -1);
    std::uniform_real_distribution<double> log_trials(-1, 17);
    std::uniform_real_distribution<double> unit(0, 1);
    // Rows of odd lengths (the cells past the last whole vector), cells of every kind: counts
    // around the mean and far above it, probabilities on both sides of the quick forms' limit,
    // trials below the count, counts of 0.
    std::size_t quick = 0;
    std::size_t counted = 0;
    std::size_t settled = 0;
    for (const std::size_t size : {1, 3, 5, 1001, 4093}) {
        std::vector<std::uint64_t> counts(size);
        std::vector<double> trials(size);
        std::vector<double> probability(size);
        for (std::size_t i = 0; i < size; ++i) {
            trials[i] = std::exp2(log_trials(random));
            probability[i] = unit(random) < 0.02 ? 0 : std::exp2(log_p(random));
            const double mean = trials[i] * probability[i];
            const double spread = 3 * std::sqrt(mean) + 3;
            const double draw = mean + (unit(random) * 2 - 1) * spread;
            counts[i] = unit(random) < 0.1 ? 0
                                           : static_cast<std::uint64_t>(std::max(0.0, draw)) +
                                                 (unit(random) < 0.05 ? 40 : 0);
        }
        std::vector<double> p_value(size);
        std::vector<double> error(size);
        quick_upper_tails(counts.data(), trials.data(), probability.data(), size, p_value.data(),
                          error.data());
        for (std::size_t i = 0; i < size; ++i) {
            if (counts[i] > 0) ++counted;
            if (error[i] < 0) {
                EXPECT_EQ(error[i], -1) << i;
                continue;
            }
            ++quick;
            const double exact = binomial_upper_tail(counts[i], trials[i], probability[i]);
            EXPECT_LE(std::fabs(p_value[i] - exact), error[i])
                << counts[i] << " of " << trials[i] << " at " << probability[i];
            EXPECT_LE(error[i], 1e-9);
            // Where the tail is not small, the bound is far below its sixth digit.
            if (exact >= 0.1) {
                EXPECT_LE(error[i], 1e-9 * exact);
                ++settled;
            }
            EXPECT_GT(counts[i], 0u);
            EXPECT_LE(probability[i], quick_log1p_largest);
        }
    }
    // Most counted cells take the quick way, many with tails that are not small.
    EXPECT_GT(quick, counted / 2);
    EXPECT_GT(settled, quick / 5);
}

}  // namespace
}  // namespace keydist
