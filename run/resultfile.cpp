// Reading a result file by its fixed columns, as run/layout.hpp gives them.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "recio/recio.hpp"
#include "run/internal.hpp"
#include "run/layout.hpp"
#include "run/run.hpp"

namespace run {
namespace {

using layout::Columns;
using recio::quote;

// Only the space character is stripped, so a tab or a stray carriage return stays in the field.
// The result is a view into the same text, not a copy.
std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

// A line feed ends a line rather than starting another: "a\n\nb\n" gives "a", "" and "b", and an
// empty text gives no lines. The views point into `text`, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string_view line =
        end == std::string_view::npos ? text.substr(start) : text.substr(start, end - start);
    // One carriage return is dropped, so CR LF and LF files give the same columns to the exact
    // length test in split.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// The year fields of the header a run of `params` writes.
std::vector<std::string> header_fields(const std::vector<std::int32_t>& years) {
  const layout::Line& header = layout::header();
  const Columns& columns = header.columns;
  std::vector<recio::Value> values(years.begin(), years.end());
  std::vector<std::string> fields;
  // The years go through the same format that open_results writes with, and the lines are then cut
  // back into fields. Cutting starts at column 0, so it relies on the header having no lead
  // blanks.
  for (const std::string& line :
       recio::edit(header.format, values.data(), static_cast<int>(values.size()))) {
    for (std::size_t at = 0; at < line.size();
         at += static_cast<std::size_t>(columns.width + columns.gap)) {
      fields.push_back(line.substr(at, static_cast<std::size_t>(columns.width)));
    }
  }
  return fields;
}

// Keeps views of the text and references to the parameters and the sweep, so all of them must
// outlive it. The reading position and the sweep position are not reset by parse, so one object
// serves for one file.
class Parser {
 public:
  Parser(std::string_view name, std::string_view text, std::string_view params_name,
         const Params& params, const Sweep& sweep)
      : name_(name),
        lines_(split_lines(text)),
        params_name_(params_name),
        params_(params),
        sweep_(sweep) {}

  bool parse(Result* out, std::string* error);

 private:
  // Takes the next line into `line` and its number into `number`; at the end of the file
  // fails with "the file ends before <what>".
  bool next_line(const std::string& what, std::string_view* line, int* number);
  // Splits `line` into `count` fields under `columns`; `first`: the first line of its row;
  // `what` names the line in a message.
  bool split(std::string_view line, int number, const Columns& columns, bool first, int count,
             const std::string& what, std::vector<std::string_view>* fields);
  // Reads `count` items over as many lines as `columns` needs, handing each field and its
  // index to `take`.
  template <typename Take>
  bool read_items(int count, const Columns& columns, const char* noun, const std::string& what,
                  Take&& take);
  bool read_header(Result* out);
  bool read_cell(Result* out);
  bool place(std::string_view line, int number, Cell* cell);
  // Returns false so that a caller can report and leave in one statement. It writes through
  // error_, which parse must have set before.
  bool fail(int number, const std::string& cause) {
    *error_ = std::string(name_) + ":" + std::to_string(number) + ": " + cause;
    return false;
  }

