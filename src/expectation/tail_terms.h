// Quick forms of the two library functions behind a binomial tail's first term
// (1 - p)^n = exp(n * log1p(-p)), and the tails of a whole row of cells worked out with them at
// once: plain polynomials over vectors of doubles, without calls or tables. Each is within 2^-48 of
// the true value, relative (their own rounding is a few units of 2^-53; the margin is for the bound
// built on them in quick_upper_tails), on the ranges below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace keydist {

// Arguments the quick forms take; outside, the library functions are used.
constexpr double quick_log1p_largest = 1.0 / 32;
constexpr double quick_exp_lowest = -700;

// log1p(-p) for p in [0, quick_log1p_largest]: -p (1 + p/2 + p^2/3 + ... + p^11/12). The terms
// left out come to less than p^12 / 13 relative, below 2^-60 here. `real` is double or a vector
// of doubles.
template <typename real>
__attribute__((always_inline)) inline real quick_log1p_negative(real p) {
    real sum = p * (1.0 / 12) + 1.0 / 11;
    sum = p * sum + 1.0 / 10;
    sum = p * sum + 1.0 / 9;
    sum = p * sum + 1.0 / 8;
    sum = p * sum + 1.0 / 7;
    sum = p * sum + 1.0 / 6;
    sum = p * sum + 1.0 / 5;
    sum = p * sum + 1.0 / 4;
    sum = p * sum + 1.0 / 3;
    sum = p * sum + 1.0 / 2;
    sum = p * sum + 1.0;
    return -p * sum;
}

// exp(x) for x in [quick_exp_lowest, 1]: x = k ln 2 + r with |r| <= ln 2 / 2 (ln 2 in two
// parts, the first with enough trailing zeros that k times it is exact), exp(r) by its Taylor
// series to r^14 / 14! (the rest below 2^-60), times 2^k built in the exponent bits. `whole` is
// the 64-bit integer of the same shape as `real`.
template <typename real, typename whole>
__attribute__((always_inline)) inline real quick_exp(real x) {
    constexpr double shifter = 0x1.8p52;  // adding it rounds to a whole number, kept in low bits
    constexpr std::int64_t shifter_bits = 0x4338000000000000;
    constexpr double log2_e = 0x1.71547652b82fep0;
    constexpr double ln2_high = 0x1.62e42fee00000p-1;
    constexpr double ln2_low = 0x1.a39ef35793c76p-33;
    const real shifted = x * log2_e + shifter;
    const real k = shifted - shifter;
    const real r = (x - k * ln2_high) - k * ln2_low;
    real sum = r * (1.0 / 87178291200) + 1.0 / 6227020800;  // 1 / 14!, 1 / 13!
    sum = r * sum + 1.0 / 479001600;
    sum = r * sum + 1.0 / 39916800;
    sum = r * sum + 1.0 / 3628800;
    sum = r * sum + 1.0 / 362880;
    sum = r * sum + 1.0 / 40320;
    sum = r * sum + 1.0 / 5040;
    sum = r * sum + 1.0 / 720;
    sum = r * sum + 1.0 / 120;
    sum = r * sum + 1.0 / 24;
    sum = r * sum + 1.0 / 6;
    sum = r * sum + 0.5;
    sum = r * sum + 1.0;
    sum = r * sum + 1.0;
    whole bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    bits = (bits - shifter_bits + 1023) << 52;
    real scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return sum * scale;
}

// Counts the quick way takes at most (a sum of that many terms per cell).
constexpr std::uint64_t quick_count_largest = 48;

// binomial_upper_tail(counts[i], trials[i], probability[i]) for the cells i = 0 .. size - 1 of
// a row, to within error[i]: |p_value[i] - binomial_upper_tail(...)| <= error[i] always. Cells
// whose p-value is 1 minus a lower tail summed from a first term (1 - p)^n (small means and
// counts, p at most quick_log1p_largest) are worked out here, several at once, the first term
// by the quick forms above and the sum by the very operations of binomial_upper_tail; the others
// get error[i] = -1 and are left to binomial_upper_tail. Vectors as wide as the processor has;
// the same numbers on any number of threads.
void quick_upper_tails(const std::uint64_t* counts, const double* trials, const double* probability,
                       std::size_t size, double* p_value, double* error);

}  // namespace keydist
