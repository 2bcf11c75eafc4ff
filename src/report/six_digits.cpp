#include "report/six_digits.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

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
// 10^e for e = fast_exponent_low .. fast_exponent_high + 1, the nearest doubles: a value's
// decimal exponent is the last e whose power it reaches. Near a power, where the nearest double
// may stand on the wrong side, the scaled value lands a hair outside 100000 .. 999999.x and
// the checks below take it (as a carry to the next exponent, or to the exact path).
constexpr double decimal_powers[] = {
    1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6,
    1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,  1e4,  1e5,  1e6,
    1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15, 1e16, 1e17, 1e18,
    1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27, 1e28};
// How close to a half the scaled value's fraction may come before the exact path decides (only
// there does rounding depend on it). The scaling errs by less than 1e-9 for values below 1e6.
constexpr double undecided_margin = 1e-6;

// "00" .. "99" as numbers whose lower byte is the first digit.
struct digit_pairs {
    std::uint16_t value[100];
    constexpr digit_pairs() : value() {
        for (int i = 0; i < 100; ++i) {
            value[i] = static_cast<std::uint16_t>(('0' + i / 10) | ('0' + i % 10) << 8);
        }
    }
};
constexpr digit_pairs pairs;

// Text held in a number, byte i (from the lowest) at out[i]: written as eight bytes whatever
// the text's length (the compiler merges the stores into one).
void put_bytes(char* out, std::uint64_t text) {
    out[0] = static_cast<char>(text);
    out[1] = static_cast<char>(text >> 8);
    out[2] = static_cast<char>(text >> 16);
    out[3] = static_cast<char>(text >> 24);
    out[4] = static_cast<char>(text >> 32);
    out[5] = static_cast<char>(text >> 40);
    out[6] = static_cast<char>(text >> 48);
    out[7] = static_cast<char>(text >> 56);
}

char* slow_path(char* out, double value) {
    return std::to_chars(out, out + six_digits_room, value, std::chars_format::general, 6).ptr;
}

// The six digits of `digits` (0 to 999999, leading zeros included) as text in a number.
std::uint64_t six_digit_text(std::uint32_t digits) {
    const std::uint32_t high = digits / 10000;
    const std::uint32_t rest = digits - high * 10000;
    const std::uint32_t middle = rest / 100;
    return std::uint64_t{pairs.value[high]} | std::uint64_t{pairs.value[middle]} << 16 |
           std::uint64_t{pairs.value[rest - middle * 100]} << 32;
}

// The index (0 to 5) of the last digit other than 0 among the six of `text`, whose first is not
// 0.
int last_significant(std::uint64_t text) {
    return (63 - __builtin_clzll(text ^ 0x303030303030u)) / 8;
}

// An integer of 1 to 999999, as printf's "%.6g" writes it: all its digits.
char* put_integer(char* out, std::uint32_t value) {
    const int length = value >= 1000 ? (value >= 100000  ? 6
                                        : value >= 10000 ? 5
                                                         : 4)
                                     : (value >= 100  ? 3
                                        : value >= 10 ? 2
                                                      : 1);
    put_bytes(out, six_digit_text(value) >> (8 * (6 - length)));
    return out + length;
}

// The decimal exponent of `magnitude` (positive, normal): the last e with
// decimal_powers[e - fast_exponent_low] <= magnitude, found from the binary exponent;
// outside the fast range, a value out of it.
int decimal_exponent(double magnitude) {
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int binary = static_cast<int>(bits >> 52) - 1023;
    // floor(binary * log10(2)): 78913 / 2^18 is log10(2) to within 2e-7, exact for these.
    const int estimate = (binary * 78913) >> 18;
    if (estimate < fast_exponent_low - 1 || estimate > fast_exponent_high) {
        return estimate < 0 ? fast_exponent_low - 1 : fast_exponent_high + 1;
    }
    // magnitude is in [2^binary, 2^(binary + 1)): its exponent is `estimate` or the next.
    const int next = estimate + 1;
    return next >= fast_exponent_low && magnitude >= decimal_powers[next - fast_exponent_low]
               ? next
               : estimate;
}

}  // namespace