  std::string_view name_;
  std::vector<std::string_view> lines_;
  std::string_view params_name_;
  const Params& params_;
  const Sweep& sweep_;
  int next_icel_ = 1;      // the first cell of the sweep the next position line may be
  int previous_line_ = 0;  // the position line of the cell placed last
  // Index from 0 of the next line to take; its number in messages is pos_ + 1.
  std::size_t pos_ = 0;
  std::string* error_ = nullptr;
};

// Past the end there is no line to name, so the message carries the number of the last line, or 1
// when the file is empty.
bool Parser::next_line(const std::string& what, std::string_view* line, int* number) {
  if (pos_ == lines_.size()) {
    return fail(static_cast<int>(std::max<std::size_t>(lines_.size(), 1)),
                "the file ends before " + what);
  }
  *number = static_cast<int>(pos_) + 1;
  *line = lines_[pos_++];
  return true;
}

bool Parser::split(std::string_view line, int number, const Columns& layout, bool first, int count,
                   const std::string& what, std::vector<std::string_view>* fields) {
  // The expected length depends on `first`, because the lead blanks stand only on the first line
  // of a row. Comparing lengths before looking at any column means a short line is refused here
  // and not indexed past its end.
  const int columns = layout.line_length(count, first);
  if (static_cast<int>(line.size()) != columns) {
    return fail(number, what + " has " + std::to_string(columns) + " columns, this one has " +
                            std::to_string(line.size()) + ": " + quote(line));
  }
  fields->clear();
  int col = 0;
  // Moves `col` on as it checks, so the loop over the fields carries on from where the blanks end.
  // Columns in the message count from 1.
  auto expect_blanks = [&](int n) {
    for (int i = 0; i < n; ++i, ++col) {
      if (line[col] != ' ') {
        return fail(number, "expected a blank in column " + std::to_string(col + 1) + ", found " +
                                quote(line.substr(col, 1)) + " in " + quote(line));
      }
    }
    return true;
  };
  if (!expect_blanks(first ? layout.lead : 0)) return false;
  for (int k = 0; k < count; ++k) {
    if (k > 0 && !expect_blanks(layout.gap)) return false;
    // Fields keep their full width, padding included; callers trim them where they need to.
    fields->push_back(line.substr(col, layout.width));
    col += layout.width;
  }
  return true;
}

template <typename Take>
bool Parser::read_items(int count, const Columns& columns, const char* noun,
                        const std::string& what, Take&& take) {
  std::vector<std::string_view> fields;
  for (int done = 0; done < count;) {
    // The last line takes what is left: with 10 items per line, 25 items are read as lines of 10,
    // 10 and 5. A count of zero takes no line at all.
    const int here = std::min(columns.per_line, count - done);
    std::string_view line;
    int number = 0;
    if (!next_line(what, &line, &number)) return false;
    const std::string line_kind = "a line of " + std::to_string(here) + " " + noun;
    if (!split(line, number, columns, done == 0, here, line_kind, &fields)) return false;
    for (int i = 0; i < here; ++i) {
      // The index handed over runs across the lines of the row, while `number` is that of the line
      // the field stands on, so a message points at the right line.
      if (!take(done + i, fields[static_cast<std::size_t>(i)], number)) return false;
    }
    done += here;
  }
  return true;
}

bool Parser::read_header(Result* out) {
  const int n = params_.nannee;
  out->years.clear();
  if (n <= 0) {
    // A run of no years writes one empty line and no cell.
    std::string_view line;
    int number = 0;
    if (!next_line("the header of years", &line, &number)) return false;
    // A line of spaces passes as well as an empty one.
    if (!is_blank(line)) {
      return fail(number, std::string(params_name_) + " gives " + std::to_string(n) +
                              " years, so the header should be empty, found " + quote(line));
    }
    return true;
  }
  // The years come from the parameters, not from the file; the file's header is only checked
  // against them.
  out->years = years_of(params_);
  const std::vector<std::string> expected = header_fields(out->years);
  return read_items(n, layout::header().columns, "years", "the header of years",
                    [&](int k, std::string_view field, int number) {
                      const std::int32_t year = out->years[static_cast<std::size_t>(k)];
                      // Text is compared, not numbers, so whatever the format prints for a year is
                      // what the file must hold, padding included.
                      if (field == expected[static_cast<std::size_t>(k)]) return true;
                      return fail(number, "year " + std::to_string(k + 1) + " reads " +
                                              quote(trim(field)) + ", " +
                                              std::string(params_name_) + " gives " +
                                              std::to_string(year));
                    });
}

// Finds the sweep cell of a position line by printing candidate centres and comparing text. The
// caller must have checked the line's layout and that x and y read as numbers.
bool Parser::place(std::string_view line, int number, Cell* cell) {
  const Columns& columns = layout::position().columns;
  // Everything up to the end of the y field: if the third field starts at offset 22 after a gap of
  // 1, the first 21 columns are compared. Mean z stays out, as position_text prints a zero there.
  const std::size_t centre_columns =
      static_cast<std::size_t>(columns.field_start(2, true) - columns.gap);
  const std::string_view centre = line.substr(0, centre_columns);
  const std::string_view xtext = line.substr(0, static_cast<std::size_t>(columns.width));
  const std::string_view ytext = line.substr(static_cast<std::size_t>(columns.field_start(1, true)),
                                             static_cast<std::size_t>(columns.width));
  const std::string where =
      "the cell at (" + std::string(trim(xtext)) + ", " + std::string(trim(ytext)) + ")";
  // The cell is the next cell of the sweep, at or after the last one placed, whose centre
  // prints as this line does.
  auto prints_as = [&](int icel) {
    // The run prints centres from 4-byte tables, so the 8-byte sums are narrowed first; printed
    // directly they could round to other digits.
    return detail::position_text(static_cast<float>(sweep_.xcent[icel - 1]),
                                 static_cast<float>(sweep_.ycent[icel - 1]))
               .compare(0, centre_columns, centre) == 0;
  };
  // Cells passed over here are ones the file does not hold, such as those the run did not accept.
  // Starting at next_icel_ keeps the order strict and avoids searching the whole sweep for each
  // line.
  for (int icel = next_icel_; icel <= sweep_.cells; ++icel) {
    if (!prints_as(icel)) continue;
    double x = 0, y = 0;
    recio::read_printed(xtext, &x);
    recio::read_printed(ytext, &y);
    cell->icel = icel;
    cell->x = x;
    cell->y = y;
    // Row r holds cells row_first[r] + 1 to row_first[r + 1]. With row_first 0, 3, 6, cell 3 stays
    // in row 0 at col 2, and cell 4 moves to row 1 at col 0.
    int row = 0;
    while (sweep_.row_first[row + 1] < icel) ++row;
    cell->row = sweep_.row_steps[row];
    cell->col = icel - 1 - sweep_.row_first[row];
    // Moving past the placed cell makes a repeated position line an order error too.
    next_icel_ = icel + 1;
    previous_line_ = number;
    return true;
  }
  // Serves the message only: a centre that matches an earlier cell is misplaced, while one that
  // matches none points to other parameters. It finds something only once a cell has been placed,
  // so previous_line_ is set by then.
  for (int icel = 1; icel < next_icel_; ++icel) {
    if (prints_as(icel)) {
      return fail(number, where + " is out of the sweep order after the cell of line " +
                              std::to_string(previous_line_));
    }
  }
  return fail(number, where + " is not the centre of a cell of the grid of " +
                          std::string(params_name_) + " (pas " + recio::shortest(params_.pas) +
                          ", " + std::to_string(sweep_.cells) +
                          " cells): the result file and the parameters are not of one run");
}

bool Parser::read_cell(Result* out) {
  std::string_view line;
  int number = 0;
  if (!next_line("the position line", &line, &number)) return false;
  std::vector<std::string_view> fields;
  const Columns& columns = layout::position().columns;
  if (!split(line, number, columns, true, columns.per_line, "a position line", &fields)) {
    return false;
  }
  Cell cell;
  cell.line = number;
  // x and y must be numbers because they identify the cell; z and the yearly values may be
  // unprintable and are merely counted.
  for (int f = 0; f < 2; ++f) {
    double v = 0;
    if (recio::read_printed(fields[static_cast<std::size_t>(f)], &v) != recio::Printed::kNumber) {
      return fail(number, std::string("cannot place a cell whose ") + (f == 0 ? "x" : "y") +
                              " reads " + quote(trim(fields[static_cast<std::size_t>(f)])));
    }
  }
  if (!place(line, number, &cell)) return false;
  switch (recio::read_printed(fields[2], &cell.z)) {
    case recio::Printed::kNumber:
      break;
    case recio::Printed::kNotNumber:
      ++out->z_not_numbers;
      break;
    case recio::Printed::kNotPrinted:
      return fail(number, "cannot read a mean z from " + quote(trim(fields[2])));
  }

  const int n = params_.nannee;
  const std::string of_cell = " of the cell at line " + std::to_string(cell.line);
  // Sized before reading because the callbacks below store by index. parse comes here only when
  // nannee is above zero.
  cell.values.resize(static_cast<std::size_t>(n));
  cell.codes.resize(static_cast<std::size_t>(n));
  const bool values_ok =
      read_items(n, layout::values().columns, "values", "the values line" + of_cell,
                 [&](int k, std::string_view field, int at) {
                   switch (recio::read_printed(field, &cell.values[static_cast<std::size_t>(k)])) {
                     case recio::Printed::kNumber:
                       return true;
                     case recio::Printed::kNotNumber:
                       ++out->not_numbers;
                       return true;
                     case recio::Printed::kNotPrinted:
                       break;
                   }
                   return fail(at, "cannot read a value from " + quote(trim(field)));
                 });
  if (!values_ok) return false;
  const bool codes_ok = read_items(
      n, layout::codes().columns, "codes", "the codes line" + of_cell,
      [&](int k, std::string_view field, int at) {
        // The whole untrimmed field is compared, so a padded digit or any other number is refused.
        if (field == "0" || field == "1") {
          cell.codes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(field[0] - '0');
          return true;
        }
        return fail(at, "cannot read a year code from " + quote(field) + ": it is 0 or 1");
      });
  if (!codes_ok) return false;
  // The cell is added only once all its lines have been read, so a failure never leaves a partial
  // cell in the list.
  out->cells.push_back(std::move(cell));
  return true;
}

// Sets error_ before anything can fail and empties `out`. After a failure `out` still holds the
// years and cells read until then, so callers must go by the return value.
bool Parser::parse(Result* out, std::string* error) {
  error_ = error;
  *out = Result();
  if (!read_header(out)) return false;
  while (pos_ < lines_.size()) {
    // Lines of blanks are allowed at the end only.
    std::size_t rest = pos_;
    while (rest < lines_.size() && is_blank(lines_[rest])) ++rest;
    // pos_ has not moved: when text follows the blank lines, the first blank one is handed on as
    // if it began a cell, not skipped.
    if (rest == lines_.size()) break;
    if (params_.nannee <= 0) {
      return fail(static_cast<int>(pos_) + 1, "a run of " + std::to_string(params_.nannee) +
                                                  " years has no cell, found " +
                                                  quote(lines_[pos_]));
    }
    if (!read_cell(out)) return false;
  }
  return true;
}

}  // namespace

// `k` counts from 0, unlike the year index of Tables. A year with code 1 whose value is NaN has no
// value, and neither has a year with code 0, whatever number is printed for it.
bool has_value(const Cell& cell, int k) {
  const auto i = static_cast<std::size_t>(k);
  return cell.codes[i] == 1 && !std::isnan(cell.values[i]);
}

// A new parser for each call starts at the first line and the first cell. `error` is written only
// on failure, and `out` keeps no view of `text`.
bool read_result(std::string_view name, std::string_view text, std::string_view params_name,
                 const Params& params, const Sweep& sweep, Result* out, std::string* error) {
  Parser parser(name, text, params_name, params, sweep);
  return parser.parse(out, error);
}

}  // namespace run
