// The format module: compiling format texts into edit programs, their printed form, and
// editing single fields.
#include "recio/format.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "recio/number.hpp"
#include "recio/recio.hpp"
#include "recio/unit.hpp"

namespace recio::detail {
namespace {

// Recursive-descent compiler over the format text; positions in messages count from 1.
class Compiler {
 public:
  Compiler(std::string_view text, Program* program)
      : text_(text), ops_(&program->ops), resume_(&program->resume) {}

  bool run(std::string* error) {
    skip_blanks();
    if (!eat('(')) return fail("expected '('", error);
    if (!list(1, error)) return false;
    skip_blanks();
    if (pos_ != text_.size()) return fail("unexpected text after the closing ')'", error);
    return true;
  }

 private:
  // Items up to and including the ')' that closes the list at `depth`.
  bool list(int depth, std::string* error) {
    skip_blanks();
    if (eat(')')) return true;
    for (;;) {
      if (!item(depth, error)) return false;
      skip_blanks();
      if (eat(')')) return true;
      if (!eat(',')) {
        return fail(pos_ == text_.size() ? "missing ')'" : "expected ',' or ')'", error);
      }
    }
  }

  bool item(int depth, std::string* error) {
    skip_blanks();
    const std::size_t start = pos_;
    int count = 0;
    const bool has_count = number(&count);
    if (has_count && count == 0) return fail_at(start, "a repeat count must be positive", error);
    if (!has_count) count = 1;
    skip_blanks();
    if (pos_ == text_.size()) return fail("missing ')'", error);
    const char c = static_cast<char>(text_[pos_] | 0x20);
    if (text_[pos_] == '(') {
      if (depth >= kMaxNesting) return fail("groups nested too deeply", error);
      ++pos_;
      if (depth == 1) *resume_ = static_cast<int>(ops_->size());
      const std::size_t open = ops_->size();
      ops_->push_back({Op::Kind::kOpen, 0, 0, count, 0});
      if (!list(depth + 1, error)) return false;
      // A group without an I or F edit item only moves the column: it becomes one nX, so
      // that no repeat count can make the interpreter loop over it.
      long skipped = 0;
      bool edits = false;
      for (std::size_t i = open + 1; i < ops_->size(); ++i) {
        const Op& inner = (*ops_)[i];
        if (inner.kind == Op::Kind::kSkip) {
          skipped += inner.width;
        } else if (inner.kind != Op::Kind::kOpen && inner.kind != Op::Kind::kClose) {
          edits = true;
        }
      }
      if (!edits) {
        ops_->resize(open);
        const long width = std::min<long>(skipped * count, kMaxSkip);
        if (width > 0) ops_->push_back({Op::Kind::kSkip, static_cast<int>(width), 0, 1, 0});
        return true;
      }
      (*ops_)[open].match = static_cast<int>(ops_->size());
      ops_->push_back({Op::Kind::kClose, 0, 0, 1, static_cast<int>(open)});
      return true;
    }
    ++pos_;
    if (c == 'x') return push({Op::Kind::kSkip, count, 0, 1, 0}, 1, error);
    if (c != 'i' && c != 'f') return fail_at(pos_ - 1, "unknown edit descriptor", error);
    // A bad width or number of decimals is reported where it starts.
    skip_blanks();
    const std::size_t width_at = pos_;
    int width = 0;
    if (!number(&width) || width == 0 || width > kMaxFieldWidth) {
      return fail_at(width_at, "expected a field width from 1 to 255", error);
    }
    int decimals = 0;
    if (c == 'f') {
      skip_blanks();
      if (!eat('.')) return fail("expected '.' and the number of decimals", error);
      skip_blanks();
      const std::size_t decimals_at = pos_;
      if (!number(&decimals) || decimals > kMaxDecimals || decimals >= width) {
        return fail_at(decimals_at, "expected a number of decimals below the field width", error);
      }
    }
    const auto kind = c == 'i' ? Op::Kind::kInt : Op::Kind::kReal;
    return push({kind, width, decimals, 1, 0}, count, error);
  }

  bool push(const Op& op, int copies, std::string* error) {
    if (static_cast<int>(ops_->size()) + copies > kMaxOps) return fail("format too long", error);
    ops_->insert(ops_->end(), static_cast<std::size_t>(copies), op);
    return true;
  }

  bool number(int* out) {
    std::size_t p = pos_;
    long v = 0;
    while (p < text_.size() && text_[p] >= '0' && text_[p] <= '9') {
      if (v < kMaxCount) v = v * 10 + (text_[p] - '0');
      ++p;
    }
    if (p == pos_) return false;
    pos_ = p;
    *out = static_cast<int>(std::min<long>(v, kMaxCount));
    return true;
  }

