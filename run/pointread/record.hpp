// record: the exact reading of one point record from bytes in memory, private to the point
// reader.
//
// A record read is modelled as recio's list-directed read of unit 11 reads it: it starts on a
// new line, passes over blanks, tabs, commas, CRs and line ends, takes five tokens (runs of
// any other bytes) and drops the rest of the line of its fifth.  Each token is cut and
// converted by recio's own rules (recio/number.hpp).  The common line, "year x y z value" in
// plain numbers with perhaps a remark behind, is read by a fast path (SSE2, part of every
// x86-64); any other spelling through recio's conversions; a read that cannot be completed
// with certainty from the bytes at hand is reported as such, for the caller to hand to
// read_list.  The bytes are read from buffers with kFrontPad bytes before their data and kPad
// behind.
#ifndef FILE8B_RUN_POINTREAD_RECORD_HPP_
#define FILE8B_RUN_POINTREAD_RECORD_HPP_

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "recio/number.hpp"
#include "run/run.hpp"

namespace run::pointread {

// Zero bytes behind the data of every buffer: a token never runs into them, and the number
// routines may read sixty-four bytes from any line start.
inline constexpr std::size_t kPad = 64;
// Bytes before the data of every buffer, so that the number routines may read the sixteen
// bytes that end at any token end.
inline constexpr std::size_t kFrontPad = 16;

// A buffer of `size` data bytes with kFrontPad zero bytes before them and kPad behind (the
// data bytes are left as they are: the reads fill them, and touching them all here would
// cost the pages of every buffer before it is used).
struct Buffer {
  explicit Buffer(std::size_t size) : bytes(new char[kFrontPad + size + kPad]), size(size) {
    std::memset(bytes.get(), 0, kFrontPad);
    std::memset(bytes.get() + kFrontPad + size, 0, kPad);
  }
  char* data() const { return bytes.get() + kFrontPad; }
  std::unique_ptr<char[]> bytes;
  std::size_t size;
};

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
    return data != nullptr && offset >= first &&
           (offset < first + size || (eof && offset == first + size));
  }
  std::uint64_t offset_of(const char* p) const {
    return first + static_cast<std::uint64_t>(p - data);
  }
};

// One record as read: its values, and the lines (from 1) of its first and fifth value.
struct Fields {
  Point point;
  std::int64_t first_line = 0, last_line = 0;
};

enum class Read {
  kRecord,      // a record, read exactly as the reference reads it
  kEnd,         // the file ends before a whole record: the reference's end branch
  kIncomplete,  // the bytes at hand end before the record does
  kUncertain,   // a token that does not convert, or is one the reference refuses
};

#ifdef __SSE2__
// Reads the line at `p` when it is a whole record in the common form, with its token ends
// found sixteen bytes at a time so that the five numbers convert independently of one
// another: blanks, then an integer of at most 8 digits and four plain reals of at most 15
// digits (recio::number::plain_mantissa), separated by blanks, commas, tabs or CRs, then
// the rest of the line, whose line end is within its first 64 bytes.  Returns the start of
// the next line, or nullptr for any other line.  Reads 64 bytes from `p` (the buffers hold
// kPad bytes behind their data, so a line end among them is one of the data).
inline const char* common_line(const char* p, Point* point) {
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
  const int n = recio::number::eight_digits(y, &year);
  if (n == 0 || y + n != e[0]) return nullptr;
  recio::number::Mantissa m[4];
  bool ok = true;
  for (int i = 0; i < 4; ++i) ok &= recio::number::plain_mantissa(b[i + 1], e[i + 1], &m[i]);
  if (!ok) return nullptr;
  const std::int32_t v = static_cast<std::int32_t>(year);
  point->year = negative_year ? -v : v;
  // The four divisions left to the end, where they overlap.
  point->x = recio::number::value_of(m[0]);
  point->y = recio::number::value_of(m[1]);
  point->z = recio::number::value_of(m[2]);
  point->value = recio::number::value_of(m[3]);
  return p + length + 1;
}
#endif

// The token at `p` as value `item` of a record (0: the year, 1 to 4: x, y, z, value), by
// recio's plain conversion or, for any other spelling, its general one.  Returns the byte
// behind the token and sets *r to kRecord; or kIncomplete when the bytes at hand end inside
// the token, kUncertain when it does not convert or is longer than a read takes.
inline const char* read_value(const Bytes& b, const char* p, int item, Point* point, Read* r) {
  double* const reals[4] = {&point->x, &point->y, &point->z, &point->value};
  const char* t = item == 0 ? recio::number::plain_int32(p, &point->year)
                            : recio::number::plain_double(p, reals[item - 1]);
  *r = Read::kRecord;
  if (t != nullptr) return t;
  const char* const begin = p;
  const char* const end = b.end();
  while (p < end && !recio::number::ends_value(*p)) ++p;
  if (p == end && !b.eof) {
    *r = Read::kIncomplete;
    return p;
  }
  const recio::number::Conv conv =
      static_cast<std::size_t>(p - begin) > recio::number::kMaxValueLength
          ? recio::number::Conv::kBad
      : item == 0 ? recio::number::to_int32(begin, p, &point->year)
                  : recio::number::to_double(begin, p, reals[item - 1]);
  if (conv != recio::number::Conv::kOk) *r = Read::kUncertain;
  return p;
}

// Reads one record from the line start *at, `*line` lines being passed before it.  On a
// record, *at and *line move behind the line of its fifth value.
[[gnu::always_inline]] inline Read read_one(const Bytes& b, const char** at, std::int64_t* line,
                                            Fields* f) {
  const char* p = *at;
  const char* const end = b.end();
  std::int64_t l = *line;
#ifdef __SSE2__
  if (const char* next = common_line(p, &f->point); next != nullptr) {
    f->first_line = f->last_line = l + 1;
    *at = next;
    *line = l + 1;
    return Read::kRecord;
  }
#endif
  for (int item = 0; item < 5; ++item) {
    for (;;) {
      if (p == end) return b.eof ? Read::kEnd : Read::kIncomplete;
      const char c = *p;
      if (c == '\n') {
        ++l;
      } else if (!recio::number::ends_value(c)) {
        break;
      }
      ++p;
    }
    if (item == 0) f->first_line = l + 1;
    Read r;
    p = read_value(b, p, item, &f->point, &r);
    if (r != Read::kRecord) return r;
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
    } else if (recio::number::ends_value(c)) {
      in_token = false;
    } else if (!in_token) {
      in_token = true;
      ++tokens;
    }
  }
  return false;
}

}  // namespace run::pointread

#endif  // FILE8B_RUN_POINTREAD_RECORD_HPP_
