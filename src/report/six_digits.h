// Numbers in the tables' form. Real numbers: six significant digits, the shortest form printf's
// "%.6g" gives (trailing zeros dropped; an exponent from 1e-5 down and from 1e6 up). Most values
// take a fast path of one multiplication and integer digits written two at a time; the few whose
// sixth digit is too close to call, or whose exponent is far out, go through std::to_chars, so
// the text is always the same as std::to_chars(general, 6) gives. Whole numbers: their decimal
// digits. Both write a few bytes past the end they return, within their room.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keydist {

// Room a formatted value needs at most ("-1.23457e-308" and a margin).
constexpr std::size_t six_digits_room = 24;

// Writes `value` (finite) at `out`, which has room for six_digits_room bytes. Returns the end.
char* format_six_digits(char* out, double value);

// Whether format_six_digits writes every number within `error` of `value` (both positive) as it
// writes `value`: their six significant digits, worked out from exact decimals, are the same.
// False also where it cannot tell quickly (near a half of the sixth digit, near a power of ten,
// far out).
bool six_digits_certain(double value, double error);

// Room a whole number needs at most (20 digits) and a margin.
constexpr std::size_t whole_room = 24;

// Writes `value` in decimal at `out`, which has room for whole_room bytes. Returns the end.
char* format_whole(char* out, std::uint64_t value);

}  // namespace keydist
