// layout: the make-up of the result files "massbal" and "massbaln", shared by their writer and
// by every reader of them.
//
// Both files hold a header line of years, then three lines per written cell: its position,
// its yearly values and its year codes.  Each kind of line is written under one format text
// below; the column make-up a reader needs (fields per line, field widths, the blanks before
// and between fields) is taken from the fields the format module lays out for that text, so
// no number is restated.
// A header, values or codes line holds at most `per_line` fields; the fields after those go on
// over further lines, and such a later line starts directly with a field: the format resumes
// at its group, without the blanks that lead its first line.  Lines end in CR LF.
#ifndef FILE8B_RUN_LAYOUT_HPP_
#define FILE8B_RUN_LAYOUT_HPP_

#include <string_view>

#include "recio/recio.hpp"

namespace run::layout {

// The format of each kind of line.
inline constexpr std::string_view kHeaderFormat = "(80(i6,1x))";                  // the years
inline constexpr std::string_view kPositionFormat = "(f10.2,2x,f10.2,2x,f10.2)";  // x, y, mean z
inline constexpr std::string_view kValuesFormat = "(80(f6.2,1x))";  // a value per year
inline constexpr std::string_view kCodesFormat = "(2x,80(i1,6x))";  // 1 with data, 0 without

// The columns of a line of even fields: `lead` blanks before the first line's fields, then up
// to `per_line` fields of `width` columns with `gap` blanks between them and nothing after the
// last; a later line of the same row of fields starts directly with a field.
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

// A kind of line: its format, compiled once, and the columns of its fields.
struct Line {
  recio::Format format;
  Columns columns;
};

// The four kinds of line.  Years, values and codes of one row share their lines: field k of
// each stands in the same line, and a code stands under a column of its value.
const Line& header();
const Line& position();
const Line& values();
const Line& codes();

// The columns of the fields `format` lays out.  A format whose lines are not even fields of
// one width and one gap, a later line starting with a field, is a misuse that ends the program.
Columns columns_of(const recio::Format& format);

}  // namespace run::layout

#endif  // FILE8B_RUN_LAYOUT_HPP_