  bool eat(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void skip_blanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  bool fail(const char* why, std::string* error) { return fail_at(pos_, why, error); }
  bool fail_at(std::size_t at, const char* why, std::string* error) {
    *error =
        "malformed format " + quote(text_) + " at position " + std::to_string(at + 1) + ": " + why;
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<Op>* ops_;
  int* resume_;
};

// The texts of an Fw.d field that holds no number in fixed point: asterisks over the whole
// field for a value too wide for it, a word for NaN and for an infinity ("Inf", or where the
// field has room "Infinity", after a minus sign when negative).  The writer and the reader of
// printed fields take them from here.
constexpr char kTooWide = '*';
constexpr std::string_view kNaNWord = "NaN";
constexpr std::string_view kInfWord = "Inf";
constexpr std::string_view kInfinityWord = "Infinity";

// The field's w characters: a text of `length` characters right-justified in blanks, or
// asterisks over the whole field when it is longer.  `body(end)` writes the text so that it
// ends just before `end`, the end of the field.  Every edit pads its field here and passes
// its text in.
template <typename Body>
inline void pad_to(char* field, int width, int length, Body&& body) {
  if (length > width) {
    std::memset(field, kTooWide, static_cast<std::size_t>(width));
    return;
  }
  std::memset(field, ' ', static_cast<std::size_t>(width - length));
  body(field + width);
}

// The same for a text held in `text`.
void pad_to(char* field, int width, const char* text, int length) {
  pad_to(field, width, length,
         [&](char* end) { std::memcpy(end - length, text, static_cast<std::size_t>(length)); });
}

// Two decimal digits for each number below 100.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of x ending just before `end`; returns where they start.
char* put_decimal(char* end, std::uint64_t x) {
  while (x >= 100) {
    const std::size_t pair = static_cast<std::size_t>(x % 100) * 2;
    x /= 100;
    end -= 2;
    end[0] = kDigitPairs[pair];
    end[1] = kDigitPairs[pair + 1];
  }
  if (x >= 10) {
    end -= 2;
    end[0] = kDigitPairs[x * 2];
    end[1] = kDigitPairs[x * 2 + 1];
  } else {
    *--end = static_cast<char>('0' + x);
  }
  return end;
}

// Decimal digits of x, 1 for 0.
int digit_count(std::uint64_t x) {
  int n = 1;
  for (std::uint64_t p = 10; x >= p; p *= 10) {
    if (++n == 20) break;
  }
  return n;
}

// Writes the `digits` lowest decimal digits of x ending just before `end`, zeros in front;
// returns where they start.
char* put_digits(char* end, int digits, std::uint64_t x) {
  for (; digits >= 2; digits -= 2) {
    const std::size_t pair = static_cast<std::size_t>(x % 100) * 2;
    x /= 100;
    end -= 2;
    end[0] = kDigitPairs[pair];
    end[1] = kDigitPairs[pair + 1];
  }
  if (digits == 1) *--end = static_cast<char>('0' + x % 10);
  return end;
}

// Decimals that the integer arithmetic of put_fixed takes: ten to their power times the
// fraction bits of a double stays below 2^128.
constexpr int kExactDecimals = 19;
constexpr std::uint64_t kPowersOfTen[kExactDecimals + 1] = {1,
                                                            10,
                                                            100,
                                                            1000,
                                                            10000,
                                                            100000,
                                                            1000000,
                                                            10000000,
                                                            100000000,
                                                            1000000000,
                                                            10000000000,
                                                            100000000000,
                                                            1000000000000,
                                                            10000000000000,
                                                            100000000000000,
                                                            1000000000000000,
                                                            10000000000000000,
                                                            100000000000000000,
                                                            1000000000000000000,
                                                            10000000000000000000u};

__extension__ typedef unsigned __int128 Wide;

// A finite double under Fw.d as integers: its integer part and its d decimals.
struct Fixed {
  std::uint64_t whole = 0;
  std::uint64_t decimals = 0;
};

// Finite `v` (its bits) under Fw.d from its exact binary value m * 2^e, in integers: the
// decimals of the fraction rounded to nearest, ties to an even last digit, as the standard
// conversion rounds.  False when |v| reaches 2^64 or d is beyond kExactDecimals.
bool exact_fixed(std::uint64_t bits, int d, Fixed* out) {
  if (d > kExactDecimals) return false;
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int e = (biased == 0 ? 1 : biased) - 1075;
  if (e >= 0) {
    if (e > 11) return false;  // 2^64 or more
    *out = {m << e, 0};
    return true;
  }
  // v = whole + part / 2^k with part below 2^k.
  const int k = -e;
  const std::uint64_t part = k >= 64 ? m : m & ((std::uint64_t{1} << k) - 1);
  std::uint64_t whole = k >= 64 ? 0 : m >> k;
  std::uint64_t decimals = 0;
  // part * 10^d is below 2^53 * 2^64; beyond k = 118 it is below half of 2^k and the
  // decimals round to zero.
  if (k <= 118) {
    const std::uint64_t scale = kPowersOfTen[d];
    const Wide scaled = static_cast<Wide>(part) * scale;
    decimals = static_cast<std::uint64_t>(scaled >> k);
    const Wide rest = scaled - (static_cast<Wide>(decimals) << k);
    const Wide half = static_cast<Wide>(1) << (k - 1);
    // The last digit printed: of the decimals, or of the integer part without any.
    const bool odd = ((d == 0 ? whole : decimals) & 1) != 0;
    if (rest > half || (rest == half && odd)) {
      if (d == 0) {
        ++whole;
      } else if (++decimals == scale) {
        decimals = 0;
        ++whole;
      }
    }
  }
  *out = {whole, decimals};
  return true;
}

// Lays out the fields of the first record and of a resumed one by walking the program: the
// walk that the transfers would take, recorded once.
void lay_out(Program& program) {
  Layout& layout = program.layout;
  FormatWalk walk(program);
  std::vector<PlacedField>* record = &layout.first;
  for (;;) {
    switch (walk.next()) {
      case FormatWalk::Event::kField: {
        const Op& op = walk.field();
        if (record->size() == Layout::kMaxFields ||
            static_cast<std::size_t>(walk.column()) + static_cast<std::size_t>(op.width) >
                kMaxRecord) {
          layout = Layout{};  // left to the walk
          return;
        }
        record->push_back({op.kind, op.width, op.decimals, walk.column()});
        continue;
      }
      case FormatWalk::Event::kRecordEnd:
        if (record == &layout.again) break;
        record = &layout.again;
        continue;
      case FormatWalk::Event::kNoDescriptor:
        break;
    }
    layout.ready = true;
    return;
  }
}

}  // namespace

bool compile(std::string_view text, Program* out, std::string* error) {
  Program program;
  Compiler compiler(text, &program);
  if (!compiler.run(error)) return false;
  lay_out(program);
  *out = std::move(program);
  return true;
}

std::string describe(const Program& program) {
  const std::vector<Op>& ops = program.ops;
  std::string s;
  bool separate = false;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    if (op.kind == Op::Kind::kClose) {
      s += ')';
      separate = true;
      continue;
    }
    if (separate) s += ' ';
    // The caret marks where the format resumes: a group, or a skip that a group became.
    if (static_cast<int>(i) == program.resume) s += '^';
    switch (op.kind) {
      // Appended piece by piece: "I" + std::to_string(...) draws a false -Wrestrict from
      // g++ 12 at -O3.
      case Op::Kind::kInt:
        s += 'I';
        s += std::to_string(op.width);
        break;
      case Op::Kind::kReal:
        s += 'F';
        s += std::to_string(op.width);
        s += '.';
        s += std::to_string(op.decimals);
        break;
      case Op::Kind::kSkip:
        s += std::to_string(op.width) + "X";
        break;
      case Op::Kind::kOpen:
        if (op.repeat != 1) s += std::to_string(op.repeat);
        s += '(';
        separate = false;
        continue;
      case Op::Kind::kClose:
        break;
    }
    separate = true;
  }
  // A last group that became nothing: the format resumes at its end.
  if (program.resume == static_cast<int>(ops.size())) s += separate ? " ^" : "^";
  return s;
}

void put_int(char* field, int w, std::int32_t v) {
  const bool negative = v < 0;
  // The magnitude in unsigned arithmetic, the most negative value included.
  const std::uint32_t magnitude =
      negative ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  pad_to(field, w, digit_count(magnitude) + (negative ? 1 : 0), [&](char* end) {
    char* p = put_decimal(end, magnitude);
    if (negative) *--p = '-';
  });
}

void put_fixed(char* field, int w, int d, double v) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  const std::uint64_t biased = (bits >> 52) & 0x7ff;
  // Zeros and normal doubles go in integers.  Below the smallest normal double, infinities and
  // NaN go through the conversion, whose tests and conversion raise the floating-point flags
  // that the run's closing note names ("denormal" for a value below the normal range).
  Fixed f;
  if ((biased == 0 && (bits << 1) != 0) || biased == 0x7ff || !exact_fixed(bits, d, &f)) {
    return put_fixed_converted(field, w, d, v);
  }
  const bool negative = (bits >> 63) != 0;
  int length = (negative ? 1 : 0) + digit_count(f.whole) + 1 + d;
  // The zero before the point is optional: it goes when the field has no room for it,
  // "0.50" becoming ".50" and "-0.50" "-.50".
  const bool zero_dropped = length > w && f.whole == 0;
  if (zero_dropped) --length;
  pad_to(field, w, length, [&](char* end) {
    char* p = put_digits(end, d, f.decimals);
    *--p = '.';
    if (!zero_dropped) p = put_decimal(p, f.whole);
    if (negative) *--p = '-';
  });
}

void put_fixed_converted(char* field, int w, int d, double v) {
  if (std::isnan(v)) {
    return pad_to(field, w, kNaNWord.data(), static_cast<int>(kNaNWord.size()));
  }
  if (std::isinf(v)) {
    const int sign = std::signbit(v) ? 1 : 0;
    const std::string_view word =
        w - sign >= static_cast<int>(kInfinityWord.size()) ? kInfinityWord : kInfWord;
    const int length = sign + static_cast<int>(word.size());
    return pad_to(field, w, length, [&](char* end) {
      std::memcpy(end - word.size(), word.data(), word.size());
      if (sign != 0) end[-length] = '-';
    });
  }
  // 309 integer digits at most, a sign, a point and the decimals.
  char buf[320 + kMaxDecimals];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, d);
  if (d == 0) *r.ptr++ = '.';
  char* text = buf;
  int length = static_cast<int>(r.ptr - buf);
  // The zero before the point is optional: drop it when the field has no room for it.
  if (length > w) {
    const int lead = buf[0] == '-' ? 1 : 0;
    if (buf[lead] == '0' && buf[lead + 1] == '.') {
      text = buf + 1;  // "0.50" becomes ".50", "-0.50" becomes "-.50"
      if (lead) text[0] = '-';
      --length;
    }
  }
  pad_to(field, w, text, length);
}

}  // namespace recio::detail

