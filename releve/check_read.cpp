// releve check, the reading: the point file record by record with the run's reader, and each
// way the reader misreads it without a word.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recio/recio.hpp"
#include "releve/check_parts.hpp"
#include "releve/internal.hpp"
#include "run/run.hpp"

namespace releve::detail {
namespace {

// Reads the point file in two ways at once: as raw text cut into lines, and record by record
// through the run's own reader. The span the reader returns gives line numbers from 1, which lead
// back to the raw lines, so messages can quote what was consumed. open must succeed first;
// note_cr_only then flags lines, and read_records passes good records to spread and place and bad
// ones to not_a_record. finding prints at once, while list stores lines for the later report.
bool separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

// The values of a line as the reader separates them, with where each starts.
struct Token {
  // Offset in the line, kept so that the original text from this value on can be quoted with its
  // separators.
  std::size_t at;
  std::string_view text;
};
std::vector<Token> tokens_of(std::string_view line) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  // Runs of separators count as one, so empty fields vanish: "1,,2" gives "1" at 0 and "2" at 3.
  // Separators at the end of the line leave begin at the end, and no token is added.
  while (i < line.size()) {
    while (i < line.size() && separator(line[i])) ++i;
    const std::size_t begin = i;
    while (i < line.size() && !separator(line[i])) ++i;
    if (i > begin) tokens.push_back({begin, line.substr(begin, i - begin)});
  }
  return tokens;
}

bool is_number(std::string_view t) {
  double v = 0;
  return recio::to_real(t, &v);
}

// A line for the report, its CRs shown.
std::string shown(std::string_view line) {
  std::string s;
  // The cut at 120 counts characters of the line before CRs are expanded, so the result can be
  // longer than that.
  for (const char c : line.substr(0, 120)) s += c == '\r' ? std::string("\\r") : std::string(1, c);
  if (line.size() > 120) s += "...";
  return s;
}

}  // namespace

// Both arguments are kept as references and must outlive the Check.
Check::Check(const CheckOptions& o, std::ostream& out) : o_(o), out_(out) {}

bool Check::open(std::string* error) {
  if (empty_file(o_.params)) {
    *error = empty_params(o_.params);
    return false;
  }
  if (!run::read_setup(o_.params, recio::Status::kOld, p_, *sweep_, error)) return false;
  // A point file given in the options wins; otherwise the name in the parameters is taken beside
  // the parameter file, which is why the setup is read first.
  path_ = o_.points.empty() ? beside(o_.params, p_.point_file()) : o_.points;
  if (!read_file(path_, &text_, error)) return false;
  // The lines are views into text_, so text_ must not change from here on.
  lines_ = tool::split_lines(text_);
  // Indexed by line number from 1, hence the extra slot; slot 0 stays unused.
  cr_only_.assign(lines_.size() + 1, false);
  bom_ = text_.size() >= 3 && text_.compare(0, 3, "\xEF\xBB\xBF") == 0;
  placer_ = std::make_unique<Placer>(p_, *sweep_);
  cell_records_.assign(static_cast<std::size_t>(sweep_->cells) + 1, 0);
  // Opened last, once the text and tables are ready; read_records closes the unit after the last
  // record.
  return recio::open(run::kPointUnit, path_, recio::Status::kOld, recio::Access::kSequential, 0,
                     recio::Branch::kError, error) == recio::kDone;
}

std::string_view Check::line_at(std::int64_t n) const {
  // A number outside the file gives an empty view, so callers need not test the range.
  return n >= 1 && n <= static_cast<std::int64_t>(lines_.size())
             ? lines_[static_cast<std::size_t>(n - 1)]
             : std::string_view();
}

std::string Check::record_text(const Lines& lines) const {
  std::string t;
  for (std::int64_t n = lines.first; n <= lines.last; ++n) {
    if (n > lines.first) t += " / ";
    t += shown(line_at(n));
  }
  return t;
}

bool Check::is_cr_only(std::int64_t n) const {
  return n >= 1 && n <= static_cast<std::int64_t>(lines_.size()) &&
         cr_only_[static_cast<std::size_t>(n)];
}

void Check::finding(std::int64_t line, const std::string& what, bool misreads) {
  out_ << path_ << ", line " << line << ": " << what << "\n";
  // A remark is reported too, but it does not change the values read and so is not counted as a
  // misreading.
  if (misreads) ++misread_;
}

void Check::list(std::string_view kind, std::int64_t line, const std::string& text) {
  if (o_.list == kind) listed_.push_back({line, text});
}

