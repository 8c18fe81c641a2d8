// releve grid: an input1.txt from a corner or centre, a step and a number of cells, and the
// plain-words reading of an existing one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "recio/recio.hpp"
#include "releve/internal.hpp"
#include "releve/releve.hpp"
#include "run/run.hpp"

namespace releve {
namespace {

namespace fs = std::filesystem;
using detail::count_of;
using recio::shortest;

// The extents of the point file's records, and their years.
struct Extent {
  long long records = 0;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int first_year = 0, last_year = 0;
};

// Reads every record of the point file `path` with the run's reader on its unit.
bool read_extent(const std::string& path, Extent* e, std::string* error) {
  if (recio::open(run::kPointUnit, path, recio::Status::kOld, recio::Access::kSequential, 0,
                  recio::Branch::kError, error) != recio::kDone) {
    return false;
  }
  run::Point point;
  const auto& [year, x, y, z, value] = point;
  *e = Extent{};
  for (;;) {
    const int rc = run::read_point(run::kPointUnit, &point, recio::Branch::kBoth, error);
    if (rc == recio::kEnd) break;
    if (rc == recio::kError) {
      *error += "; releve check lists what the run would make of the file";
      recio::close(run::kPointUnit);
      return false;
    }
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    if (e->records++ == 0) {
      e->xmin = e->xmax = x;
      e->ymin = e->ymax = y;
      e->first_year = e->last_year = year;
    }
    e->xmin = std::min(e->xmin, x);
    e->xmax = std::max(e->xmax, x);
    e->ymin = std::min(e->ymin, y);
    e->ymax = std::max(e->ymax, y);
    e->first_year = std::min(e->first_year, year);
    e->last_year = std::max(e->last_year, year);
  }
  recio::close(run::kPointUnit);
  if (e->records == 0) {
    *error = path + ": holds no record with a finite x and y";
    return false;
  }
  return true;
}

// Whether `extent` is a whole number of steps, so that the strict test of the sweep's last
// running sum against it is a tie that rounding decides; sets `steps` to that number.
bool ties(double extent, double pas, long long* steps) {
  const double r = extent / pas;
  if (!std::isfinite(r) || std::fabs(r) > 1e15) return false;
  const double whole = std::round(r);
  *steps = static_cast<long long>(whole);
  return std::fabs(r - whole) <= 1e-9 * std::max(1.0, std::fabs(r));
}

// Groups of consecutive rows of the same length: "row 1 has 0 cells, rows 2 to 5 have 1".
std::string row_lengths(const run::Sweep& s) {
  std::string text;
  for (int r = 0; r < s.rows;) {
    const int n = s.row_first[r + 1] - s.row_first[r];
    int end = r + 1;
    while (end < s.rows && s.row_first[end + 1] - s.row_first[end] == n) ++end;
    if (!text.empty()) text += ", ";
    text += end - r == 1
                ? "row " + std::to_string(r + 1) + " has "
                : "rows " + std::to_string(r + 1) + " to " + std::to_string(end) + " have ";
    text += count_of(n, "cell", "cells");
    r = end;
  }
  return text;
}

// Whether every row of the sweep has the same number of cells.
bool even_rows(const run::Sweep& s) {
  for (int r = 1; r < s.rows; ++r) {
    if (s.row_first[r + 1] - s.row_first[r] != s.row_first[1] - s.row_first[0]) return false;
  }
  return true;
}

std::string factor_text(const run::Params& p) {
  if (p.coef0 == 1 && p.coef1 == 0 && p.coef2 == 0 && p.divis == 1) return "1";
  return "(" + shortest(p.coef0) + " + " + shortest(p.coef1) + " z + " + shortest(p.coef2) +
         " z^2) / " + shortest(p.divis) + " of the cell's mean height z";
}

// What the grid of `p` and its sweep `s` is, in the lines both `grid` and `grid_check` print.
std::string describe(const run::Params& p, const run::Sweep& s) {
  std::string text;
  const double half = p.pas / 2;
  if (s.cells == 0) {
    text += "  cells       none\n";
  } else {
    double xmax = s.xcent[0];
    for (int c = 0; c < s.cells; ++c) xmax = std::max(xmax, s.xcent[c]);
    const double ymax = s.row_y[s.rows - 1];
    text += "  cells       ";
    if (even_rows(s)) {
      const int per_row = s.row_first[1] - s.row_first[0];
      text += std::to_string(per_row) + " x " + std::to_string(s.rows) + " = " +
              std::to_string(s.cells) + " of " + shortest(p.pas) + " x " + shortest(p.pas) + " (" +
              std::to_string(per_row) + " along x, " + std::to_string(s.rows) + " rows along y)\n";
    } else {
      text += std::to_string(s.cells) + " of " + shortest(p.pas) + " x " + shortest(p.pas) +
              " in " + std::to_string(s.rows) + " rows: " + row_lengths(s) + "\n";
    }
    text += "  corners     lower left " + shortest(p.xorig - half) + " " +
            shortest(p.yorig - half) + ", upper right " + shortest(xmax + half) + " " +
            shortest(ymax + half) + "\n";
    text += "  centres     x " + shortest(p.xorig) + " to " + shortest(xmax) + ", y " +
            shortest(s.row_y[0]) + " to " + shortest(ymax) + "\n";
  }
  if (p.nannee > 0) {
    const std::int32_t last = run::year_at(p, p.nannee);
    text += "  years       " + std::to_string(p.first_year) + " to " + std::to_string(last) + " (" +
            count_of(p.nannee, "year", "years") + ")\n";
  } else {
    text += "  years       none (nannee " + std::to_string(p.nannee) + ")\n";
  }
  text += "  point file  " + p.point_file() + "\n";
  text += "  factor      " + factor_text(p) + "\n";
  return text;
}

}  // namespace

int grid(const GridOptions& o, tool::Program& program) {
  if (o.corner_given == o.centre_given) {
    return program.fail(
        "give either --corner or --centre, the lower-left corner of the grid or the "
        "centre of its lower-left cell");
  }
  if (!(o.step > 0) || !std::isfinite(o.step)) {
    return program.fail("--step is " + shortest(o.step) + ": the step must be above zero");
  }
  if (!std::isfinite(o.x) || !std::isfinite(o.y)) return program.fail("the origin must be finite");
  if ((o.nx == 0) != (o.ny == 0) || o.nx < 0 || o.ny < 0) {
    return program.fail("--cells takes two numbers above zero, the cells along x and along y");
  }
  if (o.points.empty()) return program.fail("--points names the point file");
  if (o.points.size() > static_cast<std::size_t>(recio::kTextWidth)) {
    return program.fail("--points " + o.points + ": the run reads at most " +
                        std::to_string(recio::kTextWidth) +
                        " characters of the point file's name; use a shorter name or path");
  }
  if (o.points.find_first_of("\r\n") != std::string::npos) {
    return program.fail("--points: a name cannot hold a line end");
  }
  if (o.years_given && o.last_year < o.first_year) {
    return program.fail("--years " + std::to_string(o.first_year) + " " +
                        std::to_string(o.last_year) + ": the last year is before the first");
  }
  if (!(o.margin >= 0)) return program.fail("--margin must be 0 or above");

  run::Params p;
  p.coef0 = o.coef0;
  p.coef1 = o.coef1;
  p.coef2 = o.coef2;
  p.divis = o.divis;
  p.pas = o.step;
  const double half = o.step / 2;
  p.xorig = o.corner_given ? o.x + half : o.x;
  p.yorig = o.corner_given ? o.y + half : o.y;
  const double xll = p.xorig - half, yll = p.yorig - half;
  p.nomfic = o.points;

  int nx = o.nx, ny = o.ny;
  int first = o.first_year, last = o.last_year;
  if (nx == 0 || !o.years_given) {
    const std::string path = detail::beside(o.out, o.points);
    Extent e;
    std::string error;
    if (!read_extent(path, &e, &error)) return program.fail(error);
    if (nx == 0) {
      const double west = e.xmin - o.margin, south = e.ymin - o.margin;
      // A record on the grid's outer edge would be in no cell: the corner lies strictly
      // below and left of the records and the margin.
      if (!(xll < west) || !(yll < south)) {
        return program.fail("the grid's lower-left corner " + shortest(xll) + " " + shortest(yll) +
                            " is not below and left of the records of " + path +
                            " less the margin (" + shortest(west) + " " + shortest(south) +
                            "), so some would lie on the grid's edge or outside it; give a corner "
                            "below and left of it");
      }
      // Cells up to the first whose far edge lies beyond the records and the margin: a record
      // on the grid's outer edge would be in no cell.
      const double cx = std::floor((e.xmax + o.margin - xll) / o.step) + 1;
      const double cy = std::floor((e.ymax + o.margin - yll) / o.step) + 1;
      if (!(cx * cy <= run::kMaxCells)) {
        return program.fail("the records of " + path + " with a margin of " + shortest(o.margin) +
                            " need " + shortest(cx) + " x " + shortest(cy) + " cells of " +
                            shortest(o.step) + ", above the run's limit of " +
                            std::to_string(run::kMaxCells) + " cells; take a larger step");
      }
      nx = static_cast<int>(cx);
      ny = static_cast<int>(cy);
    }
    if (!o.years_given) {
      first = e.first_year;
      last = e.last_year;
    }
  }
  if (static_cast<long long>(nx) * ny > run::kMaxCells) {
    return program.fail(std::to_string(nx) + " x " + std::to_string(ny) + " = " +
                        std::to_string(static_cast<long long>(nx) * ny) +
                        " cells, above the run's limit of " + std::to_string(run::kMaxCells) +
                        " cells");
  }
  p.xetend = run::extent_for(nx, o.step);
  p.yetend = run::extent_for(ny, o.step);
  p.first_year = first;
  const long long years = static_cast<long long>(last) - first + 1;
  if (years > run::kMaxYears) {
    return program.fail("the years " + std::to_string(first) + " to " + std::to_string(last) +
                        " are " + std::to_string(years) + ", above the run's limit of " +
                        std::to_string(run::kMaxYears) + " years");
  }
  p.nannee = static_cast<int>(years);

  // The run's own sweep must make exactly the grid asked for before anything is written.
  const auto sweep = std::make_unique<run::Sweep>();
  std::string error;
  if (!run::lay_out(p, *sweep, &error)) return program.fail(error);
  long long steps = 0;
  if (sweep->cells != nx * ny || sweep->rows != ny || !even_rows(*sweep) ||
      ties(p.xetend, p.pas, &steps) || ties(p.yetend, p.pas, &steps)) {
    return program.fail("the run's sweep of these extents makes " + std::to_string(sweep->cells) +
                        " cells in " + std::to_string(sweep->rows) + " rows, not " +
                        std::to_string(nx) + " x " + std::to_string(ny) +
                        " (the step is too small beside the coordinates for their rounding)");
  }

  const bool factor_one = p.coef0 == 1 && p.coef1 == 0 && p.coef2 == 0 && p.divis == 1;
  const std::vector<std::string> remarks = {
      "coef0 coef1 coef2 divis: factor " +
          std::string(factor_one ? "1, so massbaln equals massbal"
                                 : "(coef0 + coef1 z + coef2 z^2) / divis"),
      "xorig yorig: centre of the lower-left cell, whose corner is " + shortest(xll) + " " +
          shortest(yll),
      "pas xetend yetend: " + std::to_string(nx) + " x " + std::to_string(ny) + " cells of " +
          shortest(p.pas) + "; extent = (n - 1) * pas + pas / 2",
      "nomfic: the point data file",
      "first year",
      "nannee: years " + std::to_string(first) + " to " + std::to_string(last),
  };
  if (!program.write_output(o.out, run::params_text(p, remarks), &error)) {
    return program.fail(error);
  }
  std::ostream& report = o.out == "-" ? program.notes() : program.report();
  report << "releve grid: wrote " << (o.out == "-" ? "standard output" : o.out) << "\n"
         << describe(p, *sweep);
  return kSuccess;
}

int grid_check(const std::string& path, tool::Program& program) {
  std::ostream& out = program.out();
  std::error_code ec;
  if (!fs::exists(path, ec)) return program.fail(path + ": no such file");
  run::Params p;
  std::string error;
  const auto sweep = std::make_unique<run::Sweep>();
  if (!run::read_setup(path, recio::Status::kOld, p, *sweep, &error)) {
    program.fail(error);
    return kFound;
  }
  out << path << ":\n" << describe(p, *sweep);
  std::vector<std::string> findings;
  if (sweep->cells == 0) {
    findings.push_back(
        "the grid has no cell: xetend and yetend must be above 0 (extent = "
        "(n - 1) * pas + pas / 2 for n cells)");
  } else if (sweep->row_steps[0] != 0) {
    findings.push_back("xetend is " + shortest(p.xetend) +
                       ": the first row, at yorig, holds no cell, and every later row holds one, "
                       "taken without a test against xetend; xetend must be above 0");
  } else if (!even_rows(*sweep)) {
    findings.push_back(
        "the rows differ: " + row_lengths(*sweep) +
        " (the first row is never tested against yetend, and the first cell of every later "
        "row is taken without a test against xetend)");
  }
  const std::pair<const char*, double> extents[] = {{"xetend", p.xetend}, {"yetend", p.yetend}};
  for (const auto& [name, extent] : extents) {
    long long steps = 0;
    if (ties(extent, p.pas, &steps) && steps > 0 && steps <= run::kMaxCells) {
      findings.push_back(
          std::string(name) + " " + shortest(extent) + " is a whole number of steps (" +
          std::to_string(steps) + " x " + shortest(p.pas) + "): rounding decides whether the " +
          (name[0] == 'x' ? "rows have " : "grid has ") + std::to_string(steps) + " or " +
          std::to_string(steps + 1) + (name[0] == 'x' ? " cells" : " rows") + "; " +
          shortest(run::extent_for(static_cast<int>(steps), p.pas)) + " gives " +
          std::to_string(steps) + " and " +
          shortest(run::extent_for(static_cast<int>(steps + 1), p.pas)) + " gives " +
          std::to_string(steps + 1) + " without a tie");
    }
  }
  if (sweep->cells > 0 && !(p.yetend > 0)) {
    findings.push_back("yetend is " + shortest(p.yetend) +
                       ": the first row is never tested against yetend, so the grid still has "
                       "that one row; yetend must be above 0");
  }
  if (p.nannee <= 0) {
    findings.push_back("nannee is " + std::to_string(p.nannee) +
                       ": the run has no year, so it writes no cell");
  }
  if (p.nomfic_read.cut) {
    findings.push_back("the point file's name on line " + std::to_string(p.nomfic_read.line) +
                       " is longer than " + std::to_string(recio::kTextWidth) +
                       " characters: the run reads " + p.point_file());
  }
  const std::string points = detail::beside(path, p.point_file());
  if (!fs::is_regular_file(points, ec)) {
    findings.push_back("the point file " + points + " does not exist (the run opens " +
                       p.point_file() + " in the folder where it runs)");
  }
  for (const std::string& f : findings) out << "  problem     " << f << "\n";
  return findings.empty() ? kSuccess : kFound;
}

}  // namespace releve
