/*
 * Predicts what the record layer does, by independent and deliberately plain means, so that a
 * transfer can be compared with its prediction. Tokens and fields go through ref_int and ref_real;
 * ListModel walks a whole file with a single position shared by list reads and line reads. A
 * format becomes a Program, either from its printed form or from its source text, and walk()
 * unrolls that Program over a number of items into Events holding records, columns and items.
 * expect_records turns the events into the text of a write, while predict_read in the header uses
 * the same events, with field_of and ref_field, for a read. check_read then compares code, exit
 * status and every slot. The events point into the Program's steps, so the Program must outlive
 * them unchanged.
 */
#include "fuzz/models.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace fuzzing {

// --- Conversions ---------------------------------------------------------------------------

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds ASCII letters only, so the result does not depend on the C locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only s is folded, so word must be given in lower case.
bool is_word(std::string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (lower(s[i]) != word[i]) return false;
  }
  return true;
}

}  // namespace

// Writes *out only on kOk, so a caller's variable keeps its old value after a failure. For example
// 2147483648 is kRange, while -2147483648 still fits because the sign is applied before the range
// test.
Conv ref_int(std::string_view t, std::int32_t* out) {
  std::size_t p = 0;
  bool negative = false;
  if (p < t.size() && (t[p] == '+' || t[p] == '-')) negative = t[p++] == '-';
  if (p == t.size()) return Conv::kBad;
  std::int64_t v = 0;
  for (std::size_t q = p; q < t.size(); ++q) {
    if (!is_digit(t[q])) return Conv::kBad;
    // Growth stops once v reaches 2^40, which is already out of range, so a long run of digits
    // cannot overflow 64 bits. The loop still goes on to the end, since a later non-digit must
    // make the token kBad rather than kRange.
    if (v < (std::int64_t{1} << 40)) v = v * 10 + (t[q] - '0');
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max()) {
    return Conv::kRange;
  }
  *out = static_cast<std::int32_t>(v);
  return Conv::kOk;
}

