// List-directed transfers: the free-form reader over the read cursor, and list lines.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "recio/cursor.hpp"
#include "recio/number.hpp"
#include "recio/recio.hpp"
#include "recio/unit.hpp"

namespace recio {
namespace {

using detail::ReadCursor;
using detail::Unit;

// Characters that end an unquoted value: those that end a number, and for a text a slash.
struct Delimiters {
  bool text[256] = {};
  constexpr Delimiters() {
    for (int c = 0; c < 256; ++c) text[c] = number::kValueEnds.table[c];
    text[static_cast<unsigned char>('/')] = true;
  }
};
constexpr Delimiters kDelimiters;

const char* expected(Item::Kind kind) {
  switch (kind) {
    case Item::Kind::kInt:
      return "an integer";
    case Item::Kind::kReal8:
    case Item::Kind::kReal4:
      return "a real";
    case Item::Kind::kText:
      return "a text";
  }
  return "a value";
}

void set_text(std::string& out, std::string_view text) {
  out.assign(text.substr(0, kTextWidth));
  out.resize(kTextWidth, ' ');
}

// Reads a quoted text from the opening quote at the cursor into `out`: it runs to the closing
// quote (a doubled quote stands for one) or to the end of the line, which it leaves unread.
// Returns whether the text was longer than kTextWidth and was cut.
bool read_quoted(ReadCursor& in, std::string& out) {
  bool cut = false;
  const char quote = in.peek();
  in.advance();
  out.clear();
  for (;;) {
    if (in.at_limit() && !in.refill()) break;
    const char c = in.peek();
    if (c == '\n') break;
    if (c == '\r') {
      // A CR ends the text only as part of the line end: look at what follows it.
      if (in.here() + 1 == in.limit()) in.refill();
      if (in.here() + 1 == in.limit() || in.peek_next() == '\n') break;
    }
    in.advance();
    if (c == quote) {
      if (in.at_limit()) in.refill();
      if (!in.at_limit() && in.peek() == quote) {
        in.advance();
      } else {
        break;
      }
    }
    if (out.size() < static_cast<std::size_t>(kTextWidth)) {
      out += c;
    } else {
      cut = true;
    }
  }
  out.resize(kTextWidth, ' ');
  return cut;
}

// Passes over separators and line ends to the start of the next value, counting the lines in
// `line`; returns false at the end of the file.
bool skip_to_value(ReadCursor& in, std::int64_t* line) {
  for (;;) {
    if (in.at_limit() && !in.refill()) return false;
    const char c = in.peek();
    if (c == '\n') {
      ++*line;
    } else if (!number::ends_value(c)) {
      return true;
    }
    in.advance();
  }
}

// Scans an unquoted value of `kind` from the cursor to its end, keeping it whole in the block;
// a value past the cursor's token limit ends the scan there, longer than the limit.  The text
// stays valid until the cursor next refills.
std::string_view scan_value(ReadCursor& in, Item::Kind kind) {
  const bool* delimiter = kind == Item::Kind::kText ? kDelimiters.text : number::kValueEnds.table;
  const std::size_t max_token = in.max_token();
  in.mark();
  for (;;) {
    const char* p = in.here();
    const char* limit = in.limit();
    while (p < limit && !delimiter[static_cast<unsigned char>(*p)]) ++p;
    in.move_to(p);
    if (p < limit || static_cast<std::size_t>(p - in.marked()) > max_token) break;
    if (!in.refill()) break;
  }
  const char* b = in.marked();
  const char* e = in.here();
  in.unmark();
  return std::string_view(b, static_cast<std::size_t>(e - b));
}

// Converts the scanned `value` into `item`; a text is set, and cut to kTextWidth as `span`
// records.
number::Conv convert(const Item& item, std::string_view value, ReadSpan& span) {
  const char* b = value.data();
  const char* e = b + value.size();
  switch (item.kind()) {
    case Item::Kind::kInt:
      return number::to_int32(b, e, &item.as<std::int32_t>());
    case Item::Kind::kReal8:
      return number::to_double(b, e, &item.as<double>());
    case Item::Kind::kReal4:
      return number::to_float(b, e, &item.as<float>());
    case Item::Kind::kText:
      set_text(item.as<std::string>(), value);
      span.cut_text |= value.size() > static_cast<std::size_t>(kTextWidth);
      return number::Conv::kOk;
  }
  return number::Conv::kOk;
}

}  // namespace

int read_list(int unit, std::initializer_list<Item> items, Branch branch, std::string* message) {
  Unit& u = detail::connected_unit(unit, "read");
  if (u.access == Access::kDirect) {
    detail::fatal(detail::where(unit, u) + ": list-directed read on a direct-access unit");
  }
  detail::begin_read(unit, u);
  u.has_last = false;
  ReadCursor& in = u.in;
  std::int64_t line = u.line;
  ReadSpan& span = u.span;
  span = ReadSpan{};
  span.first_line = span.last_line = line + 1;

  // Stops the read at a value that does not convert, [value, value + length): the rest of
  // its line is dropped.
  auto bad = [&](Item::Kind kind, const char* value, std::size_t length, const char* cause) {
    const std::string text = detail::where_line(unit, u, line + 1) + ": cannot read " +
                             expected(kind) + " from " + quote(std::string_view(value, length)) +
                             cause;
    span.last_line = line + 1;
    u.line = line;
    if (in.skip_line()) ++u.line;
    if (!detail::has(branch, Branch::kError)) detail::fatal(text);
    if (message != nullptr) *message = text;
    return kError;
  };

  int index = -1;
  for (const Item& item : items) {
    span.failed_item = ++index;
    if (!skip_to_value(in, &line)) {
      u.line = line;
      span.last_line = line + 1;
      const std::string text = detail::where_line(unit, u, line + 1) + ": end of file where " +
                               expected(item.kind()) + " was expected";
      if (!detail::has(branch, Branch::kEnd)) detail::fatal(text);
      if (message != nullptr) *message = text;
      return kEnd;
    }
    if (index == 0) span.first_line = line + 1;

    // Plain numbers, the bulk of every point data file, convert in the same pass that finds
    // their end (the cursor's lookahead lets the scan run past the block's end); every other
    // form takes the general path below.
    if (item.kind() == Item::Kind::kReal8 || item.kind() == Item::Kind::kInt) {
      const char* end = item.kind() == Item::Kind::kReal8
                            ? number::plain_double(in.here(), &item.as<double>())
                            : number::plain_int32(in.here(), &item.as<std::int32_t>());
      if (end != nullptr) {
        in.move_to(end);
        continue;
      }
    }

    if (item.kind() == Item::Kind::kText && (in.peek() == '\'' || in.peek() == '"')) {
      span.quoted_text = true;
      span.cut_text |= read_quoted(in, item.as<std::string>());
      continue;
    }
    const std::string_view value = scan_value(in, item.kind());
    // The limit holds wherever the value lies in the block, not only when it fills it.
    // Its first 40 characters and "..." are shown.
    if (value.size() > in.max_token()) {
      return bad(item.kind(), value.data(), std::min<std::size_t>(value.size(), 41),
                 ": value too long");
    }
    const number::Conv conv = convert(item, value, span);
    if (conv != number::Conv::kOk) {
      return bad(item.kind(), value.data(), value.size(),
                 conv == number::Conv::kRange ? ": out of range" : "");
    }
  }
  // The read ends with its line: the rest of it is dropped.
  span.last_line = line + 1;
  span.failed_item = -1;
  u.line = line;
  if (in.skip_line(items.size() > 0, &span.dropped_text)) ++u.line;
  return kDone;
}

ReadSpan last_read(int unit) { return detail::connected_unit(unit, "last_read").span; }

void write_list(int unit, std::string_view text) {
  Unit& u = detail::connected_unit(unit, "write");
  std::string line;
  line.reserve(text.size() + 1);
  line += ' ';
  line += text;
  detail::write_line(unit, u, line);
}

void write_list(int unit) { detail::write_line(unit, detail::connected_unit(unit, "write"), {}); }

}  // namespace recio
