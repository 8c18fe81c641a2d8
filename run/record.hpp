// record: the exact reading of one point record from bytes in memory, private to run/.
//
// A record read is modelled as recio's list-directed read of unit 11 reads it: it starts on a
// new line, passes over blanks, tabs, commas, CRs and line ends, takes five tokens (runs of
// any other bytes) and drops the rest of the line of its fifth.  Each token converts as the
// reference converts it.  The common line, "year x y z value" in plain numbers with perhaps
// a remark behind, is read by a fast path (SSE2, part of every x86-64, and a portable one);
// any other spelling through recio's conversions; a read that cannot be completed with
// certainty from the bytes at hand is reported as such, for the caller to hand to read_list.
// The bytes are read from buffers with kFrontPad bytes before their data and kPad behind.
#ifndef FILE8B_RUN_RECORD_HPP_
#define FILE8B_RUN_RECORD_HPP_

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "recio/number.hpp"

namespace run::chunks {

// Zero bytes behind the data of every buffer: a token never runs into them, and the
// number routines may read eight bytes at a time from any token start.
inline constexpr std::size_t kPad = 64;
// Bytes before the data of every buffer, so that the number routines may read the sixteen
// bytes that end at any token end.
inline constexpr std::size_t kFrontPad = 16;

// A buffer of `size` data bytes with kFrontPad zero bytes before them and kPad behind (the
// data bytes are left as they are: the reads fill them, and touching them all here would
// cost the pages of every slot before the first is used).
struct Buffer {
  explicit Buffer(std::size_t size) : bytes(new char[kFrontPad + size + kPad]) {
    std::memset(bytes.get(), 0, kFrontPad);
    std::memset(bytes.get() + kFrontPad + size, 0, kPad);
  }
  char* data() const { return bytes.get() + kFrontPad; }
  std::unique_ptr<char[]> bytes;
};

// The bytes that end a token: blank, tab, comma, CR and line end.
struct Separators {
  bool table[256] = {};
  constexpr Separators() {
    for (unsigned char c : {' ', '\t', ',', '\r', '\n'}) table[c] = true;
  }
};
inline constexpr Separators kSeparators;
inline bool is_separator(char c) { return kSeparators.table[static_cast<unsigned char>(c)]; }

// A stretch of the file in memory: the bytes at offsets [first, first + size) at `data`,
// with kFrontPad bytes before them and kPad zero bytes behind; `eof` when the file ends
// behind them.
struct Bytes {
  const char* data = nullptr;
  std::uint64_t first = 0;
  std::size_t size = 0;
  bool eof = false;
  const char* end() const { return data + size; }
  bool holds(std::uint64_t offset) const {
    return offset >= first && (offset < first + size || (eof && offset == first + size));
  }
};

// One record as read: its values and the lines (from 1) of its first and fifth value.
struct Fields {
  std::int32_t year = 0;
  double reals[4] = {};  // x, y, z, value
  std::int64_t first_line = 0, last_line = 0;
};

enum class Read {
  kRecord,      // a record, read exactly as the reference reads it
  kEnd,         // the file ends before a whole record: the reference's end branch
  kIncomplete,  // the bytes at hand end before the record does
  kUncertain,   // a token that does not convert, or is one the reference refuses
};

// --- The common line: "year x y z value", plain numbers, and perhaps a remark -------------

inline constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
inline constexpr std::uint64_t kPow10Int[] = {1,      10,      100,      1000,     10000,
                                              100000, 1000000, 10000000, 100000000};
inline constexpr std::uint64_t kMaxExactMantissa = std::uint64_t{1} << 53;

// The decimal digits that start at `p`, at most eight: how many there are and their value.
// Reads eight bytes from `p`.
inline int digits8(const char* p, std::uint64_t* value) {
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

// Separators within a line, and with the line end.
inline bool is_blank(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r'; }

// A plain real at `p`: an optional sign, digits with an optional point, at most 19 digits
// and a mantissa of at most 2^53 with at most 8 decimals.  Its mantissa, decimals and sign
// go to *m, *d, *negative; returns the byte behind it, or nullptr for any other form.
inline const char* plain_real(const char* p, std::uint64_t* m, int* d, bool* negative) {
  *negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int whole = digits8(p, m);
  p += whole;
  if (whole == 8) {
    std::uint64_t more;
    const int n = digits8(p, &more);
    if (n == 8) return nullptr;
    *m = *m * kPow10Int[n] + more;
    p += n;
    whole += n;
  }
  // Without a point the digits read here are none: the byte behind the number is not one.
  p += *p == '.';
  std::uint64_t fraction;
  const int decimals = digits8(p, &fraction);
  if (decimals == 8 && p[8] >= '0' && p[8] <= '9') return nullptr;
  *m = *m * kPow10Int[decimals] + fraction;
  p += decimals;
  if (whole + decimals == 0 || whole + decimals > 19 || *m > kMaxExactMantissa) return nullptr;
  *d = decimals;
  return p;
}

// Reads the line at `p` when it holds a whole record in the common form: blanks, then an
// integer of at most 9 digits and four plain reals separated by blanks, commas, tabs or
// CRs, then a separator and the rest of the line.  Returns the start of the next line, or
// nullptr when the line is any other form or its end is not in [p, end).  Each real is its
// mantissa divided by its power of ten, one correctly rounded operation, so it is the value
// the general conversion gives; the four divisions are left to the end, where they overlap.
inline const char* common_line(const char* p, const char* end, Fields* f) {
  while (*p == ' ') ++p;
  const bool negative_year = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  std::uint64_t year;
  int n = digits8(p, &year);
  if (n == 0) return nullptr;
  p += n;
  if (n == 8 && *p >= '0' && *p <= '9') {
    year = year * 10 + static_cast<std::uint64_t>(*p - '0');
    ++p;
  }
  if (!is_blank(*p)) return nullptr;
  std::uint64_t m[4];
  int d[4];
  bool negative[4];
  for (int i = 0; i < 4; ++i) {
    while (is_blank(*p)) ++p;
    p = plain_real(p, &m[i], &d[i], &negative[i]);
    if (p == nullptr) return nullptr;
    if (i < 3 ? !is_blank(*p) : !(is_blank(*p) || *p == '\n')) return nullptr;
  }
  const char* nl =
      *p == '\n'
          ? p
          : static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
  if (nl == nullptr) return nullptr;
  const std::int32_t y = static_cast<std::int32_t>(year);
  f->year = negative_year ? -y : y;
  for (int i = 0; i < 4; ++i) {
    double v = static_cast<double>(m[i]);
    if (d[i] > 0) v /= kPow10[d[i]];
    f->reals[i] = negative[i] ? -v : v;
  }
  return nl + 1;
}

#ifdef __SSE2__
// The same line read with its token ends found first, sixteen bytes at a time (SSE2 is part
// of every x86-64), so that the five numbers convert independently of one another.  Takes
// lines whose line end is within their first 64 bytes, and numbers of at most 8 digits
// before and 8 after the point; nullptr for any other line, which common_line then reads.
// Reads 64 bytes from `p` (the buffers hold kPad bytes behind their data).
// The first k bytes of sixteen set, the rest clear (k from -16 to 16, none below 0).
alignas(16) inline constexpr unsigned char kFirstBytes[48] = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
inline __m128i first_bytes(std::ptrdiff_t k) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstBytes + 16 - k));
}

