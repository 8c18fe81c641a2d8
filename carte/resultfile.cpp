// Reading a result file by its fixed columns.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "carte/carte.hpp"
#include "carte/text.hpp"

namespace carte {
namespace {

// The column make-up of one kind of line: `lead` blanks, then fields of `width` columns with
// `gap` blanks between them and nothing after the last.
struct Layout {
  int lead;
  int width;
  int gap;
  // Each field is counted with its gap and the last gap is taken off again: three position fields
  // give 0 + 3 * 12 - 2 = 34 columns.
  int columns(int count) const { return lead + count * (width + gap) - gap; }
};

// years and values: "(80(i6,1x))", "(80(f6.2,1x))"
constexpr Layout kSixWide{0, 6, 1};
// codes: "(2x,80(i1,6x))"; from the 81st code on, a line begins directly with a code
constexpr Layout kFirstCodes{2, 1, 6};
constexpr Layout kLaterCodes{0, 1, 6};
// position: "(f10.2,2x,f10.2,2x,f10.2)"
constexpr Layout kPosition{0, 10, 2};
constexpr int kPositionFields = 3;

// Strips blanks only, so a tab stays and makes a field unreadable. The result is a view into the
// same text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

// The lines are views into `text`, which must outlive them. A newline at the very end adds no
// empty line, while one in the middle does: "a\n\nb" gives three lines. Empty text gives none.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string_view line =
        end == std::string_view::npos ? text.substr(start) : text.substr(start, end - start);
    // Dropping the carriage return lets files with either line ending meet the exact column counts
    // checked in split.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// What a printed real field holds.
enum class Field { kNumber, kNotNumber, kBad };

// Reads a field written under Fw.d: a fixed-point number, asterisks filling the field, or
// NaN, Inf or Infinity with an optional minus sign.  `v` gets the number, or NaN.
Field read_real(std::string_view field, double* v) {
  *v = std::numeric_limits<double>::quiet_NaN();
  const std::string_view t = trim(field);
  if (t.empty()) return Field::kBad;
  // This looks at the untrimmed field, because an overflow fills the full width; asterisks with
  // blanks beside them fall through to kBad.
  if (field.find_first_not_of('*') == std::string_view::npos) return Field::kNotNumber;
  std::string_view word = t;
  if (word.front() == '-') word.remove_prefix(1);
  if (t == "NaN" || word == "Inf" || word == "Infinity") return Field::kNotNumber;
  // The fixed format leaves an exponent unread, so "1e5" stops at the "e" and fails the test on
  // the end pointer below.
  const auto res = std::from_chars(t.data(), t.data() + t.size(), *v, std::chars_format::fixed);
  if (res.ec != std::errc() || res.ptr != t.data() + t.size()) {
    *v = std::numeric_limits<double>::quiet_NaN();
    // A parse that stopped early has already stored a number, such as the 1 of "1e5", so NaN is
    // put back.
    return Field::kBad;
  }
  return Field::kNumber;
}

// Iw as the run prints a year: right-aligned in w columns, asterisks when it does not fit.
std::string edit_year(std::int32_t year, int width) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%*d", width, static_cast<int>(year));
  // The width in "%*d" is a minimum, so a longer number is written out whole and n shows the
  // overflow: 1234567 in six columns gives n = 7 and hence six asterisks.
  if (n > width) return std::string(static_cast<std::size_t>(width), '*');
  return buf;
}

// One forward pass over the lines: the header, then for each cell a position line, its values
// lines and its codes lines. Each step returns false once the error is set, and the first failure
// ends the parse. The object holds views and references, so the name, the text, the parameters and
// the grid must outlive it.
class Parser {
 public:
  Parser(std::string_view name, std::string_view text, std::string_view params_name,
         const Params& params, const Grid& grid)
      : name_(name),
        lines_(split_lines(text)),
        params_name_(params_name),
        params_(params),
        grid_(grid) {}

  bool parse(Result* out, std::string* error);

