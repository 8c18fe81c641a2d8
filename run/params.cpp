// The parameters file, the checks of the parameters before a run, and the layout of the sweep.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

#include "recio/recio.hpp"
#include "run/internal.hpp"
#include "run/run.hpp"

namespace run {
namespace {

namespace fs = std::filesystem;

// The shortest text that reads back as `v`, as the run's messages give a value.
std::string text_of(double v) { return recio::shortest(v); }

// Whether the paths `a` and `b` name one file: the same device and inode when both exist,
// else the same path once the links of its folders are followed.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec) && !ec;
  std::error_code ec_a, ec_b;
  const fs::path ca = fs::weakly_canonical(a, ec_a), cb = fs::weakly_canonical(b, ec_b);
  return !ec_a && !ec_b && ca == cb;
}

const char* const kOrdinals[] = {"first", "second", "third", "fourth"};

// One of the six reads: its items and the names of the parameters they hold.
struct Read {
  std::initializer_list<recio::Item> items;
  std::initializer_list<const char*> names;
};

// The cells a sweep visits, counted without storing them and at most up to `cap` (a sweep
// that never ends stops there).  The same running sums and tests as lay_out.
long count_cells(const Params& p, double pas, long cap) {
  long cells = 0;
  double xcent = p.xorig - pas;
  double ycent = p.yorig;
  for (;;) {
    xcent += pas;
    if (!(xcent - p.xorig < p.xetend)) {
      ycent += pas;
      xcent = p.xorig;
      if (!(ycent - p.yorig < p.yetend)) return cells;
    }
    if (++cells > cap) return cells;
  }
}

// The smallest step with which the sweep of `p` visits at most kMaxCells cells, as a short
// decimal just above it; 0 when there is none (an infinite extent).
double smallest_step(const Params& p) {
  double lo = p.pas;  // does not fit
  double hi = 2 * std::max(std::fabs(p.xetend), std::fabs(p.yetend)) + 1;
  if (!std::isfinite(hi) || count_cells(p, hi, kMaxCells) > kMaxCells) return 0;
  for (int i = 0; i < 200 && lo < hi; ++i) {
    const double mid = lo + (hi - lo) / 2;
    if (mid <= lo || mid >= hi) break;
    (count_cells(p, mid, kMaxCells) > kMaxCells ? lo : hi) = mid;
  }
  // The decimal of fewest digits that fits and lies within a ten-thousandth of it.
  for (int digits = 1; digits <= 17; ++digits) {
    const double scale = std::pow(10.0, digits - 1 - std::floor(std::log10(hi)));
    const double shorter = std::ceil(hi * scale) / scale;
    if (shorter >= hi && shorter <= hi * (1 + 1e-4) &&
        count_cells(p, shorter, kMaxCells) <= kMaxCells) {
      return shorter;
    }
  }
  return hi;
}

}  // namespace

