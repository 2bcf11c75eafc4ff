#include "report/six_digits.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace keydist {

namespace {

// Powers of ten a double holds exactly.
constexpr double exact_powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int largest_exact_power = 22;
// Decimal exponents the fast path takes: the scaling stays one correctly rounded operation.
constexpr int fast_exponent_low = -(largest_exact_power - 5);
constexpr int fast_exponent_high = largest_exact_power + 5;
// How close to a half the scaled value's fraction may come before the exact path decides (only
// there does rounding depend on it). The scaling errs by less than 1e-9 for values below 1e6.
constexpr double undecided_margin = 1e-6;

char* slow_path(char* out, double value) {
    return std::to_chars(out, out + six_digits_room, value, std::chars_format::general, 6).ptr;
}

// The six digits of `digits` (100000 to 999999) without trailing zeros, a point after
// `before_point` of them (1 to 6; 6: no point).
char* put_digits(char* out, std::uint32_t digits, int before_point) {
    char text[6];
    for (int i = 5; i >= 0; --i) {
        text[i] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    int last = 5;
    while (last >= before_point && text[last] == '0') --last;
    for (int i = 0; i <= last; ++i) {
        if (i == before_point) *out++ = '.';
        *out++ = text[i];
    }
    return out;
}

}  // namespace

char* format_six_digits(char* out, double value) {
    if (value == 0) return slow_path(out, value);  // "0" or "-0"
    const double magnitude = std::fabs(value);
    int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
    if (exponent < fast_exponent_low || exponent > fast_exponent_high) {
        return slow_path(out, value);
    }
    // Scale to six digits before the point.
    const int shift = 5 - exponent;
    double scaled = shift >= 0 ? magnitude * exact_powers[shift] : magnitude / exact_powers[-shift];
    if (scaled < 100000 - undecided_margin || scaled >= 1000000 + undecided_margin) {
        return slow_path(out, value);  // log10 was off by one
    }
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) < undecided_margin) return slow_path(out, value);
    std::uint32_t digits = static_cast<std::uint32_t>(whole) + (fraction > 0.5 ? 1 : 0);
    if (digits < 100000) return slow_path(out, value);
    if (digits == 1000000) {
        digits = 100000;
        ++exponent;
    }
    if (value < 0) *out++ = '-';
    if (exponent >= -4 && exponent < 6) {
        if (exponent >= 0) return put_digits(out, digits, exponent + 1);
        // 0.000ddd: leading zeros, then the digits.
        *out++ = '0';
        *out++ = '.';
        for (int i = -1; i > exponent; --i) *out++ = '0';
        char text[6];
        for (int i = 5; i >= 0; --i) {
            text[i] = static_cast<char>('0' + digits % 10);
            digits /= 10;
        }
        int last = 5;
        while (text[last] == '0') --last;
        for (int i = 0; i <= last; ++i) *out++ = text[i];
        return out;
    }
    out = put_digits(out, digits, 1);
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int power = exponent < 0 ? -exponent : exponent;
    if (power >= 100) *out++ = static_cast<char>('0' + power / 100);
    *out++ = static_cast<char>('0' + power / 10 % 10);
    *out++ = static_cast<char>('0' + power % 10);
    return out;
}

}  // namespace keydist
