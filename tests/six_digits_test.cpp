// The tables' six-digit form against std::to_chars(general, 6) and printf's "%.6g", the form it
// must always give: values of every magnitude, values whose sixth digit sits on or near a half,
// powers of ten and their neighbours, whole numbers, negative values, the smallest doubles and
// doubles of any bit pattern.
#include "report/six_digits.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace keydist {
namespace {

std::string by_to_chars(double value) {
    char text[64];
    const std::to_chars_result end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, end.ptr);
}

std::string by_printf(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string by_six_digits(double value) {
    char text[six_digits_room + 8];
    const char* const end = format_six_digits(text, value);
    EXPECT_LE(static_cast<std::size_t>(end - text), six_digits_room);
    return std::string(static_cast<const char*>(text), end);
}

TEST(SixDigits, GivesWhatToCharsGives) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  0.5,
                                  1.5,
                                  100000,
                                  999999,
                                  999999.5,
                                  999999.4,
                                  1000000,
                                  0.0001,
                                  0.00001,
                                  123456,
                                  1234567,
                                  1e-5,
                                  9.999995e-5,
                                  2.5e-300,
                                  1e300,
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::max()};
    // Powers of ten and the doubles either side of them.
    for (int e = -30; e <= 30; ++e) {
        const double power = std::pow(10.0, e);
        for (const double v : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e308)})
            values.push_back(v);
    }
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> exponent(-40, 40);
    for (int i = 0; i < 200000; ++i) values.push_back(std::pow(10.0, exponent(rng)));
    // Six digits and a half, at every scale, and the doubles around them.
    for (int i = 0; i < 100000; ++i) {
        const double digits = static_cast<double>(100000 + rng() % 900000) + 0.5;
        const double v = digits * std::pow(10.0, static_cast<int>(rng() % 50) - 30);
        for (const double w : {v, std::nextafter(v, 0.0), std::nextafter(v, 1e308)})
            values.push_back(w);
    }
    // Any bit pattern of a finite double: every exponent, subnormals included.
    for (int i = 0; i < 300000; ++i) {
        const std::uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
    }
    // Whole numbers up to and beyond six digits, and their neighbours.
    for (double whole = 1; whole < 3e6; whole = whole < 2000 ? whole + 1 : whole * 1.01 + 7) {
        const double w = std::floor(whole);
        for (const double v : {w, std::nextafter(w, 0.0), std::nextafter(w, 1e308), w + 0.5})
            values.push_back(v);
    }
    for (const double v : {999999.0,
                           999999.5,
                           999999.49999999994,
                           999999.50000000006,
                           9999995.0,
                           99999.95,
                           0.999999,
                           0.9999995,
                           9.999995e-6,
                           1e-5,
                           0.0001,
                           1e6,
                           1e22,
                           1e23,
                           1e27,
                           1e28,
                           1e-17,
                           1e-18,
                           2.2250738585072014e-308,
                           4.9406564584124654e-324})
        for (const double w : {v, std::nextafter(v, 0.0), std::nextafter(v, 1e308)})
            values.push_back(w);
    // Ratios of small counts, as the tables hold.
    for (int a = 1; a < 200; ++a) {
        for (int b = 1; b < 200; ++b) values.push_back(static_cast<double>(a) / b);
    }
    int wrong = 0;
    for (const double value : values) {
        for (const double signed_value : {value, -value}) {
            const std::string expected = by_to_chars(signed_value);
            EXPECT_EQ(expected, by_printf(signed_value));
            const std::string got = by_six_digits(signed_value);
            if (got != expected && ++wrong <= 10) {
                ADD_FAILURE() << "value " << signed_value << " (" << std::hexfloat << signed_value
                              << std::defaultfloat << "): " << got << ", not " << expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Whole numbers (counts, distances) in decimal, as printf's "%llu" writes them: every length,
// the edges of each, and random values of every magnitude.
TEST(SixDigits, WholeNumbersAreTheirDecimalDigits) {
    std::vector<std::uint64_t> values = {0, 1, 9, 10, 99, 100, 999999, 1000000, UINT64_MAX};
    for (std::uint64_t power = 1; power <= UINT64_MAX / 10; power *= 10) {
        for (const std::uint64_t v : {power - 1, power, power + 1, 7 * power + 3})
            values.push_back(v);
    }
    for (std::uint64_t v = 0; v < 20000; ++v) values.push_back(v);
    std::mt19937_64 rng(31);
    for (int i = 0; i < 100000; ++i) values.push_back(rng() >> (rng() % 64));
    int wrong = 0;
    for (const std::uint64_t value : values) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%llu", static_cast<unsigned long long>(value));
        char text[whole_room + 8];
        const char* const end = format_whole(text, value);
        const std::string got(static_cast<const char*>(text), end);
        if (got != expected && ++wrong <= 10) {
            ADD_FAILURE() << "value " << value << ": " << got << ", not " << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace keydist
