// number: the token rules and the number conversions of recio's reads.
//
// Public beside recio.hpp for the readers that scan bytes themselves (run's point reader), so
// that they cut and convert every value exactly as a list-directed read does, from this one
// place.  A number token is a run of bytes ended by a blank, tab, comma, CR or line end (a
// text also ends at a slash: recio.hpp); a list-directed read takes a value of at most
// kMaxValueLength bytes and refuses a longer one.
//
// Conversions.  The general ones (to_int32, to_double, to_float) take a whole token and
// return a status: kOk, kBad for a text that is not a number of the kind, kRange for one
// beyond the type's range.  The plain ones take only the common forms (an optional sign,
// digits, perhaps a point) and give exactly the value the general ones give, as one correctly
// rounded IEEE operation; any other form they leave to the general ones, storing nothing.
#ifndef FILE8B_RECIO_NUMBER_HPP_
#define FILE8B_RECIO_NUMBER_HPP_

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace recio::number {

// The longest value a list-directed read takes: a longer one is refused as too long.
inline constexpr std::size_t kMaxValueLength = std::size_t{2} << 20;

// The bytes that end a number token: blank, tab, comma, CR and line end.
struct ValueEnds {
  bool table[256] = {};
  constexpr ValueEnds() {
    for (unsigned char c : {' ', '\t', ',', '\r', '\n'}) table[c] = true;
  }
};
inline constexpr ValueEnds kValueEnds;
inline bool ends_value(char c) { return kValueEnds.table[static_cast<unsigned char>(c)]; }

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
// stores nothing) for any other form.  The text must be followed, at the latest at the end of
// the buffer, by a byte that is neither a digit, a sign nor a point, and at least 8 readable
// bytes must follow the number's start.
const char* plain_double(const char* p, double* out);
const char* plain_int32(const char* p, std::int32_t* out);

// The decimal digits that start at `p`, at most eight: how many there are, and their value in
// *value.  Reads the eight bytes from `p`.
inline int eight_digits(const char* p, std::uint64_t* value) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  // Each byte less '0': a digit gives 0 to 9 and no borrow, so every byte up to the first
  // that is not a digit is exact, and that byte gets its high bit set.
  const std::uint64_t t = w - 0x3030303030303030u;
  const std::uint64_t not_digit = (t | (t + 0x7676767676767676u)) & 0x8080808080808080u;
  const int n = not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
  // The n digits moved to the top bytes, zeros below, then paired up three times.
  std::uint64_t v = n == 0 ? 0 : t << ((64 - 8 * n) & 63);
  v = (v * 2561) >> 8;
  v = ((v & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
  v = ((v & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
  *value = v;
  return n;
}

// A plain real taken apart: the value is digits / 10^decimals, with the sign.
struct Mantissa {
  std::uint64_t digits = 0;
  int decimals = 0;
  bool negative = false;
};

// The powers of ten of a plain real's decimals.
inline constexpr double kDecimalPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The value of `m`, one correctly rounded division (the digits are below 2^53, the power of
// ten exact), so the value the general conversion gives.
inline double value_of(const Mantissa& m) {
  const double r =
      static_cast<double>(static_cast<std::int64_t>(m.digits)) / kDecimalPowers[m.decimals];
  // The sign set without a branch: values of either sign come in no order.
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(r) |
                               static_cast<std::uint64_t>(m.negative) << 63);
}

#ifdef __SSE2__
// The first k bytes of sixteen set, the rest clear (k from -16 to 16, none below 0).
alignas(16) inline constexpr unsigned char kFirstBytes[48] = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
inline __m128i first_bytes(std::ptrdiff_t k) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstBytes + 16 - k));
}

// The whole token [b, e) as a plain real of at most 15 digits with at most one point among
// them, after an optional sign: true, and its parts in *m; false for any other token (*m is
// then of no use).  Reads the sixteen bytes that end at e.  The digits are put together in
// one register, the point taken out by moving the digits before it one byte on, then summed
// in pairs three times, without a branch on the form: files mix integers and one or two
// decimals from token to token, which no branch predicts.
inline bool plain_mantissa(const char* b, const char* e, Mantissa* m) {
  m->negative = *b == '-';
  b += (*b == '-') | (*b == '+');
  const std::ptrdiff_t length = e - b;
  if (length > 16) return false;
  const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e - 16));
  // The token's bytes less '0', every byte before it zero; a point is 0xfe.
  const __m128i t =
      _mm_andnot_si128(first_bytes(16 - length), _mm_sub_epi8(text, _mm_set1_epi8('0')));
  const unsigned points = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(t, _mm_set1_epi8(static_cast<char>('.' - '0')))));
  // Without a point, one is taken just before the token, where the bytes are zero: c is 16
  // then, and c >> 4 one (with arithmetic, not a branch, which would be mispredicted).
  const std::ptrdiff_t c = std::countr_zero(points | 0x10000u);
  const std::ptrdiff_t at = c + (c >> 4) * (-1 - length);
  const __m128i before = _mm_and_si128(t, first_bytes(at));
  const __m128i after = _mm_andnot_si128(first_bytes(at + 1), t);
  const __m128i digits = _mm_or_si128(_mm_slli_si128(before, 1), after);
  // Every byte a digit: a second point, a sign within or any other byte is not.
  const __m128i nine = _mm_set1_epi8(9);
  const bool all_digits =
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(digits, nine), nine)) == 0xffff;
  const __m128i zero = _mm_setzero_si128();
  const __m128i tens = _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10);
  const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), tens),
                                        _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), tens));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
  const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours),
                                        _mm_set_epi16(1, 10000, 1, 10000, 1, 10000, 1, 10000));
  m->digits = static_cast<std::uint64_t>(_mm_cvtsi128_si32(eights)) * 100000000u +
              static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
  const int point = points != 0;
  m->decimals = static_cast<int>(15 - at) & -point;
  // From 1 to 15 digits (a mantissa below 2^53).
  return all_digits & (static_cast<std::size_t>(length - point - 1) < 15u);
}
#endif

}  // namespace recio::number

#endif  // FILE8B_RECIO_NUMBER_HPP_
