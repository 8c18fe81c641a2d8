// layout: the make-up of the result files "massbal" and "massbaln", shared by their writer and
// by every reader of them.
//
// Both files hold a header line of years, then three lines per written cell: its position,
// its yearly values and its year codes.  Each kind of line is written under one format text
// below; the column make-up a reader needs (fields per line, field widths, the blanks before
// and between fields) is derived from those texts at compile time, so no number is restated.
// A header, values or codes line holds at most `per_line` fields; the fields after those go on
// over further lines, and such a later line starts directly with a field: the format resumes
// at its group, without the blanks that lead its first line.  Lines end in CR LF.
#ifndef FILE8B_RUN_LAYOUT_HPP_
#define FILE8B_RUN_LAYOUT_HPP_

#include <string_view>

namespace run::layout {

// The format of each kind of line.
inline constexpr std::string_view kHeaderFormat = "(80(i6,1x))";                  // the years
inline constexpr std::string_view kPositionFormat = "(f10.2,2x,f10.2,2x,f10.2)";  // x, y, mean z
inline constexpr std::string_view kValuesFormat = "(80(f6.2,1x))";  // a value per year
inline constexpr std::string_view kCodesFormat = "(2x,80(i1,6x))";  // 1 with data, 0 without

// The columns of a line written under a format of the shape "(Lx,N(Dw[.d],Gx))" (L blanks
// before the first line's fields, then up to N fields of w columns, G blanks between them and
// nothing after the last) or "(Dw.d,Gx,Dw.d,...)" (one line of fixed fields).
struct Columns {
  int lead = 0;      // blanks before the first field of a first line
  int per_line = 0;  // fields on one line at most
  int width = 0;     // columns of a field
  int decimals = 0;  // decimals of an F field
  int gap = 0;       // blanks between two fields of a line

  // Characters of a line of `fields` fields; `first`: the first line of its row of fields.
  constexpr int line_length(int fields, bool first) const {
    return fields == 0 ? 0 : (first ? lead : 0) + fields * (width + gap) - gap;
  }
  // The column (from 0) where field `k` of a line starts.
  constexpr int field_start(int k, bool first) const {
    return (first ? lead : 0) + k * (width + gap);
  }
  // Lines taken by a row of `fields` fields (a row of none still takes its one empty line).
  constexpr int lines_for(int fields) const {
    return fields <= per_line ? 1 : (fields + per_line - 1) / per_line;
  }
};

namespace detail {

constexpr int number_at(std::string_view s, std::size_t& i) {
  int v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
  return v;
}

// "iW" or "fW.D" at i; sets width and decimals.
constexpr void edit_at(std::string_view s, std::size_t& i, Columns& c) {
  const bool real = s[i] == 'f';
  ++i;
  c.width = number_at(s, i);
  if (real) {
    ++i;  // '.'
    c.decimals = number_at(s, i);
  }
}

}  // namespace detail

constexpr Columns columns_of(std::string_view f) {
  Columns c;
  std::size_t i = 1;  // after '('
  std::size_t j = i;
  const int n = detail::number_at(f, j);
  if (f[j] == 'x') {  // a lead of blanks
    c.lead = n;
    i = j + 2;  // "x,"
  }
  j = i;
  const int repeat = detail::number_at(f, j);
  if (f[j] == '(') {  // N(Dw[.d],Gx)
    c.per_line = repeat;
    i = j + 1;
    detail::edit_at(f, i, c);
    ++i;  // ','
    c.gap = detail::number_at(f, i);
    return c;
  }
  // A flat list of fields with skips between them.
  for (;;) {
    detail::edit_at(f, i, c);
    ++c.per_line;
    if (f[i] == ')') return c;
    ++i;  // ','
    c.gap = detail::number_at(f, i);
    i += 2;  // "x,"
  }
}

inline constexpr Columns kHeader = columns_of(kHeaderFormat);
inline constexpr Columns kPosition = columns_of(kPositionFormat);
inline constexpr Columns kValues = columns_of(kValuesFormat);
inline constexpr Columns kCodes = columns_of(kCodesFormat);

// Years, values and codes of one row share their lines: field k of each stands in the same
// line, and a code stands under a column of its value.
static_assert(kHeader.per_line == kValues.per_line && kValues.per_line == kCodes.per_line);
static_assert(kHeader.width + kHeader.gap == kValues.width + kValues.gap);
static_assert(kCodes.width + kCodes.gap == kValues.width + kValues.gap);

}  // namespace run::layout

#endif  // FILE8B_RUN_LAYOUT_HPP_
