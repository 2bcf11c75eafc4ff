// Real numbers in the tables' form: six significant digits, the shortest form printf's "%.6g"
// gives (trailing zeros dropped; an exponent from 1e-5 down and from 1e6 up). Most values take
// a fast path of one multiplication and integer digits; the few whose sixth digit is too close
// to call, or whose exponent is far out, go through std::to_chars, so the text is always the
// same as std::to_chars(general, 6) gives.
#pragma once

#include <cstddef>

namespace keydist {

// Room a formatted value needs at most ("-1.23457e-308" and a margin).
constexpr std::size_t six_digits_room = 24;

// Writes `value` (finite) at `out`, which has room for six_digits_room bytes. Returns the end.
char* format_six_digits(char* out, double value);

}  // namespace keydist