bool six_digits_certain(double value, double error) {
    if (!(value - error >= 2.2250738585072014e-308)) return false;
    const int exponent = decimal_exponent(value);
    if (exponent < fast_exponent_low || exponent > fast_exponent_high) return false;
    const int shift = 5 - exponent;
    const double power = exact_powers[shift >= 0 ? shift : -shift];
    const double scaled = shift >= 0 ? value * power : value / power;
    // scaled is within 2^-52 of value * 10^shift, relative (one rounding), so within 1e-9 below a
    // million; every number within `error` is within `spread` of it, the margin included. They
    // all round to one whole number when none is a half, and keep the exponent when all stay
    // from 100000 to 999999.
    const double spread =
        (shift >= 0 ? error * power : error / power) * (1 + 0x1p-50) + undecided_margin;
    if (scaled - spread < 100000 || scaled + spread >= 999999) return false;
    const double fraction = scaled - static_cast<double>(static_cast<std::uint32_t>(scaled));
    return std::fabs(fraction - 0.5) > spread;
}

char* format_six_digits(char* out, double value) {
    if (value == 1) {  // most q-values
        *out = '1';
        return out + 1;
    }
    const double magnitude = std::fabs(value);
    // 0 and subnormals. Whole numbers need no path of their own: scaled exactly, they come out
    // as their digits with the zeros after the point dropped.
    if (!(magnitude >= 2.2250738585072014e-308)) return slow_path(out, value);
    int exponent = decimal_exponent(magnitude);
    if (exponent < fast_exponent_low || exponent > fast_exponent_high) {
        return slow_path(out, value);
    }
    // Scale to six digits before the point.
    const int shift = 5 - exponent;
    const double scaled =
        shift >= 0 ? magnitude * exact_powers[shift] : magnitude / exact_powers[-shift];
    if (scaled < 100000 - undecided_margin || scaled >= 1000000 + undecided_margin) {
        return slow_path(out, value);
    }
    // scaled is positive and below 1000001: truncation is the floor.
    const std::uint32_t whole = static_cast<std::uint32_t>(scaled);
    const double fraction = scaled - static_cast<double>(whole);
    if (std::fabs(fraction - 0.5) < undecided_margin) return slow_path(out, value);
    std::uint32_t digits = whole + (fraction > 0.5 ? 1 : 0);
    if (digits < 100000) return slow_path(out, value);
    if (digits >= 1000000) {
        digits = 100000;
        ++exponent;
    }
    *out = '-';
    out += value < 0 ? 1 : 0;
    const std::uint64_t text = six_digit_text(digits);
    const int last = last_significant(text);
    if (exponent >= -4 && exponent < 6) {
        // Without a branch on the exponent (ratios and p-values cross 1 and 0.1 at random):
        // ddd.ddd, the point after exponent + 1 digits when a digit other than 0 follows it, or
        // 0.000ddd, leading zeros and then the digits, written as "0.000000" and the digits
        // over it.
        const bool below_one = exponent < 0;
        const int point = 8 * ((below_one ? 0 : exponent) + 1);
        const std::uint64_t before = text & ((std::uint64_t{1} << point) - 1);
        const std::uint64_t with_point =
            before | std::uint64_t{'.'} << point | (text - before) << 8;
        put_bytes(out, below_one ? 0x303030303030'2e30u : with_point);
        put_bytes(out + (below_one ? 1 - exponent : 0), below_one ? text : with_point);
        const int length =
            below_one ? 2 - exponent + last : (last <= exponent ? exponent + 1 : last + 2);
        return out + length;
    }
    // d.ddddde+XX
    const std::uint64_t first = text & 0xFF;
    put_bytes(out, first | std::uint64_t{'.'} << 8 | (text - first) << 8);
    out += last == 0 ? 1 : last + 2;
    const int power = exponent < 0 ? -exponent : exponent;  // below 100 on this path
    out[0] = 'e';
    out[1] = exponent < 0 ? '-' : '+';
    out[2] = static_cast<char>(pairs.value[power]);
    out[3] = static_cast<char>(pairs.value[power] >> 8);
    return out + 4;
}

char* format_whole(char* out, std::uint64_t value) {
    if (value == 0) {
        *out = '0';
        return out + 1;
    }
    if (value < 1000000) return put_integer(out, static_cast<std::uint32_t>(value));
    char digits[20];
    char* start = digits + sizeof digits;
    do {
        *--start = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    const std::size_t length = static_cast<std::size_t>(digits + sizeof digits - start);
    std::memcpy(out, start, length);
    return out + length;
}

}  // namespace keydist
