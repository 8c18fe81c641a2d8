#include "recio/number.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace recio::number {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Passes over an optional sign before `e`; true when it was a minus.
bool take_sign(const char*& p, const char* e) {
  if (p == e || (*p != '+' && *p != '-')) return false;
  return *p++ == '-';
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(const char* b, const char* e, const char* word) {
  for (; b < e; ++b, ++word) {
    if (*word == '\0' || lower(*b) != *word) return false;
  }
  return *word == '\0';
}

// Powers of ten that a double holds exactly, and the range of decimal mantissas and exponents
// within which m * 10^k (or m / 10^-k) is one correctly rounded IEEE operation.
template <typename T>
struct Exact;
template <>
struct Exact<double> {
  static constexpr std::uint64_t kMaxMantissa = std::uint64_t{1} << 53;
  static constexpr int kMaxPower = 22;
};
template <>
struct Exact<float> {
  static constexpr std::uint64_t kMaxMantissa = std::uint64_t{1} << 24;
  static constexpr int kMaxPower = 10;
};

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr std::uint64_t kPow10Int[] = {1,      10,      100,      1000,     10000,
                                       100000, 1000000, 10000000, 100000000};

constexpr int kMaxDigits = 19;  // decimal digits that always fit a uint64_t
// An exponent is taken exactly below this bound, far beyond what the digits of any mantissa
// (a value is at most a few million characters) can make up for; past it the value is out of
// range or zero whatever the rest.  Kept low enough that exponent * 10 + 9 fits an int.
constexpr int kExponentClamp = 100000000;

// NaN, Inf or Infinity in any case as the whole of [p, e): true, and the value with its sign
// in *out.
template <typename T>
bool special_value(const char* p, const char* e, bool negative, T* out) {
  T v;
  if (equals_ignoring_case(p, e, "nan")) {
    v = std::numeric_limits<T>::quiet_NaN();
  } else if (equals_ignoring_case(p, e, "inf") || equals_ignoring_case(p, e, "infinity")) {
    v = std::numeric_limits<T>::infinity();
  } else {
    return false;
  }
  *out = negative ? -v : v;
  return true;
}

// A decimal mantissa taken apart: its value is m * 10^exp10, exact unless `truncated`.
struct Decimal {
  const char* begin = nullptr;  // its text, without the sign
  const char* end = nullptr;
  std::uint64_t m = 0;
  int digits = 0;  // the significant digits held in m
  int exp10 = 0;
  bool point = false;
  bool truncated = false;  // a nonzero digit beyond the first kMaxDigits was dropped
};

// Takes the digits and the one optional point that start at `p`, leaving `p` after them:
// false when there is no digit among them.
bool take_mantissa(const char*& p, const char* e, Decimal* d) {
  d->begin = p;
  bool any_digit = false;
  for (; p < e; ++p) {
    const char c = *p;
    if (is_digit(c)) {
      any_digit = true;
      if (d->m == 0 && c == '0') {
        if (d->point) --d->exp10;
      } else if (d->digits < kMaxDigits) {
        d->m = d->m * 10 + static_cast<unsigned>(c - '0');
        ++d->digits;
        if (d->point) --d->exp10;
      } else {
        d->truncated |= c != '0';
        if (!d->point) ++d->exp10;
      }
    } else if (c == '.' && !d->point) {
      d->point = true;
    } else {
      break;
    }
  }
  d->end = p;
  return any_digit;
}

// The exponent that [p, e) holds after a mantissa: none (zero) for an empty rest, else e, E, d
// or D, an optional sign and digits, clamped far beyond any range.  False for any other rest.
bool take_exponent(const char* p, const char* e, int* exponent) {
  *exponent = 0;
  if (p == e) return true;
  const char c = lower(*p);
  if (c != 'e' && c != 'd') return false;
  ++p;
  const bool negative = take_sign(p, e);
  if (p == e) return false;
  int value = 0;
  for (; p < e; ++p) {
    if (!is_digit(*p)) return false;
    if (value < kExponentClamp) value = value * 10 + (*p - '0');
  }
  *exponent = negative ? -value : value;
  return true;
}

// The value of a nonzero mantissa times 10^exponent by the correctly rounded library
// conversion, spelt as "[-]mantissa" "e" "exponent", for the forms beyond one exact operation.
template <typename T>
Conv library_value(const Decimal& d, bool negative, int exponent, T* out) {
  char small[256];
  std::string large;
  const std::size_t mantissa_length = static_cast<std::size_t>(d.end - d.begin);
  char* text = small;
  if (mantissa_length + 16 > sizeof small) {
    large.resize(mantissa_length + 16);
    text = large.data();
  }
  char* q = text;
  if (negative) *q++ = '-';
  for (const char* s = d.begin; s < d.end; ++s) *q++ = *s;
  *q++ = 'e';
  q = std::to_chars(q, q + 12, exponent).ptr;
  T v;
  const auto result = std::from_chars(text, q, v);
  if (result.ec == std::errc::result_out_of_range) {
    // The leading digit's power of ten tells an overflow from an underflow.
    if (d.exp10 + exponent + d.digits - 1 > 0) return Conv::kRange;
    *out = negative ? -T(0) : T(0);
    return Conv::kOk;
  }
  if (result.ec != std::errc() || result.ptr != q) return Conv::kBad;
  *out = v;
  return Conv::kOk;
}

template <typename T>
Conv to_real(const char* b, const char* e, T* out, int implied_decimals) {
  const char* p = b;
  const bool negative = take_sign(p, e);
  if (p == e) return Conv::kBad;
  if (!is_digit(*p) && *p != '.') {
    return special_value(p, e, negative, out) ? Conv::kOk : Conv::kBad;
  }
  Decimal d;
  int exponent = 0;
  if (!take_mantissa(p, e, &d) || !take_exponent(p, e, &exponent)) return Conv::kBad;
  if (!d.point) exponent -= implied_decimals;
  if (d.m == 0) {
    *out = negative ? -T(0) : T(0);
    return Conv::kOk;
  }
  // Within the exact range, m * 10^total is one correctly rounded operation.
  const int total = d.exp10 + exponent;
  if (!d.truncated && d.m <= Exact<T>::kMaxMantissa && total >= -Exact<T>::kMaxPower &&
      total <= Exact<T>::kMaxPower) {
    T v = static_cast<T>(d.m);
    if (total >= 0) {
      v *= static_cast<T>(kPow10[total]);
    } else {
      v /= static_cast<T>(kPow10[-total]);
    }
    *out = negative ? -v : v;
    return Conv::kOk;
  }
  return library_value(d, negative, exponent, out);
}

}  // namespace

