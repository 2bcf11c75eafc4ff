// The four-lane forms are inlined into the one function built for AVX2: no call passes a vector,
// and the warning about such calls' ABI does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "expectation/tail_terms.h"

#include <algorithm>

namespace keydist {

namespace {

template <int width>
struct lanes {
    typedef double real __attribute__((vector_size(8 * width)));
    typedef std::int64_t whole __attribute__((vector_size(8 * width)));
};

// 1 / k for k = 0 .. quick_count_largest, as binomial_upper_tail's table holds them.
struct quick_reciprocals {
    double value[quick_count_largest + 1];
    quick_reciprocals() {
        value[0] = 0;
        for (std::uint64_t k = 1; k <= quick_count_largest; ++k) {
            value[k] = 1.0 / static_cast<double>(k);
        }
    }
};
const quick_reciprocals reciprocals;

template <int width>
__attribute__((always_inline)) inline void tails_by_vectors(const std::uint64_t* counts,
                                                            const double* trials,
                                                            const double* probability,
                                                            std::size_t size, double* p_value,
                                                            double* error) {
    using real = typename lanes<width>::real;
    using whole = typename lanes<width>::whole;
    constexpr double shifter = 0x1.8p52;
    const std::size_t whole_vectors = size / width * width;
    for (std::size_t i = 0; i < whole_vectors; i += width) {
        whole c;
        real t;
        real p;
        std::memcpy(&c, counts + i, sizeof c);
        // Cells never counted (most of a sparse row's far distances) need no work.
        std::uint64_t any = 0;
        for (int lane = 0; lane < width; ++lane) any |= static_cast<std::uint64_t>(c[lane]);
        if (any == 0) {
            for (int lane = 0; lane < width; ++lane) {
                p_value[i + static_cast<std::size_t>(lane)] = 1;
                error[i + static_cast<std::size_t>(lane)] = -1;
            }
            continue;
        }
        std::memcpy(&t, trials + i, sizeof t);
        std::memcpy(&p, probability + i, sizeof p);
        // binomial_upper_tail's n = max(nearbyint(trials), count) is the rounded trials where
        // the count is no more; its mean and its case, the lower sum (x <= mean + 5 is enough
        // for x <= mean + 5 sqrt(mean) + 5).
        const real x = __builtin_convertvector(c, real);
        const real n = (t + shifter) - shifter;
        const real mean = n * p;
        const real small_p = p < quick_log1p_largest ? p : quick_log1p_largest;
        const real exponent = n * quick_log1p_negative(small_p);
        const whole taken = (c > 0) & (c <= static_cast<std::int64_t>(quick_count_largest)) &
                            (x <= n) & (p > 0) & (p <= quick_log1p_largest) & (mean < 500) &
                            (x <= mean + 5) & (exponent >= quick_exp_lowest);
        const real counted = taken ? x : 0.0;
        std::int64_t steps = 0;
        for (int lane = 0; lane < width; ++lane) {
            steps = std::max(steps, static_cast<std::int64_t>(counted[lane]));
        }
        real term =
            quick_exp<real, whole>(exponent >= quick_exp_lowest ? exponent : quick_exp_lowest);
        const real odds = p / (1 - p);
        real lower = {};
        for (std::int64_t k = 0; k < steps; ++k) {
            const double step = static_cast<double>(k);
            lower = (step < counted) ? lower + term : lower;
            term *= (n - step) * reciprocals.value[k + 1] * odds;
        }
        // The first term against the exact one: log1p's and exp's values each within 2^-48
        // (quick forms) or 2^-51 (the library's), relative; the exponent then within
        // 2^-47.5 |x|, and the first terms' ratio within 2^-46 (|x| + 1); 2^-45 leaves room
        // for the roundings of both. Each later term is the first times the same factors,
        // rounded once more: the terms' ratio grows by at most 2^-52 a step, the sums' own
        // roundings add count 2^-53 of the sum each, and 1 - lower one rounding more. Twice
        // that, and 4 units of 2^-53 of 1.
        const real first_error = 0x1p-45 * (1 - exponent);
        const real bound = 2 * (first_error + (x + 2) * 0x1p-51) * (lower + 1) + 0x1p-51;
        const real tail = 1 - lower;
        const real value = tail > 0 ? tail : 0.0;
        real one = {};
        one += 1.0;
        const real p_out = taken ? value : one;
        const real e_out = taken ? bound : -one;
        std::memcpy(p_value + i, &p_out, sizeof p_out);
        std::memcpy(error + i, &e_out, sizeof e_out);
    }
    for (std::size_t i = whole_vectors; i < size; ++i) {
        p_value[i] = 1;
        error[i] = -1;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2,fma"))) void tails_avx2(const std::uint64_t* counts,
                                                    const double* trials, const double* probability,
                                                    std::size_t size, double* p_value,
                                                    double* error) {
    tails_by_vectors<4>(counts, trials, probability, size, p_value, error);
}
#endif

}  // namespace

void quick_upper_tails(const std::uint64_t* counts, const double* trials, const double* probability,
                       std::size_t size, double* p_value, double* error) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (avx2) {
        tails_avx2(counts, trials, probability, size, p_value, error);
        return;
    }
#endif
    tails_by_vectors<2>(counts, trials, probability, size, p_value, error);
}

}  // namespace keydist
