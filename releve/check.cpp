// releve check: what the run will make of each record of a point file, read with the run's own
// reader, sweep, cell tests and aggregation.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recio/recio.hpp"
#include "releve/internal.hpp"
#include "releve/releve.hpp"
#include "run/run.hpp"

namespace releve {

const ListKind kListKinds[] = {
    {"multi-line", "records whose values came from more than one line"},
    {"long", "lines holding more than five values, the rest dropped"},
    {"remark", "lines with a remark after their five values, which the run drops"},
    {"not-record", "lines that are not records (a header, a byte-order mark, a bad value)"},
    {"one-cell", "records in one cell"},
    {"two-cells", "records in two cells or more (on a shared edge within rounding)"},
    {"edge", "records on a cell edge, and so in no cell"},
    {"outside", "records outside the grid"},
    {"small-x", "records with x below 0.01, left out"},
    {"years", "records with a year outside the run's years"},
    {"low-z", "records with z not above 10, left out of the cell's mean height"},
    {"written", "cells written to the result files"},
    {"one-year", "cells left out for data in one year only"},
};
const int kListKindCount = static_cast<int>(std::size(kListKinds));

namespace {

using detail::count_of;
using recio::shortest;

bool separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

// The values of a line as the reader separates them, with where each starts.
struct Token {
  std::size_t at;
  std::string_view text;
};
std::vector<Token> tokens_of(std::string_view line) {
  std::vector<Token> tokens;
  std::size_t i = 0;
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
  for (const char c : line.substr(0, 120)) s += c == '\r' ? std::string("\\r") : std::string(1, c);
  if (line.size() > 120) s += "...";
  return s;
}

struct Listed {
  std::int64_t line;
  std::string text;
};

}  // namespace

int check(const CheckOptions& o, tool::Program& program) {
  std::ostream& out = program.out();
  if (!o.list.empty()) {
    bool known = false;
    for (const ListKind& k : kListKinds) known |= o.list == k.name;
    if (!known) {
      std::string names;
      for (const ListKind& k : kListKinds) names += std::string(names.empty() ? "" : ", ") + k.name;
      return program.fail("--list " + o.list + ": not a kind; the kinds are " + names);
    }
  }
  const std::string_view list = o.list;

  run::Params p;
  std::string error;
  const auto sweep = std::make_unique<run::Sweep>();
  if (!run::read_setup(o.params, recio::Status::kOld, p, *sweep, &error)) {
    return program.fail(error);
  }
  const std::string path = o.points.empty() ? detail::beside(o.params, p.point_file()) : o.points;
  std::string text;
  if (!detail::read_file(path, &text, &error)) return program.fail(error);
  // The lines as the run's reader sees them: ended by LF, a CR before it dropped.
  const std::vector<std::string_view> lines = tool::split_lines(text);
  auto line_at = [&](std::int64_t n) {
    return n >= 1 && n <= static_cast<std::int64_t>(lines.size())
               ? lines[static_cast<std::size_t>(n - 1)]
               : std::string_view();
  };
  if (recio::open(run::kPointUnit, path, recio::Status::kOld, recio::Access::kSequential, 0,
                  recio::Branch::kError, &error) != recio::kDone) {
    return program.fail(error);
  }

  const std::int32_t last_year = run::year_at(p, p.nannee);
  out << o.params << ": " << count_of(sweep->cells, "cell", "cells") << " visited in "
      << count_of(sweep->rows, "row", "rows") << ", cells of " << shortest(p.pas) << ", years "
      << p.first_year << "-" << last_year << "; point file " << path << "\n";

  long long misread = 0;
  std::vector<Listed> listed;
  auto finding = [&](std::int64_t line, const std::string& what, bool misreads) {
    out << path << ", line " << line << ": " << what << "\n";
    if (misreads) ++misread;
  };
  auto record_text = [&](const recio::ReadSpan& span) {
    std::string t;
    for (std::int64_t n = span.first_line; n <= span.last_line; ++n) {
      if (n > span.first_line) t += " / ";
      t += shown(line_at(n));
    }
    return t;
  };

  // Lines whose CRs are not followed by LF: the reader sees one line where the file has many.
  std::vector<bool> cr_only(lines.size() + 1, false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find('\r') == std::string_view::npos) continue;
    long long pieces = 0;
    for (std::size_t at = 0; at <= lines[i].size();) {
      const std::size_t end = std::min(lines[i].find('\r', at), lines[i].size());
      pieces += end > at;
      at = end + 1;
    }
    cr_only[i + 1] = true;
    finding(static_cast<std::int64_t>(i + 1),
            "CR-only line ends: the line holds " + std::to_string(pieces) +
                " lines ended by a CR alone, which the run reads as one line, taking only its "
                "first record; convert the line ends to CR LF or LF",
            true);
    if (list == "not-record") {
      listed.push_back({static_cast<std::int64_t>(i + 1), shown(lines[i])});
    }
  }
  auto is_cr_only = [&](std::int64_t n) {
    return n >= 1 && n <= static_cast<std::int64_t>(lines.size()) &&
           cr_only[static_cast<std::size_t>(n)];
  };
  const bool bom = text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0;

