// The reading of small CSV tables: lines, fields and numbers.
#include <charconv>
#include <cmath>

#include "recio/recio.hpp"
#include "staging/staging.hpp"
#include "tool/tool.hpp"

namespace tool::csv {

// Goes through the line once, with `quoted` telling whether a separator counts as text. The line
// x, "a,""b""", gives three fields: x, then a,"b", then an empty one. An empty line gives one
// empty field.
std::vector<std::string> split(std::string_view line, char sep) {
  std::vector<std::string> out;
  std::string field;
  bool quoted = false, was_quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        // Skips the second quote of the pair, which would otherwise close the field.
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"' && trim(field).empty()) {
      // A quote opens a field only when nothing but blanks stands before it, and those blanks are
      // dropped. Elsewhere, as in 5"x, it is an ordinary character.
      quoted = was_quoted = true;
      field.clear();
    } else if (c == sep) {
      out.push_back(was_quoted ? field : std::string(trim(field)));
      field.clear();
      was_quoted = false;
    } else {
      field += c;
    }
  }
  out.push_back(was_quoted ? field : std::string(trim(field)));
  return out;
}

// The end is compared so that "12m" is refused. Leading blanks or a plus sign are refused too, so
// `text` should come trimmed.
bool number(std::string_view text, double* v) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), *v);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(*v);
}

// Meant for a text that `number` has refused: it parses again to find which reason applies. "inf"
// reads whole and is called not finite; "1e999" is out of range and cannot be read.
std::string not_a_number(const std::string& what, std::string_view text) {
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec == std::errc() && r.ptr == text.data() + text.size()) {
    return what + " " + recio::quote(text) + " is not a finite number";
  }
  return "cannot read " + what + " from " + recio::quote(text);
}

bool read_lines(const std::string& path, std::vector<std::string>* lines, std::string* error) {
  std::string content;
  if (!staging::read_file(path, &content, error)) return false;
  std::string_view rest = content;
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);  // a byte-order mark
  lines->clear();
  // The views point into `content`, which ends with this call, so each line is copied.
  for (const std::string_view line : tool::split_lines(rest)) lines->emplace_back(line);
  return true;
}

std::string at_line(const std::string& path, std::size_t index) {
  return path + ":" + std::to_string(index + 1) + ": ";
}

// Entry i of `at` is the column of `names[i]`: the header id,x,y with the names y and id gives 2
// and 0. The first of two equal headings wins. The header stays in `lines`, so data starts at
// index 1, and the rows' field counts are not checked here.
bool read_table(const std::string& path, const char* what, const std::vector<const char*>& names,
                std::vector<std::string>* lines, std::vector<std::size_t>* at, std::string* error) {
  if (!read_lines(path, lines, error)) return false;
  if (lines->empty()) {
    *error = path + ": it is empty, not " + what;
    return false;
  }
  const std::vector<std::string> head = split((*lines)[0], ',');
  at->clear();
  for (const char* name : names) {
    std::size_t c = 0;
    while (c < head.size() && head[c] != name) ++c;
    if (c == head.size()) {
      *error = at_line(path, 0) + "no column " + name + " in the header";
      return false;
    }
    at->push_back(c);
  }
  return true;
}

}  // namespace tool::csv
