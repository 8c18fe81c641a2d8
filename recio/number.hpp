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

}  // namespace recio::detail

#endif  // FILE8B_RECIO_NUMBER_HPP_