 private:
  // Takes the next line into `line` and its number into `number`; at the end of the file
  // fails with "the file ends before <what>".
  bool next_line(const std::string& what, std::string_view* line, int* number);
  // Splits `line` into `count` fields under `layout`; `what` names the line in a message.
  bool split(std::string_view line, int number, const Layout& layout, int count,
             const std::string& what, std::vector<std::string_view>* fields);
  // Reads `count` items over as many lines as kItemsPerLine needs, the first line under
  // `first` and the others under `later`, handing each field and its index to `take`.
  template <typename Take>
  bool read_items(int count, const Layout& first, const Layout& later, const char* noun,
                  const std::string& what, Take&& take);
  bool read_header(Result* out);
  bool read_cell(int previous_index, int previous_line, Result* out);
  bool place(std::string_view xtext, std::string_view ytext, int number, Cell* cell);
  // Needs error_, which parse sets before anything else. It always returns false, so a caller can
  // report and leave in one statement.
  bool fail(int number, const std::string& cause) {
    *error_ = std::string(name_) + ":" + std::to_string(number) + ": " + cause;
    return false;
  }

  std::string_view name_;
  std::vector<std::string_view> lines_;
  std::string_view params_name_;
  const Params& params_;
  const Grid& grid_;
  // Index of the next unread line. Only next_line advances it, so the line number in a message is
  // this index plus one.
  std::size_t pos_ = 0;
  std::string* error_ = nullptr;
};

bool Parser::next_line(const std::string& what, std::string_view* line, int* number) {
  if (pos_ == lines_.size()) {
    return fail(static_cast<int>(std::max<std::size_t>(lines_.size(), 1)),
                "the file ends before " + what);
  }
  *number = static_cast<int>(pos_) + 1;
  *line = lines_[pos_++];
  return true;
}

bool Parser::split(std::string_view line, int number, const Layout& layout, int count,
                   const std::string& what, std::vector<std::string_view>* fields) {
  const int columns = layout.columns(count);
  // The exact length is settled first, which keeps every index and substr below inside the line
  // and rules out anything after the last field.
  if (static_cast<int>(line.size()) != columns) {
    return fail(number, what + " has " + std::to_string(columns) + " columns, this one has " +
                            std::to_string(line.size()) + ": " + quote(line));
  }
  fields->clear();
  int col = 0;
  // Advances the same `col` as the field loop, so calls must follow the order of the columns.
  // Messages count columns from 1.
  auto expect_blanks = [&](int n) {
    for (int i = 0; i < n; ++i, ++col) {
      if (line[col] != ' ') {
        return fail(number, "expected a blank in column " + std::to_string(col + 1) + ", found " +
                                quote(line.substr(col, 1)) + " in " + quote(line));
      }
    }
    return true;
  };
  if (!expect_blanks(layout.lead)) return false;
  for (int k = 0; k < count; ++k) {
    if (k > 0 && !expect_blanks(layout.gap)) return false;
    fields->push_back(line.substr(col, layout.width));
    col += layout.width;
  }
  return true;
}

// Handles lists that wrap: with 80 items per line, 100 codes take a first line of 2 + 80 * 7 - 6 =
// 556 columns and a second of 20 * 7 - 6 = 134. A count of zero or less reads no line.
template <typename Take>
bool Parser::read_items(int count, const Layout& first, const Layout& later, const char* noun,
                        const std::string& what, Take&& take) {
  std::vector<std::string_view> fields;
  for (int done = 0; done < count;) {
    const int here = std::min(kItemsPerLine, count - done);
    std::string_view line;
    int number = 0;
    if (!next_line(what, &line, &number)) return false;
    const std::string line_kind = "a line of " + std::to_string(here) + " " + noun;
    if (!split(line, number, done == 0 ? first : later, here, line_kind, &fields)) return false;
    for (int i = 0; i < here; ++i) {
      // The index runs on across lines, so the first item of a second line continues from the
      // first line. `take` must set the error itself before it returns false.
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
    // Blanks are tolerated here, so the line need not be strictly empty.
    if (!is_blank(line)) {
      return fail(number, std::string(params_name_) + " gives " + std::to_string(n) +
                              " years, so the header should be empty, found " + quote(line));
    }
    return true;
  }
  // The years come from the parameters; the header only has to confirm them.
  for (int k = 0; k < n; ++k) out->years.push_back(params_.first_year + k);
  return read_items(n, kSixWide, kSixWide, "years", "the header of years",
                    [&](int k, std::string_view field, int number) {
                      const std::int32_t year = out->years[static_cast<std::size_t>(k)];
                      // Comparing the printed form, blanks included, means a misaligned year is
                      // refused and a year too wide for its field matches its asterisks.
                      if (field == edit_year(year, kSixWide.width)) return true;
                      return fail(number, "year " + std::to_string(k + 1) + " reads " +
                                              quote(trim(field)) + ", " +
                                              std::string(params_name_) + " gives " +
                                              std::to_string(year));
                    });
}

// Turns the printed centre into a column and row, and fills the cell only after every check has
// passed.
bool Parser::place(std::string_view xtext, std::string_view ytext, int number, Cell* cell) {
  double x = 0, y = 0;
  if (read_real(xtext, &x) != Field::kNumber) {
    return fail(number, "cannot place a cell whose x reads " + quote(trim(xtext)));
  }
  if (read_real(ytext, &y) != Field::kNumber) {
    return fail(number, "cannot place a cell whose y reads " + quote(trim(ytext)));
  }
  const std::string where =
      "the cell at (" + std::string(trim(xtext)) + ", " + std::string(trim(ytext)) + ")";
  // Rounds to the nearest whole step from the origin: with xorig 100 and pas 10, an x of 118 gives
  // 1.8 and so column 2. Whether it is near enough is tested further down.
  const double fcol = std::round((x - grid_.xorig) / grid_.pas);
  const double frow = std::round((y - grid_.yorig) / grid_.pas);
  // The test is negated so that a NaN, which fails every comparison, counts as outside. It must
  // precede the casts, since converting a double beyond the range of int is undefined.
  if (!(fcol >= 0 && fcol < grid_.ncols && frow >= 0 && frow < grid_.nrows)) {
    return fail(number, where + " lies outside the grid of " + std::to_string(grid_.ncols) +
                            " by " + std::to_string(grid_.nrows) + " cells of " +
                            std::string(params_name_));
  }
  const int col = static_cast<int>(fcol), row = static_cast<int>(frow);
  // A printed centre is the 4-byte rounding of the sweep's running sum with two decimals;
  // anything within a quarter step of a centre, or within that rounding, is that centre.
  auto off_centre = [&](double printed, double centre) {
    // Two decimals round by up to 0.005 and a 4-byte real by about 6e-8 of its size; both
    // constants lie just above that. The slack matters only on fine grids: at a centre of 100000
    // it is 0.016, more than a quarter step only when pas is below 0.064.
    const double slack = 0.006 + std::fabs(centre) * 1e-7;
    return std::fabs(printed - centre) > std::max(0.25 * grid_.pas, slack);
  };
  if (off_centre(x, grid_.x_centre(col)) || off_centre(y, grid_.y_centre(row))) {
    return fail(number,
                where + " is not on a cell centre of the grid of " + std::string(params_name_));
  }
  // The coordinates are kept as printed, not replaced by the computed centre.
  cell->x = x;
  cell->y = y;
  cell->col = col;
  cell->row = row;
  return true;
}

// The cell is built locally and appended only when all its lines have been read, so `out` never
// holds half a cell. The counts of non-numbers may already have grown when it fails.
bool Parser::read_cell(int previous_index, int previous_line, Result* out) {
  std::string_view line;
  int number = 0;
  if (!next_line("the position line", &line, &number)) return false;
  std::vector<std::string_view> fields;
  if (!split(line, number, kPosition, kPositionFields, "a position line", &fields)) {
    return false;
  }
  Cell cell;
  cell.line = number;
  if (!place(fields[0], fields[1], number, &cell)) return false;
  // Cells are numbered along each row, then row by row: with 10 columns, row 2 and column 3 give
  // 23. The index must rise strictly, so a repeated cell is refused while skipped cells are
  // allowed.
  const int index = cell.row * grid_.ncols + cell.col;
  if (index <= previous_index) {
    return fail(number, "the cell at (" + std::string(trim(fields[0])) + ", " +
                            std::string(trim(fields[1])) +
                            ") is out of the sweep order after the cell of line " +
                            std::to_string(previous_line));
  }
  switch (read_real(fields[2], &cell.z)) {
    case Field::kNumber:
      break;
    case Field::kNotNumber:
      // A mean z that is not a number is counted and stays NaN; it does not reject the cell.
      ++out->z_not_numbers;
      break;
    case Field::kBad:
      return fail(number, "cannot read a mean z from " + quote(trim(fields[2])));
  }

  const int n = params_.nannee;
  const std::string of_cell = " of the cell at line " + std::to_string(cell.line);
  // Both arrays get their full size here because the lambdas below store by index. parse lets no
  // cell through unless the number of years is positive.
  cell.values.resize(static_cast<std::size_t>(n));
  cell.codes.resize(static_cast<std::size_t>(n));
  const bool values_ok =
      read_items(n, kSixWide, kSixWide, "values", "the values line" + of_cell,
                 [&](int k, std::string_view field, int at) {
                   switch (read_real(field, &cell.values[static_cast<std::size_t>(k)])) {
                     case Field::kNumber:
                       return true;
                     case Field::kNotNumber:
                       // The value stays NaN, which has_value later reads as no value, whatever
                       // the code says.
                       ++out->not_numbers;
                       return true;
                     case Field::kBad:
                       break;
                   }
                   return fail(at, "cannot read a value from " + quote(trim(field)));
                 });
  if (!values_ok) return false;
  const bool codes_ok = read_items(
      n, kFirstCodes, kLaterCodes, "codes", "the codes line" + of_cell,
      [&](int k, std::string_view field, int at) {
        // The field is compared untrimmed and is one column wide, so a blank is refused like any
        // other character.
        if (field == "0" || field == "1") {
          cell.codes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(field[0] - '0');
          return true;
        }
        return fail(at, "cannot read a year code from " + quote(field) + ": it is 0 or 1");
      });
  if (!codes_ok) return false;
  out->cells.push_back(std::move(cell));
  return true;
}

// Clears `out` first, so nothing of an earlier result remains. After a failure it can still hold
// the cells read before the bad line.
bool Parser::parse(Result* out, std::string* error) {
  error_ = error;
  *out = Result();
  if (!read_header(out)) return false;
  // Starting at -1 lets the cell with index 0 pass the strict order test.
  int previous_index = -1, previous_line = 0;
  while (pos_ < lines_.size()) {
    // Lines of blanks are allowed at the end only.
    std::size_t rest = pos_;
    while (rest < lines_.size() && is_blank(lines_[rest])) ++rest;
    // Only blank lines are left, so the file ends well. Otherwise pos_ has not moved, and a blank
    // line between cells goes to read_cell, which refuses it as a position line.
    if (rest == lines_.size()) break;
    if (params_.nannee <= 0) {
      return fail(static_cast<int>(pos_) + 1, "a run of " + std::to_string(params_.nannee) +
                                                  " years has no cell, found " +
                                                  quote(lines_[pos_]));
    }
    if (!read_cell(previous_index, previous_line, out)) return false;
    const Cell& cell = out->cells.back();
    previous_index = cell.row * grid_.ncols + cell.col;
    previous_line = cell.line;
  }
  return true;
}

}  // namespace

// A code of 1 is not enough: asterisks or NaN printed under it still mean no value. k is not
// checked and must be a valid year index of the cell.
bool has_value(const Cell& cell, int k) {
  const auto i = static_cast<std::size_t>(k);
  return cell.codes[i] == 1 && !std::isnan(cell.values[i]);
}

bool parse_result(std::string_view name, std::string_view text, std::string_view params_name,
                  const Params& params, const Grid& grid, Result* out, std::string* error) {
  Parser parser(name, text, params_name, params, grid);
  return parser.parse(out, error);
}

}  // namespace carte