std::string Params::point_file() const {
  std::string name = nomfic;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

bool read_params(const std::string& path, recio::Status status, Params& p, std::string* error) {
  if (recio::open(kParamsUnit, path, status, recio::Access::kSequential, 0, recio::Branch::kError,
                  error) != recio::kDone) {
    return false;
  }
  const Read reads[] = {
      {{p.coef0, p.coef1, p.coef2, p.divis}, {"coef0", "coef1", "coef2", "divis"}},
      {{p.xorig, p.yorig}, {"xorig", "yorig"}},
      {{p.pas, p.xetend, p.yetend}, {"pas", "xetend", "yetend"}},
      {{p.nomfic}, {"nomfic, the point file name"}},
      {{p.first_year}, {"the first year"}},
      {{p.nannee}, {"nannee, the number of years"}},
  };
  for (const Read& read : reads) {
    if (recio::read_list(kParamsUnit, read.items, recio::Branch::kBoth, error) != recio::kDone) {
      const recio::ReadSpan span = recio::last_read(kParamsUnit);
      const int item = span.failed_item < 0 ? 0 : span.failed_item;
      *error += std::string(" while reading ") + read.names.begin()[item];
      if (read.names.size() > 1) {
        *error += std::string(", the ") + kOrdinals[item] + " value of line " +
                  std::to_string(span.first_line) + "'s read";
      }
      recio::close(kParamsUnit);
      return false;
    }
    if (read.items.begin()->kind() == recio::Item::Kind::kText) {
      const recio::ReadSpan span = recio::last_read(kParamsUnit);
      p.nomfic_read = {span.first_line, span.cut_text, span.quoted_text, span.dropped_text};
    }
  }
  recio::close(kParamsUnit);
  return true;
}

std::string params_text(const Params& p, const std::vector<std::string>& remarks) {
  const std::string name = p.point_file();
  // A name is quoted so that blanks, commas and slashes stay in it; a quote in it is doubled.
  std::string quoted = "'";
  for (const char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  quoted += "'";
  // The values in plain decimal notation, as people read a parameters file ("500000", never
  // "5e+05"); the run's messages keep the shortest text.
  auto values = [](std::initializer_list<double> vs) {
    std::string text;
    for (const double v : vs) {
      if (!text.empty()) text += ' ';
      text += recio::plain(v);
    }
    return text;
  };
  const std::string lines[] = {
      values({p.coef0, p.coef1, p.coef2, p.divis}),
      values({p.xorig, p.yorig}),
      values({p.pas, p.xetend, p.yetend}),
      quoted,
      std::to_string(p.first_year),
      std::to_string(p.nannee),
  };
  std::size_t width = 0;
  for (const std::string& line : lines) width = std::max(width, line.size());
  std::string text;
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    text += lines[i];
    if (i < remarks.size() && !remarks[i].empty()) {
      text += std::string(width - lines[i].size() + 4, ' ') + remarks[i];
    }
    text += "\r\n";
  }
  return text;
}

bool years_fit(const Params& params, std::string* error) {
  if (params.nannee <= kMaxYears) return true;
  *error = std::string(kParamsFile) + ": nannee is " + std::to_string(params.nannee) +
           ", above the limit of " + std::to_string(kMaxYears) + " years";
  return false;
}

bool read_setup(const std::string& path, recio::Status status, Params& params, Sweep& sweep,
                std::string* error) {
  return read_params(path, status, params, error) && years_fit(params, error) &&
         lay_out(params, sweep, error);
}

bool detail::points_apart(const Params& params, std::string* error) {
  const std::string points = params.point_file();
  if (points.empty()) return true;
  const struct {
    const char* file;
    const char* what;
  } own[] = {{kMeasuredFile, "result file"},
             {kNormalisedFile, "result file"},
             {kParamsFile, "parameters file"}};
  for (const auto& o : own) {
    if (!same_file(points, o.file)) continue;
    *error = std::string(kParamsFile) + ": the point file " + recio::shown_name(points) +
             " named on line " + std::to_string(params.nomfic_read.line) + " is the run's " +
             o.what + " " + o.file + "; nothing was written and the old results are kept";
    return false;
  }
  return true;
}

double extent_for(int n, double pas) { return (n - 1) * pas + pas / 2; }

bool lay_out(const Params& params, Sweep& sweep, std::string* error) {
  sweep.cells = 0;
  sweep.rows = 0;
  sweep.row_first[0] = 0;
  if (!(params.pas > 0) && !std::isnan(params.pas)) {
    *error = std::string(kParamsFile) + ": pas is " + text_of(params.pas) +
             ": the step must be above zero";
    return false;
  }
  double xcent = params.xorig - params.pas;
  double ycent = params.yorig;
  bool row_started = false;
  int steps = 0;
  for (;;) {
    xcent += params.pas;
    if (!(xcent - params.xorig < params.xetend)) {
      // A new row; its first cell is taken without a test against xetend.
      ycent += params.pas;
      xcent = params.xorig;
      if (!(ycent - params.yorig < params.yetend)) break;
      row_started = false;
      ++steps;
    }
    if (sweep.cells == kMaxCells) {
      constexpr long kCounted = 100000000;
      const long cells = count_cells(params, params.pas, kCounted);
      const double step = smallest_step(params);
      *error = std::string(kParamsFile) + ": pas " + text_of(params.pas) + " with xetend " +
               text_of(params.xetend) + " and yetend " + text_of(params.yetend) +
               " makes a sweep of " + (cells > kCounted ? "more than " : "") +
               std::to_string(std::min(cells, kCounted)) + " cells, above the limit of " +
               std::to_string(kMaxCells) +
               (step > 0 ? "; the smallest step that fits is " + text_of(step)
                         : "; no step fits these extents");
      sweep.cells = 0;
      sweep.rows = 0;
      return false;
    }
    if (!row_started) {
      sweep.row_first[sweep.rows] = sweep.cells;
      sweep.row_y[sweep.rows] = ycent;
      sweep.row_steps[sweep.rows] = steps;
      ++sweep.rows;
      row_started = true;
    }
    sweep.xcent[sweep.cells] = xcent;
    sweep.ycent[sweep.cells] = ycent;
    ++sweep.cells;
  }
  sweep.row_first[sweep.rows] = sweep.cells;
  return true;
}

}  // namespace run
