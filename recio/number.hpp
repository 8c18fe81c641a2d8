// Conversion of number tokens, shared by list-directed and formatted input.
#ifndef FILE8B_RECIO_NUMBER_HPP_
#define FILE8B_RECIO_NUMBER_HPP_

#include <cstdint>

namespace recio::detail {

enum class Conv { kOk, kBad, kRange };

// Each converts the whole token [b, e) or reports why not; on failure *out is untouched.
// An integer is an optional sign and decimal digits within the 4-byte range.
Conv to_int32(const char* b, const char* e, std::int32_t* out);
// A real is an optional sign, digits with an optional point (at least one digit), an optional
// exponent (e, E, d or D, an optional sign, digits), or NaN, Inf, Infinity in any case.
// A magnitude beyond the type's range is kRange; one below its smallest denormal gives zero.
// `implied_decimals` (formatted input) shifts a mantissa written without a point.
Conv to_double(const char* b, const char* e, double* out, int implied_decimals = 0);
Conv to_float(const char* b, const char* e, float* out, int implied_decimals = 0);

// Converts a plain number at `p` in one pass: an optional sign and at most 19 digits with an
// optional point (an integer: at most 9 digits, no point), ended by a blank, tab, comma, CR
// or LF.  Returns the position of that delimiter after storing the value, or nullptr (and
// stores nothing) for any other form, which the caller then converts by the general route.
// The value is the one the general route gives, as one exact IEEE operation yields it.  The
// text must be followed, at the latest at the end of the buffer, by a byte that is neither a
// digit, a sign nor a point, and at least 8 readable bytes must follow the number's start.
const char* plain_double(const char* p, double* out);
const char* plain_int32(const char* p, std::int32_t* out);

}  // namespace recio::detail

#endif  // FILE8B_RECIO_NUMBER_HPP_