// Checks the grammar by hand, rebuilds the number as plain text with an explicit exponent, and
// leaves the rounding to the C library. *out is written only on kOk.
Conv ref_real(std::string_view t, int implied_decimals, bool single, double* out) {
  std::size_t p = 0;
  bool negative = false;
  if (p < t.size() && (t[p] == '+' || t[p] == '-')) negative = t[p++] == '-';
  if (p == t.size()) return Conv::kBad;
  // The words are matched here and not left to strtod, which would also take forms such as
  // nan(...) or hexadecimal. A spelled-out infinity returns kOk at once and so does not meet the
  // overflow test at the end.
  if (!is_digit(t[p]) && t[p] != '.') {
    const std::string_view word = t.substr(p);
    double v;
    if (is_word(word, "nan")) {
      v = std::numeric_limits<double>::quiet_NaN();
    } else if (is_word(word, "inf") || is_word(word, "infinity")) {
      v = std::numeric_limits<double>::infinity();
    } else {
      return Conv::kBad;
    }
    *out = negative ? -v : v;
    return Conv::kOk;
  }
  std::string text = negative ? "-" : "";
  bool point = false;
  int digits = 0;
  for (; p < t.size(); ++p) {
    if (is_digit(t[p])) {
      ++digits;
    } else if (t[p] == '.' && !point) {
      point = true;
    } else {
      // A second point also stops the scan. It then fails the exponent letter test below, so 1.2.3
      // is kBad.
      break;
    }
    text += t[p];
  }
  // A lone point, or a point followed directly by an exponent, has no digits and is refused.
  if (digits == 0) return Conv::kBad;
  std::int64_t exponent = 0;
  if (p < t.size()) {
    const char c = lower(t[p]);
    // A letter is required, so a bare signed exponent such as 1+5 is kBad.
    if (c != 'e' && c != 'd') return Conv::kBad;
    ++p;
    bool exponent_negative = false;
    if (p < t.size() && (t[p] == '+' || t[p] == '-')) exponent_negative = t[p++] == '-';
    if (p == t.size()) return Conv::kBad;
    for (; p < t.size(); ++p) {
      if (!is_digit(t[p])) return Conv::kBad;
      // Far beyond any range either way, whatever the number of digits.
      if (exponent < 1000000000) exponent = exponent * 10 + (t[p] - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }
  // Implied decimals are applied through the exponent, which keeps the digits exact: 1234 with two
  // implied decimals becomes 1234e-2, or 12.34, and 12e3 becomes 12e1. A written point cancels
  // them.
  if (!point) exponent -= implied_decimals;
  text += 'e';
  text += std::to_string(exponent);
  char* end = nullptr;
  double v;
  // A float is converted directly with strtof. Going through strtod and narrowing would round
  // twice and could differ in the last bit.
  if (single) {
    v = static_cast<double>(std::strtof(text.c_str(), &end));
  } else {
    v = std::strtod(text.c_str(), &end);
  }
  // The rebuilt text must be consumed to its end. Stopping early, as strtod can at the point under
  // a locale with another decimal sign, would otherwise pass for a valid shorter number.
  if (end != text.c_str() + text.size()) finding("the reference cannot convert " + text);
  // Only overflow gives infinity here. Underflow is no error: the denormal or zero from the
  // library is kept.
  if (std::isinf(v)) return Conv::kRange;
  *out = v;
  return Conv::kOk;
}

// Removes blanks wherever they stand, so "1 2" reads as 12, and takes the kind from kind_of. On
// failure the value members of *out are left as they were, though its kind has been set.
Conv ref_field(std::string_view field, const Slot& kind_of, int decimals, Slot* out) {
  std::string packed;
  for (char c : field) {
    if (c != ' ') packed += c;
  }
  out->kind = kind_of.kind;
  switch (kind_of.kind) {
    case recio::Item::Kind::kInt:
      // ref_int refuses an empty token, so the all-blank field has to be handled before the call.
      if (packed.empty()) {
        out->i = 0;
        return Conv::kOk;
      }
      return ref_int(packed, &out->i);
    case recio::Item::Kind::kReal8:
    case recio::Item::Kind::kReal4: {
      const bool single = kind_of.kind == recio::Item::Kind::kReal4;
      double v = 0;
      if (!packed.empty()) {
        const Conv c = ref_real(packed, decimals, single, &v);
        if (c != Conv::kOk) return c;
      }
      if (single) {
        out->f = static_cast<float>(v);
      } else {
        out->d = v;
      }
      return Conv::kOk;
    }
    case recio::Item::Kind::kText:
      break;
  }
  return Conv::kBad;
}

namespace {

// Returns exactly width characters in either case; expect_records relies on this to keep its
// columns in step.
std::string justified(int width, std::string_view text) {
  if (static_cast<int>(text.size()) > width)
    return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + std::string(text);
}

}  // namespace

std::string expect_int_field(int width, std::int32_t v) {
  return justified(width, std::to_string(v));
}

std::string expect_fixed_field(int width, int decimals, double v) {
  if (std::isnan(v)) return justified(width, "NaN");
  if (std::isinf(v)) {
    // The long form needs 9 columns with its sign and 8 without. Below that the short form is
    // used, and justified() turns even that into asterisks when it does not fit.
    if (std::signbit(v)) return justified(width, width >= 9 ? "-Infinity" : "-Inf");
    return justified(width, width >= 8 ? "Infinity" : "Inf");
  }
  // The largest double prints 309 digits before the point. With sign, point and terminator the
  // buffer has room for 200 decimals, and n is a valid length only while the text fits.
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string text(buf, static_cast<std::size_t>(n));
  // printf leaves out the point when there are no decimals, but the expected field has one: 3
  // becomes "3.".
  if (decimals == 0) text += '.';
  // The leading zero goes only when the text is too wide: 0.25 with two decimals is "0.25" in
  // width 4 but ".25" in width 3, and -0.25 in width 4 is "-.25".
  if (static_cast<int>(text.size()) > width) {
    if (text.rfind("0.", 0) == 0) {
      text.erase(0, 1);
    } else if (text.rfind("-0.", 0) == 0) {
      text.erase(1, 1);
    }
  }
  return justified(width, text);
}

// --- The list-directed reader --------------------------------------------------------------

namespace {

// Line ends are separators too, so one list read can take its items from several lines.
bool separates(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n'; }
// Only an unquoted text stops at a slash; in a number the slash stays in the token and makes it
// kBad.
bool ends_text(char c) { return separates(c) || c == '/'; }

}  // namespace

// Moves past the next line feed, or to the end of the data when there is none.
void ListModel::skip_line() {
  const std::size_t nl = data_.find('\n', pos_);
  pos_ = nl == std::string_view::npos ? data_.size() : nl + 1;
}

// Fills the slots in order and stops at the first item that fails, leaving it and the later ones
// as they were. Runs of separators are skipped as one, so two commas in a row do not stand for an
// empty item.
int ListModel::read(Slot* slots, int count) {
  const std::size_t n = data_.size();
  for (int k = 0; k < count; ++k) {
    Slot& slot = slots[k];
    while (pos_ < n && separates(data_[pos_])) ++pos_;
    // Items stored before the data ran out keep their new values even though the call reports the
    // end.
    if (pos_ == n) return recio::kEnd;
    const bool text = slot.kind == recio::Item::Kind::kText;
    if (text && (data_[pos_] == '\'' || data_[pos_] == '"')) {
      // A quoted text runs to its closing quote or to the end of the line.
      const char quote = data_[pos_++];
      std::string value;
      while (pos_ < n) {
        const char c = data_[pos_];
        // A carriage return ends the line only before a line feed or at the end of the data;
        // elsewhere it is part of the text.
        if (c == '\n' || (c == '\r' && (pos_ + 1 == n || data_[pos_ + 1] == '\n'))) break;
        ++pos_;
        if (c == quote) {
          // A doubled quote stands for one quote character, so 'it''s' gives it's. A single one
          // closes the text.
          if (pos_ < n && data_[pos_] == quote) {
            ++pos_;
          } else {
            break;
          }
        }
        // Characters beyond the text width are consumed but dropped, so the position still reaches
        // the closing quote.
        if (value.size() < static_cast<std::size_t>(recio::kTextWidth)) value += c;
      }
      value.resize(recio::kTextWidth, ' ');
      slot.s = value;
      continue;
    }
    // A text item that meets a slash straight away gets an empty token and becomes all blanks. The
    // position stays on the slash, since separates() does not skip it, and the next item starts
    // there again.
    const std::size_t begin = pos_;
    while (pos_ < n && !(text ? ends_text(data_[pos_]) : separates(data_[pos_]))) ++pos_;
    const std::string_view token = data_.substr(begin, pos_ - begin);
    Conv conv = Conv::kOk;
    switch (slot.kind) {
      case recio::Item::Kind::kInt:
        conv = ref_int(token, &slot.i);
        break;
      case recio::Item::Kind::kReal8:
        conv = ref_real(token, 0, false, &slot.d);
        break;
      case recio::Item::Kind::kReal4: {
        double v = 0;
        // Converted through a local double because ref_real writes a double whichever precision is
        // asked for. The narrowing is exact, as the value came from strtof.
        conv = ref_real(token, 0, true, &v);
        if (conv == Conv::kOk) slot.f = static_cast<float>(v);
        break;
      }
      case recio::Item::Kind::kText:
        slot.s = std::string(token.substr(0, recio::kTextWidth));
        slot.s.resize(recio::kTextWidth, ' ');
        break;
    }
    if (conv != Conv::kOk) {
      // The rest of the line holding the bad item is dropped, so the next read starts on a fresh
      // line.
      skip_line();
      return recio::kError;
    }
  }
  // A successful read also gives up whatever follows its last item on that line. With a count of
  // zero this still passes over one line.
  skip_line();
  return recio::kDone;
}

// A last line without a line feed is still returned, while a line feed at the very end does not
// produce an extra empty line. The view points into the model's data.
bool ListModel::next_line(std::string_view* line) {
  if (pos_ == data_.size()) return false;
  const std::size_t nl = data_.find('\n', pos_);
  const std::size_t end = nl == std::string_view::npos ? data_.size() : nl;
  std::string_view l = data_.substr(pos_, end - pos_);
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  *line = l;
  pos_ = nl == std::string_view::npos ? data_.size() : nl + 1;
  return true;
}

// --- Compiled formats ----------------------------------------------------------------------

namespace {

// Fails on no digits or on a value above the int range, tested after each digit so that the 64-bit
// sum cannot overflow. TextCompiler::number differs in clamping large values instead.
bool number_at(std::string_view s, std::size_t* p, int* out) {
  const std::size_t start = *p;
  std::int64_t v = 0;
  while (*p < s.size() && is_digit(s[*p])) {
    v = v * 10 + (s[*p] - '0');
    if (v > std::numeric_limits<int>::max()) return false;
    ++*p;
  }
  *out = static_cast<int>(v);
  return *p > start;
}

}  // namespace

// Builds into a local Program and moves it out at the end, so *out is untouched when the text is
// refused. The open vector holds the indices of groups not yet closed.
bool parse_described(std::string_view s, Program* out) {
  Program program;
  std::vector<int> open;
  bool caret = false;
  std::size_t p = 0;
  while (p < s.size()) {
    const char c = s[p];
    Step step{};
    if (c == ' ') {
      ++p;
      continue;
    }
    if (c == '^') {
      // A single caret is allowed in the whole text, whether or not the step it marks has been
      // read yet.
      if (caret || program.caret >= 0) return false;
      caret = true;
      ++p;
      continue;
    }
    if (c == ')') {
      if (open.empty()) return false;
      step.kind = Step::Kind::kClose;
      step.match = open.back();
      // The closing step is not pushed yet, so the current size is the index it is about to get.
      program.steps[static_cast<std::size_t>(open.back())].match =
          static_cast<int>(program.steps.size());
      open.pop_back();
      ++p;
    } else if (c == 'I' || c == 'F') {
      ++p;
      step.kind = c == 'I' ? Step::Kind::kInt : Step::Kind::kReal;
      if (!number_at(s, &p, &step.width)) return false;
      if (c == 'F') {
        if (p == s.size() || s[p] != '.') return false;
        ++p;
        if (!number_at(s, &p, &step.decimals)) return false;
      }
    } else if (c == '(' || is_digit(c)) {
      // A number may introduce a skip or a group, and a group without one repeats once. Which of
      // the two it is shows only after the digits.
      int n = 1;
      if (is_digit(c) && !number_at(s, &p, &n)) return false;
      if (p < s.size() && s[p] == 'X') {
        ++p;
        step.kind = Step::Kind::kSkip;
        step.width = n;
      } else if (p < s.size() && s[p] == '(') {
        ++p;
        step.kind = Step::Kind::kOpen;
        step.repeat = n;
        open.push_back(static_cast<int>(program.steps.size()));
      } else {
        return false;
      }
    } else {
      return false;
    }
    // The caret belongs to the step about to be pushed. A closing bracket cannot carry it, because
    // a walk resuming there would have no open group to close.
    if (caret) {
      if (step.kind == Step::Kind::kClose) return false;
      program.caret = static_cast<int>(program.steps.size());
      caret = false;
    }
    program.steps.push_back(step);
  }
  if (!open.empty()) return false;
  // A caret at the very end: the format resumes at its end.
  if (caret) program.caret = static_cast<int>(program.steps.size());
  *out = std::move(program);
  return true;
}

namespace {

// Recursive descent over the format text: run() takes the outer brackets, list() the commas and
// item() one element or a nested group. The outer brackets produce no steps.
class TextCompiler {
 public:
  explicit TextCompiler(std::string_view t) : t_(t) {}

  bool run(Program* out) {
    blanks();
    if (!eat('(') || !list(1)) return false;
    blanks();
    if (p_ != t_.size()) return false;
    // Finds the last group opened at depth zero. For "(i3,2(i4),(f5.1))" that is step 4, the
    // second group; without groups the caret stays -1.
    program_.caret = -1;
    int depth = 0;
    for (std::size_t i = 0; i < program_.steps.size(); ++i) {
      if (program_.steps[i].kind == Step::Kind::kOpen && depth++ == 0) {
        program_.caret = static_cast<int>(i);
      }
      if (program_.steps[i].kind == Step::Kind::kClose) --depth;
    }
    *out = std::move(program_);
    return true;
  }

 private:
  bool list(int depth) {
    blanks();
    // An empty list is accepted only directly after its opening bracket. After a comma an item
    // must follow, so "(i3,)" is refused.
    if (eat(')')) return true;
    for (;;) {
      if (!item(depth)) return false;
      blanks();
      if (eat(')')) return true;
      if (!eat(',')) return false;
    }
  }

  bool item(int depth) {
    blanks();
    int count = 1;
    if (p_ < t_.size() && is_digit(t_[p_])) {
      if (!number(&count) || count == 0) return false;
      blanks();
    }
    if (p_ == t_.size()) return false;
    const char c = lower(t_[p_++]);
    if (c == '(') {
      if (depth >= recio::detail::kMaxNesting) return false;
      // Kept as an index rather than a reference, because the nested list() grows the vector and
      // may move its elements.
      const std::size_t open = program_.steps.size();
      Step s{};
      s.kind = Step::Kind::kOpen;
      s.repeat = count;
      program_.steps.push_back(s);
      if (!list(depth + 1)) return false;
      program_.steps[open].match = static_cast<int>(program_.steps.size());
      Step close{};
      close.kind = Step::Kind::kClose;
      close.match = static_cast<int>(open);
      program_.steps.push_back(close);
      return true;
    }
    Step s{};
    if (c == 'x') {
      s.kind = Step::Kind::kSkip;
      s.width = count;
      // The count of a skip is its width, so 3x is one step, whereas 3i4 becomes three separate
      // steps.
      return push(s, 1);
    }
    if (c != 'i' && c != 'f') return false;
    blanks();
    if (!number(&s.width) || s.width < 1 || s.width > recio::detail::kMaxFieldWidth) return false;
    s.kind = c == 'i' ? Step::Kind::kInt : Step::Kind::kReal;
    if (c == 'f') {
      blanks();
      if (!eat('.')) return false;
      blanks();
      if (!number(&s.decimals) || s.decimals > recio::detail::kMaxDecimals || s.decimals >= s.width)
        return false;
    }
    return push(s, count);
  }

  bool push(const Step& s, int copies) {
    // Tested before the insertion, so a huge repeat count is refused without allocating its
    // copies.
    if (program_.steps.size() + static_cast<std::size_t>(copies) >
        static_cast<std::size_t>(recio::detail::kMaxOps)) {
      return false;
    }
    program_.steps.insert(program_.steps.end(), static_cast<std::size_t>(copies), s);
    return true;
  }

  // A number, taken as kLargestNumber when it is larger.
  bool number(int* out) {
    const std::size_t start = p_;
    std::int64_t v = 0;
    while (p_ < t_.size() && is_digit(t_[p_])) {
      // Clamping at every digit keeps the value small, so no length of digits can overflow it.
      v = std::min<std::int64_t>(v * 10 + (t_[p_] - '0'), kLargestNumber);
      ++p_;
    }
    *out = static_cast<int>(v);
    return p_ > start;
  }

  bool eat(char c) {
    if (p_ < t_.size() && t_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }

  void blanks() {
    while (p_ < t_.size() && t_[p_] == ' ') ++p_;
  }

  std::string_view t_;
  std::size_t p_ = 0;
  Program program_;
};

}  // namespace

bool compile_text(std::string_view text, Program* out) { return TextCompiler(text).run(out); }

// Nested groups do not count. With no group at all the answer is 0, the start of the format.
int Program::natural_resume() const {
  int depth = 0, last = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].kind == Step::Kind::kOpen) {
      if (depth == 0) last = static_cast<int>(i);
      ++depth;
    } else if (steps[i].kind == Step::Kind::kClose) {
      --depth;
    }
  }
  return last;
}

std::string Program::text() const {
  std::string s = "(";
  // Tells whether a comma is due before the next step: not at the start or just after an opening
  // bracket, but after an edit item or a closed group.
  bool after_item = false;
  for (const Step& step : steps) {
    if (step.kind == Step::Kind::kClose) {
      s += ')';
      after_item = true;
      continue;
    }
    if (after_item) s += ',';
    switch (step.kind) {
      case Step::Kind::kInt:
        s += "i" + std::to_string(step.width);
        break;
      case Step::Kind::kReal:
        s += "f" + std::to_string(step.width) + "." + std::to_string(step.decimals);
        break;
      case Step::Kind::kSkip:
        s += std::to_string(step.width) + "x";
        break;
      case Step::Kind::kOpen:
        if (step.repeat != 1) s += std::to_string(step.repeat);
        s += '(';
        after_item = false;
        // Continues the loop, not the switch, so the flag set just above stays false for the first
        // item in the group.
        continue;
      case Step::Kind::kClose:
        break;
    }
    after_item = true;
  }
  return s + ")";
}

// Interprets the steps with a program counter and a stack of open groups. With "(i3,2(1x,f5.1))",
// four items and resume at the group, the fields start at columns 0, 4 and 10 of record 0 and at
// column 1 of record 1. resume must lie outside any group, since each closing step needs its frame
// on the stack.
Walk walk(const Program& program, int resume, int count, std::vector<Event>* events, long budget,
          std::int64_t max_columns) {
  struct Frame {
    int open;
    int left;
  };
  std::vector<Frame> stack;
  const int size = static_cast<int>(program.steps.size());
  int pc = 0, next = 0, record = 0;
  std::int64_t column = 0;
  bool edited = false;
  events->clear();
  events->push_back({Event::Kind::kRecord, 0, 0, nullptr, 0});
  for (;;) {
    // Past the last item a write still walks on to the next edit descriptor or the end.
    const bool tail = next == count;
    const Walk too_long = tail ? Walk::kLongTail : Walk::kTooLong;
    // Every turn of the loop costs one step, restarts and brackets included, so nested repeats
    // without descriptors also come to an end.
    if (--budget < 0) return too_long;
    if (pc == size) {
      if (tail) return Walk::kDone;
      // Restarting now would go round without consuming an item. This also covers a caret at the
      // end of the format, where the resumed walk finds nothing to run.
      if (!edited) {
        events->push_back({Event::Kind::kNoDescriptor, record, 0, nullptr, next});
        return Walk::kNoDescriptor;
      }
      ++record;
      events->push_back({Event::Kind::kRecord, record, 0, nullptr, next});
      column = 0;
      pc = resume;
      stack.clear();
      edited = false;
      continue;
    }
    const Step& step = program.steps[static_cast<std::size_t>(pc)];
    switch (step.kind) {
      case Step::Kind::kOpen:
        stack.push_back({pc, step.repeat});
        ++pc;
        break;
      case Step::Kind::kClose:
        // left counts the passes including the current one: a repeat of 2 goes back once and then
        // leaves. A repeat of 0, which parse_described lets through, runs once like 1.
        if (--stack.back().left > 0) {
          pc = stack.back().open + 1;
        } else {
          stack.pop_back();
          ++pc;
        }
        break;
      case Step::Kind::kSkip:
        column += step.width;
        if (column > max_columns) return too_long;
        ++pc;
        break;
      case Step::Kind::kInt:
      case Step::Kind::kReal:
        if (tail) return Walk::kDone;
        // The event keeps a pointer into program.steps, and it is recorded before the width test,
        // so a kTooLong walk still lists the field that went over.
        events->push_back({Event::Kind::kField, record, column, &step, next});
        column += step.width;
        if (column > max_columns) return Walk::kTooLong;
        ++next;
        edited = true;
        ++pc;
        break;
    }
  }
}

// Relies on walk() putting a kRecord event first, so that there is a record to append to. Misuse
// removes the record in progress and keeps the completed ones.
std::vector<std::string> expect_records(const std::vector<Event>& events, Walk result,
                                        const recio::Value* values, bool* misuse) {
  std::vector<std::string> records;
  *misuse = false;
  for (const Event& e : events) {
    switch (e.kind) {
      case Event::Kind::kRecord:
        records.emplace_back();
        break;
      case Event::Kind::kNoDescriptor:
        records.pop_back();
        *misuse = true;
        return records;
      case Event::Kind::kField: {
        const recio::Value& v = values[e.item];
        std::string text;
        if (e.step->kind == Step::Kind::kInt) {
          if (v.kind() != recio::Value::Kind::kInt) {
            records.pop_back();
            *misuse = true;
            return records;
          }
          text = expect_int_field(e.step->width, v.int_value());
        } else {
          if (v.kind() == recio::Value::Kind::kInt) {
            records.pop_back();
            *misuse = true;
            return records;
          }
          const double d =
              v.kind() == recio::Value::Kind::kReal8 ? v.real8() : static_cast<double>(v.real4());
          text = expect_fixed_field(e.step->width, e.step->decimals, d);
        }
        std::string& r = records.back();
        // Blanks are added only when a field follows, so skips after the last field leave no
        // trace. Columns grow and each field fills its width, so this resize does not cut text
        // already written.
        r.resize(static_cast<std::size_t>(e.column), ' ');
        r += text;
        break;
      }
    }
  }
  (void)result;
  return records;
}

// Clamps both ends to the record, so a short record gives a shortened or empty field: in "12345",
// column 3 with width 4 gives "45" and column 8 gives nothing, which ref_field then reads as zero.
bool field_of(std::string_view record, std::int64_t column, int width, std::string_view* out) {
  const std::int64_t length = static_cast<std::int64_t>(record.size());
  const std::int64_t from = std::min(column, length);
  const std::int64_t to = std::min(column + width, length);
  *out = record.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  return true;
}

// Misuse ends the program whatever the branch; an end or error code does so only when the caller
// has no branch for it.
bool ends_program(const ReadPrediction& predicted, recio::Branch branch) {
  return predicted.fatal || (predicted.code == recio::kEnd && !has(branch, recio::Branch::kEnd)) ||
         (predicted.code == recio::kError && !has(branch, recio::Branch::kError));
}

// A status of -1 means that the read returned to its caller with a code; any other value is the
// exit status of the program.
void check_read(const std::string& what, int status, int code, recio::Branch branch,
                const ReadPrediction& predicted, const Slot* actual, const Slot* expected,
                int count) {
  // The code the caller sees, or the end of the program when it did not branch on it.
  if (ends_program(predicted, branch)) {
    FUZZ_EXPECT(status == 2, what + ": expected the program to end with status 2, got " +
                                 (status == -1 ? "code " + std::to_string(code)
                                               : "status " + std::to_string(status)));
  } else {
    FUZZ_EXPECT(status == -1, what + ": ended with status " + std::to_string(status) +
                                  " where code " + std::to_string(predicted.code) +
                                  " was expected");
    FUZZ_EXPECT(code == predicted.code, what + ": code " + std::to_string(code) + ", expected " +
                                            std::to_string(predicted.code));
  }
  // All slots are compared even after a failed read, so an item the layer should have left alone
  // but changed is reported too.
  for (int k = 0; k < count; ++k) {
    FUZZ_EXPECT(same_value(actual[k], expected[k]), what + ": item " + std::to_string(k) + " is " +
                                                        actual[k].show() + ", expected " +
                                                        expected[k].show());
  }
}

}  // namespace fuzzing