  const auto tables = std::make_unique<run::Tables>();
  std::vector<int> icels(run::kMaxCells);
  const double half = p.pas / 2;
  // The outer bounds of the grid, to pass quickly over records far from it.
  double gx0 = 0, gx1 = -1, gy0 = 0, gy1 = -1;
  if (sweep->cells > 0) {
    gx0 = *std::min_element(sweep->xcent.begin(), sweep->xcent.begin() + sweep->cells) - half;
    gx1 = *std::max_element(sweep->xcent.begin(), sweep->xcent.begin() + sweep->cells) + half;
    gy0 = sweep->row_y[0] - half;
    gy1 = sweep->row_y[sweep->rows - 1] + half;
  }
  // A record in no cell lies on an edge when it is within half a step of a centre along x
  // and along y once the run's strict tests are taken as non-strict.
  auto on_edge = [&](double x, double y) {
    if (!(x >= gx0 && x <= gx1 && y >= gy0 && y <= gy1)) return false;
    for (int c = 0; c < sweep->cells; ++c) {
      const double dx = x - sweep->xcent[c], dy = y - sweep->ycent[c];
      if (dx >= -half && dx <= half && dy >= -half && dy <= half) return true;
    }
    return false;
  };
  auto cell_text = [&](int icel) {
    return "cell " + std::to_string(icel) + " at " + shortest(sweep->xcent[icel - 1]) + " " +
           shortest(sweep->ycent[icel - 1]);
  };