Conv to_int32(const char* b, const char* e, std::int32_t* out) {
  const char* p = b;
  const bool negative = take_sign(p, e);
  if (p == e) return Conv::kBad;
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t v = 0;
  for (; p < e; ++p) {
    if (!is_digit(*p)) return Conv::kBad;
    if (v <= kLimit) v = v * 10 + (*p - '0');
  }
  if (v > kLimit || (!negative && v == kLimit)) return Conv::kRange;
  *out = static_cast<std::int32_t>(negative ? -v : v);
  return Conv::kOk;
}

namespace {

// The decimal digits that start at `p`, eight bytes at a time: adds up to `room` of them to
// *m and returns how many there were, or -1 when there are more than `room`.
int take_digits(const char*& p, std::uint64_t* m, int room) {
  int taken = 0;
  for (;;) {
    std::uint64_t v;
    const int n = eight_digits(p, &v);
    if (n == 0) return taken;
    if (taken + n > room) return -1;
    *m = *m * kPow10Int[n] + v;
    p += n;
    taken += n;
    if (n < 8) return taken;
  }
}

}  // namespace

const char* plain_double(const char* p, double* out) {
  const bool negative = take_sign(p, p + 1);
  std::uint64_t m = 0;
  const int whole = take_digits(p, &m, kMaxDigits);
  if (whole < 0) return nullptr;
  int decimals = 0;
  if (*p == '.') {
    ++p;
    decimals = take_digits(p, &m, kMaxDigits - whole);
    if (decimals < 0) return nullptr;
  }
  // Within 19 digits m is exact; up to 2^53 so is its double, and so is 10^22.
  if (whole + decimals == 0 || m > Exact<double>::kMaxMantissa ||
      decimals > Exact<double>::kMaxPower || !ends_value(*p)) {
    return nullptr;
  }
  double v = static_cast<double>(m);
  if (decimals > 0) v /= kPow10[decimals];
  *out = negative ? -v : v;
  return p;
}

const char* plain_int32(const char* p, std::int32_t* out) {
  const bool negative = take_sign(p, p + 1);
  constexpr int kSafeDigits = 9;  // any 9 digits fit a 4-byte integer
  std::int32_t v = 0;
  const char* digits = p;
  while (is_digit(*p) && p - digits < kSafeDigits) v = v * 10 + (*p++ - '0');
  if (p == digits || !ends_value(*p)) return nullptr;
  *out = negative ? -v : v;
  return p;
}

Conv to_double(const char* b, const char* e, double* out, int implied_decimals) {
  return to_real(b, e, out, implied_decimals);
}

Conv to_float(const char* b, const char* e, float* out, int implied_decimals) {
  return to_real(b, e, out, implied_decimals);
}

}  // namespace recio::number
