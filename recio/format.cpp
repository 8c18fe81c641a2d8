// The format module: compiling format texts into edit programs, their printed form, and
// editing single fields.
#include "recio/format.hpp"

#include <charconv>
#include <cmath>
#include <memory>
#include <string>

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

void pad_to(std::string& out, int width, const char* text, int length) {
  if (length > width) {
    out.append(static_cast<std::size_t>(width), '*');
  } else {
    out.append(static_cast<std::size_t>(width - length), ' ');
    out.append(text, static_cast<std::size_t>(length));
  }
}

}  // namespace

bool compile(std::string_view text, Program* out, std::string* error) {
  Program program;
  Compiler compiler(text, &program);
  if (!compiler.run(error)) return false;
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

void edit_int(std::string& out, int w, std::int32_t v) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  pad_to(out, w, buf, static_cast<int>(r.ptr - buf));
}

void edit_fixed(std::string& out, int w, int d, double v) {
  if (std::isnan(v)) return pad_to(out, w, "NaN", 3);
  if (std::isinf(v)) {
    const bool negative = std::signbit(v);
    const int room = w - (negative ? 1 : 0);
    const char* word = room >= 8 ? "-Infinity" : "-Inf";
    const int length = room >= 8 ? 9 : 4;
    return negative ? pad_to(out, w, word, length) : pad_to(out, w, word + 1, length - 1);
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
  pad_to(out, w, text, length);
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

std::string shortest(double v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

}  // namespace recio