  long long records = 0, in_cell = 0, in_two = 0, edge = 0, outside = 0, small_x = 0;
  long long years_out = 0, low_z = 0;
  run::Point point;
  const auto& [year, x, y, z, value] = point;
  for (;;) {
    recio::ReadSpan span;
    const int rc = run::read_point(run::kPointUnit, &point, recio::Branch::kBoth, &error, &span);
    if (rc == recio::kEnd) {
      if (span.failed_item > 0) {
        finding(span.first_line,
                "the file ends inside a record (" + std::to_string(span.failed_item) +
                    " of its 5 values): the run does not use it",
                true);
        if (list == "not-record") listed.push_back({span.first_line, record_text(span)});
      }
      break;
    }
    if (rc == recio::kError) {
      std::string what = "not a record, and the run stops here: " + error;
      if (span.last_line == 1 && bom) {
        what += " (the file starts with a byte-order mark: save it without one)";
      } else if (span.failed_item == 0 && !tokens_of(line_at(span.last_line)).empty() &&
                 !is_number(tokens_of(line_at(span.last_line))[0].text)) {
        what += " (a header line? the point file holds records only)";
      }
      if (!is_cr_only(span.last_line)) {
        finding(span.last_line, what, true);
      }
      if (list == "not-record") listed.push_back({span.last_line, shown(line_at(span.last_line))});
      continue;
    }
    ++records;
    const bool multi_line = span.first_line != span.last_line;
    if (multi_line) {
      std::string what = "the record took its values from lines " +
                         std::to_string(span.first_line) + " to " + std::to_string(span.last_line) +
                         ": " + record_text(span) + " (an empty field or a missing value?)";
      if (span.dropped_text) {
        what += "; the rest of line " + std::to_string(span.last_line) + " is dropped";
      }
      finding(span.first_line, what, true);
      if (list == "multi-line") listed.push_back({span.first_line, record_text(span)});
    }
    if (span.dropped_text && !multi_line && !is_cr_only(span.last_line)) {
      // The values the read took from its last line, the rest of which it dropped.
      std::size_t taken = 5;
      for (std::int64_t n = span.first_line; n < span.last_line; ++n) {
        taken -= std::min(taken, tokens_of(line_at(n)).size());
      }
      const std::string_view last = line_at(span.last_line);
      const std::vector<Token> tokens = tokens_of(last);
      if (taken < tokens.size()) {
        const Token& first_dropped = tokens[taken];
        const std::string rest = shown(last.substr(first_dropped.at));
        if (is_number(first_dropped.text)) {
          std::string what = "the line holds " + std::to_string(tokens.size()) +
                             " values: the run takes five and drops \"" + rest + "\"";
          const std::size_t end_of_value =
              taken > 0 ? tokens[taken - 1].at + tokens[taken - 1].text.size() : 0;
          if (taken > 0 && end_of_value + 1 == first_dropped.at && last[end_of_value] == ',') {
            what += " (a decimal comma? the run reads \"" + std::string(tokens[taken - 1].text) +
                    "," + std::string(first_dropped.text) + "\" as " +
                    std::string(tokens[taken - 1].text) + " and " +
                    std::string(first_dropped.text) + ")";
          }
          finding(span.last_line, what, true);
          if (list == "long") listed.push_back({span.last_line, shown(last)});
        } else {
          finding(span.last_line,
                  "a remark after the five values, which the run drops: \"" + rest + "\"", false);
          if (list == "remark") listed.push_back({span.last_line, shown(last)});
        }
      }
    }

    // The record's fate in the run, one guard per reason, as the run's aggregation takes them.
    std::string fate;
    std::string_view fate_kind;
    if (x < run::kMinX) {
      ++small_x;
      fate_kind = "small-x";
      fate = "no cell: x below 0.01";
    } else {
      const int n = run::find_cells(p, *sweep, x, y, icels.data(), run::kMaxCells);
      for (int i = 0; i < n; ++i) run::add_record(p, *tables, icels[i], year, z, value);
      if (n >= 1) {
        ++in_cell;
        fate_kind = n == 1 ? "one-cell" : "two-cells";
        if (n >= 2) ++in_two;
        for (int i = 0; i < n; ++i) fate += (i == 0 ? "" : " and ") + cell_text(icels[i]);
      } else if (on_edge(x, y)) {
        ++edge;
        fate_kind = "edge";
        fate = "no cell: on a cell edge";
      } else {
        ++outside;
        fate_kind = "outside";
        fate = "no cell: outside the grid";
      }
    }
    const bool year_out = run::year_index(p, year) == 0;
    years_out += year_out;
    const bool z_low = !(z > run::kMinZ);
    low_z += z_low;
    if (!list.empty() &&
        (list == fate_kind || (list == "years" && year_out) || (list == "low-z" && z_low))) {
      listed.push_back({span.first_line, record_text(span) + "  ->  " + fate});
    }
  }
  recio::close(run::kPointUnit);

  int with_data = 0, written = 0, one_year = 0;
  for (int icel = 1; icel <= sweep->cells; ++icel) {
    int years = 0, first = 0, last = 0;
    for (int k = 1; k <= p.nannee; ++k) {
      if (tables->p[run::Tables::at(icel, k)] != 1) continue;
      if (years++ == 0) first = k;
      last = k;
    }
    with_data += years > 0;
    const bool accepted =
        run::close_cell(p, *tables, icel, sweep->xcent[icel - 1], sweep->ycent[icel - 1]);
    written += accepted;
    one_year += !accepted && years == 1;
    if ((list == "written" && accepted) || (list == "one-year" && !accepted && years == 1)) {
      std::string t = cell_text(icel) + ": data in " + count_of(years, "year", "years");
      if (years > 0) {
        t += ", " + std::to_string(run::year_at(p, first)) +
             (years > 1 ? " to " + std::to_string(run::year_at(p, last)) : "");
      }
      listed.push_back({0, t});
    }
  }

  for (const Listed& l : listed) {
    if (l.line > 0) out << "line " << l.line << ": ";
    out << l.text << "\n";
  }
  out << count_of(records, "record", "records") << ": " << in_cell << " in a cell (" << in_two
      << " in two), " << edge << " on a cell edge, " << outside << " outside the grid";
  if (small_x > 0) out << ", " << small_x << " with x below 0.01";
  out << ", " << years_out << " outside " << p.first_year << "-" << last_year;
  if (low_z > 0) out << ", " << low_z << " with z not above 10";
  out << "; " << count_of(with_data, "cell", "cells") << " with data, " << written << " written, "
      << one_year << " with one year only\n";
  return misread > 0 ? kFound : kSuccess;
}

}  // namespace releve