// The token [b, e) as a plain real: an optional sign, then at most 15 digits with at most one
// point among them; its mantissa, decimals and sign go to *m, *d, *negative.  Reads the
// sixteen bytes that end at e.  The digits are put together in one register, the point taken
// out by moving the digits before it one byte on, then summed in pairs three times, without
// a branch on the form: the files mix integers and one or two decimals from token to token,
// which no branch predicts.
inline bool short_number(const char* b, const char* e, std::uint64_t* m, int* d, bool* negative) {
  *negative = *b == '-';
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
  const __m128i pairs = _mm_packs_epi32(
      _mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10)),
      _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10)));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
  const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours),
                                        _mm_set_epi16(1, 10000, 1, 10000, 1, 10000, 1, 10000));
  *m = static_cast<std::uint64_t>(_mm_cvtsi128_si32(eights)) * 100000000u +
       static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
  const int point = points != 0;
  *d = static_cast<int>(15 - at) & -point;
  // From 1 to 15 digits (a mantissa below 2^53).
  return all_digits & (static_cast<std::size_t>(length - point - 1) < 15u);
}

inline const char* short_line(const char* p, Fields* f) {
  std::uint64_t separators = 0, line_ends = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i s = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(x, _mm_set1_epi8(','))),
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\t')),
                     _mm_cmpeq_epi8(x, _mm_set1_epi8('\r'))));
    separators |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(s)))
                  << (16 * i);
    line_ends |= static_cast<std::uint64_t>(static_cast<unsigned>(
                     _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')))))
                 << (16 * i);
  }
  if (line_ends == 0) return nullptr;
  const int length = std::countr_zero(line_ends);
  const std::uint64_t token = ~separators & ((std::uint64_t{1} << length) - 1);
  std::uint64_t starts = token & ~(token << 1);
  std::uint64_t ends = token & ~(token >> 1);
  const char* b[5];
  const char* e[5];
  for (int i = 0; i < 5; ++i) {
    if (starts == 0) return nullptr;  // fewer than five tokens on the line
    b[i] = p + std::countr_zero(starts);
    e[i] = p + std::countr_zero(ends) + 1;
    starts &= starts - 1;
    ends &= ends - 1;
  }
  // The year: an optional sign and at most 8 digits.
  const char* y = b[0];
  const bool negative_year = *y == '-';
  y += *y == '-' || *y == '+';
  std::uint64_t year;
  const int n = digits8(y, &year);
  if (n == 0 || y + n != e[0]) return nullptr;
  std::uint64_t m[4];
  int d[4];
  bool negative[4];
  bool ok = true;
  for (int i = 0; i < 4; ++i) ok &= short_number(b[i + 1], e[i + 1], &m[i], &d[i], &negative[i]);
  if (!ok) return nullptr;
  const std::int32_t v = static_cast<std::int32_t>(year);
  f->year = negative_year ? -v : v;
  for (int i = 0; i < 4; ++i) {
    // A division by 1 leaves an integer as it is; the mantissa is below 2^53.  The sign is
    // set without a branch: values of either sign come in no order.
    const double r = static_cast<double>(static_cast<std::int64_t>(m[i])) / kPow10[d[i]];
    f->reals[i] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(r) |
                                        static_cast<std::uint64_t>(negative[i]) << 63);
  }
  return p + length + 1;
}
#endif