namespace recio {

Format::Format(std::string_view text) {
  std::string error;
  if (!parse(text, this, &error)) detail::fatal(error);
}

bool Format::parse(std::string_view text, Format* out, std::string* error) {
  auto program = std::make_shared<detail::Program>();
  if (!detail::compile(text, program.get(), error)) return false;
  out->text_ = std::string(text);
  out->program_ = std::move(program);
  return true;
}

std::string Format::describe() const { return detail::describe(*program_); }

std::vector<Format::Field> Format::fields(bool resumed) const {
  const detail::Layout& layout = program_->layout;
  std::vector<Field> fields;
  for (const detail::PlacedField& f : resumed ? layout.again : layout.first) {
    fields.push_back({f.kind == detail::Op::Kind::kReal, f.column, f.width, f.decimals});
  }
  return fields;
}

Printed read_printed(std::string_view field, double* value) {
  *value = std::numeric_limits<double>::quiet_NaN();
  if (!field.empty() && field.find_first_not_of(detail::kTooWide) == std::string_view::npos) {
    return Printed::kNotNumber;
  }
  std::string_view t = field;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (t.empty()) return Printed::kNotPrinted;
  const std::string_view word = t.front() == '-' ? t.substr(1) : t;
  if (t == detail::kNaNWord || word == detail::kInfWord || word == detail::kInfinityWord) {
    return Printed::kNotNumber;
  }
  // Digits with one point, as put_fixed writes them (from_chars alone would take "nan" too).
  if (word.find_first_not_of("0123456789.") != std::string_view::npos) return Printed::kNotPrinted;
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return Printed::kNotPrinted;
  *value = v;
  return Printed::kNumber;
}

bool to_integer(std::string_view token, std::int32_t* value) {
  return number::to_int32(token.data(), token.data() + token.size(), value) == number::Conv::kOk;
}

bool to_real(std::string_view token, double* value) {
  return number::to_double(token.data(), token.data() + token.size(), value) == number::Conv::kOk;
}

std::string shortest(double v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string plain(double v) {
  if (!std::isfinite(v)) return shortest(v);
  // The largest finite double has 309 digits before the point; the smallest subnormal has
  // 1074 after it.
  char buf[1100];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr);
}

}  // namespace recio