void Check::note_cr_only() {
  // CRs not followed by LF: the reader sees one line where the file has many.
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].find('\r') == std::string_view::npos) continue;
    long long pieces = 0;
    // Counts the non-empty pieces between CRs. For "a\rb\r" the ends are 1, 3 and 4; the last
    // piece is empty, so the count is 2.
    for (std::size_t at = 0; at <= lines_[i].size();) {
      const std::size_t end = std::min(lines_[i].find('\r', at), lines_[i].size());
      pieces += end > at;
      at = end + 1;
    }
    cr_only_[i + 1] = true;
    const auto line = static_cast<std::int64_t>(i + 1);
    finding(line,
            "CR-only line ends: the line holds " + std::to_string(pieces) +
                " lines ended by a CR alone, which the run reads as one line, taking only its "
                "first record; convert the line ends to CR LF or LF",
            true);
    list("not-record", line, shown(lines_[i]));
  }
}

void Check::read_records() {
  run::Point point;
  std::string error;
  for (;;) {
    // A fresh span for each read, so that nothing from the record before is left in it.
    recio::ReadSpan span;
    const int rc = run::read_point(run::kPointUnit, &point, recio::Branch::kBoth, &error, &span);
    if (rc == recio::kEnd) {
      // Values had been taken when the file ran out, so a record was cut short; with 0 the file
      // ended cleanly between records.
      if (span.failed_item > 0) {
        finding(span.first_line,
                "the file ends inside a record (" + std::to_string(span.failed_item) +
                    " of its 5 values): the run does not use it",
                true);
        list("not-record", span.first_line, record_text({span.first_line, span.last_line}));
      }
      break;
    }
    if (rc == recio::kError) {
      not_a_record(span, error);
      // The check goes on past a bad line to name later ones as well, though the run itself would
      // stop there.
      continue;
    }
    spread(span);
    place(point, span);
  }
  recio::close(run::kPointUnit);
}

void Check::not_a_record(const recio::ReadSpan& span, const std::string& error) {
  std::string what = "not a record, and the run stops here: " + error;
  const std::vector<Token> tokens = tokens_of(line_at(span.last_line));
  // Tested before the header guess, because a byte-order mark stuck to the first number also keeps
  // that token from reading as one.
  if (span.last_line == 1 && bom_) {
    what += " (the file starts with a byte-order mark: save it without one)";
  } else if (span.failed_item == 0 && !tokens.empty() && !is_number(tokens[0].text)) {
    what += " (a header line? the point file holds records only)";
  }
  // note_cr_only has already named and counted a flagged line; a second finding would count it
  // twice.
  if (!is_cr_only(span.last_line)) finding(span.last_line, what, true);
  list("not-record", span.last_line, shown(line_at(span.last_line)));
}

// A record over several lines, and one whose last line holds more than it took.
void Check::spread(const recio::ReadSpan& span) {
  const bool multi_line = span.first_line != span.last_line;
  if (multi_line) {
    const std::string text = record_text({span.first_line, span.last_line});
    std::string what = "the record took its values from lines " + std::to_string(span.first_line) +
                       " to " + std::to_string(span.last_line) + ": " + text +
                       " (an empty field or a missing value?)";
    if (span.dropped_text) {
      what += "; the rest of line " + std::to_string(span.last_line) + " is dropped";
    }
    finding(span.first_line, what, true);
    list("multi-line", span.first_line, text);
  }
  // For a record over several lines the dropped rest is already part of the message above, and a
  // CR-only line has had its own.
  if (span.dropped_text && !multi_line && !is_cr_only(span.last_line)) too_many_values(span);
}

// The values the read dropped from its line: more values (a decimal comma?) or a remark.
void Check::too_many_values(const recio::ReadSpan& span) {
  const std::string_view last = line_at(span.last_line);
  const std::vector<Token> tokens = tokens_of(last);
  const std::size_t taken = 5;
  // With five tokens or fewer there is no further value to name, so nothing is reported.
  if (taken >= tokens.size()) return;
  const Token& first_dropped = tokens[taken];
  const std::string rest = shown(last.substr(first_dropped.at));
  // The first dropped token decides: "1 2 3 4 5 dry" holds a remark, while "1 2 3 4 5 6" holds a
  // value too many.
  if (!is_number(first_dropped.text)) {
    finding(span.last_line, "a remark after the five values, which the run drops: \"" + rest + "\"",
            false);
    list("remark", span.last_line, shown(last));
    return;
  }
  std::string what = "the line holds " + std::to_string(tokens.size()) +
                     " values: the run takes five and drops \"" + rest + "\"";
  const Token& kept = tokens[taken - 1];
  const std::size_t end_of_value = kept.at + kept.text.size();
  // The guess needs a comma directly between the fifth value and the next. In "1 2 3 4 5,6" the 5
  // ends at offset 9, where the comma stands, and the 6 starts at 10; in "5, 6" the space breaks
  // the match. A further token exists here, so the index stays inside the line.
  if (end_of_value + 1 == first_dropped.at && last[end_of_value] == ',') {
    what += " (a decimal comma? the run reads \"" + std::string(kept.text) + "," +
            std::string(first_dropped.text) + "\" as " + std::string(kept.text) + " and " +
            std::string(first_dropped.text) + ")";
  }
  finding(span.last_line, what, true);
  list("long", span.last_line, shown(last));
}

}  // namespace releve::detail