// Reads one record from the line start *at, `*line` lines being passed before it.  On a
// record, *at and *line move behind the line of its fifth value.
[[gnu::always_inline]] inline Read read_one(const Bytes& b, const char** at, std::int64_t* line,
                                            Fields* f) {
  const char* p = *at;
  const char* const end = b.end();
  std::int64_t l = *line;
#ifdef __SSE2__
  // The 64 bytes from p are held (the data, then zero bytes), and a line end among them is
  // one of the data.
  const char* next = short_line(p, f);
  if (next == nullptr) next = common_line(p, end, f);
#else
  const char* next = common_line(p, end, f);
#endif
  if (next != nullptr) {
    f->first_line = f->last_line = l + 1;
    *at = next;
    *line = l + 1;
    return Read::kRecord;
  }
  for (int item = 0; item < 5; ++item) {
    for (;;) {
      if (p == end) return b.eof ? Read::kEnd : Read::kIncomplete;
      const char c = *p;
      if (c == '\n') {
        ++l;
      } else if (!is_separator(c)) {
        break;
      }
      ++p;
    }
    if (item == 0) f->first_line = l + 1;
    const char* t = item == 0 ? recio::detail::plain_int32(p, &f->year)
                              : recio::detail::plain_double(p, &f->reals[item - 1]);
    if (t != nullptr) {
      p = t;
      continue;
    }
    // Any other spelling: the whole token through the general conversion.
    const char* const begin = p;
    while (p < end && !is_separator(*p)) ++p;
    if (p == end && !b.eof) return Read::kIncomplete;
    const recio::detail::Conv conv = item == 0
                                         ? recio::detail::to_int32(begin, p, &f->year)
                                         : recio::detail::to_double(begin, p, &f->reals[item - 1]);
    if (conv != recio::detail::Conv::kOk) return Read::kUncertain;
  }
  f->last_line = l + 1;
  const char* nl =
      static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
  if (nl != nullptr) {
    *at = nl + 1;
  } else if (b.eof) {
    *at = end;  // a last line without a line end is still a line
  } else {
    return Read::kIncomplete;
  }
  *line = l + 1;
  return Read::kRecord;
}

// Moves *at behind the first line, from *at on, that holds five tokens or more (after such
// a line a record starts for certain, whatever came before), counting lines in *line.
// False when the bytes end first.
inline bool skip_to_certain_start(const Bytes& b, const char** at, std::int64_t* line) {
  const char* p = *at;
  const char* const end = b.end();
  std::int64_t l = *line;
  int tokens = 0;
  bool in_token = false;
  for (; p < end; ++p) {
    const char c = *p;
    if (c == '\n') {
      ++l;
      if (tokens >= 5) {
        *at = p + 1;
        *line = l;
        return true;
      }
      tokens = 0;
      in_token = false;
    } else if (is_separator(c)) {
      in_token = false;
    } else if (!in_token) {
      in_token = true;
      ++tokens;
    }
  }
  return false;
}

}  // namespace run::chunks

#endif  // FILE8B_RUN_RECORD_HPP_
