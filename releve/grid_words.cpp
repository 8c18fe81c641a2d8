// The grid of releve grid and grid --check in plain words, numbers in plain decimal notation.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "recio/recio.hpp"
#include "releve/grid_parts.hpp"
#include "releve/internal.hpp"

namespace releve::detail {
namespace {

using recio::plain;

// The short form "1" needs coef0 and divis to be exactly 1 and the other two coefficients exactly
// 0. An equivalent set such as coef0 2 over divis 2 is still written out as the full polynomial.
std::string factor_text(const run::Params& p) {
  if (p.coef0 == 1 && p.coef1 == 0 && p.coef2 == 0 && p.divis == 1) return "1";
  return "(" + plain(p.coef0) + " + " + plain(p.coef1) + " z + " + plain(p.coef2) + " z^2) / " +
         plain(p.divis) + " of the cell's mean height z";
}

// Needs at least one row, because the even case reads row_first[1]; describe calls it only when
// there are cells. Three rows of 4 cells at pas 50 give "4 x 3 = 12 of 50 x 50 (4 along x, 3 rows
// along y)", while uneven rows are listed by row_lengths.
std::string cells_text(const run::Params& p, const run::Sweep& s) {
  const std::string side = plain(p.pas) + " x " + plain(p.pas);
  if (!even_rows(s)) {
    return std::to_string(s.cells) + " of " + side + " in " + std::to_string(s.rows) +
           " rows: " + row_lengths(s);
  }
  const int per_row = s.row_first[1] - s.row_first[0];
  return std::to_string(per_row) + " x " + std::to_string(s.rows) + " = " +
         std::to_string(s.cells) + " of " + side + " (" + std::to_string(per_row) + " along x, " +
         std::to_string(s.rows) + " rows along y)";
}

}  // namespace

// Row r holds the cells from row_first[r] up to but not including row_first[r + 1], so row_first
// needs rows + 1 entries. Each row is compared with the first; with no row or a single one the
// loop never runs and the answer is true.
bool even_rows(const run::Sweep& s) {
  for (int r = 1; r < s.rows; ++r) {
    if (s.row_first[r + 1] - s.row_first[r] != s.row_first[1] - s.row_first[0]) return false;
  }
  return true;
}

bool ties(double extent, double pas, long long* steps) {
  const double r = extent / pas;
  // Catches a zero pas and keeps the cast to long long in range. On this return *steps is left
  // unwritten.
  if (!std::isfinite(r) || std::fabs(r) > 1e15) return false;
  const double whole = std::round(r);
  *steps = static_cast<long long>(whole);
  return std::fabs(r - whole) <= 1e-9 * std::max(1.0, std::fabs(r));
}

// Joins neighbouring rows of equal length: lengths 4, 4, 3 give "rows 1 to 2 have 4 cells, row 3
// has 3 cells".
std::string row_lengths(const run::Sweep& s) {
  std::string text;
  for (int r = 0; r < s.rows;) {
    const int n = s.row_first[r + 1] - s.row_first[r];
    // end is the zero-based row after the run, which is also the one-based number of its last row,
    // so it is printed without adding 1.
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

Box box_of(const run::Params& p, const run::Sweep& s) {
  const double half = p.pas / 2;
  // Without cells the box shrinks to a point, and the maximum of an empty range is never
  // dereferenced below.
  if (s.cells == 0) return {p.xorig - half, p.yorig - half, p.xorig - half, p.yorig - half};
  // Rows may differ in length, so the last cell need not be the rightmost and all centres are
  // searched.
  const double xmax = *std::max_element(s.xcent.begin(), s.xcent.begin() + s.cells);
  return {p.xorig - half, p.yorig - half, xmax + half, s.row_y[s.rows - 1] + half};
}

std::string describe(const run::Params& p, const run::Sweep& s) {
  std::string text;
  if (s.cells == 0) {
    text += "  cells       none\n";
  } else {
    const Box b = box_of(p, s);
    const double half = p.pas / 2;
    text += "  cells       " + cells_text(p, s) + "\n";
    text += "  corners     lower left " + plain(b.x0) + " " + plain(b.y0) + ", upper right " +
            plain(b.x1) + " " + plain(b.y1) + "\n";
    // Taking half a cell off the upper box edges gives back the outermost centres.
    text += "  centres     x " + plain(p.xorig) + " to " + plain(b.x1 - half) + ", y " +
            plain(s.row_y[0]) + " to " + plain(b.y1 - half) + "\n";
  }
  if (p.nannee > 0) {
    text += "  years       " + std::to_string(p.first_year) + " to " +
            std::to_string(run::year_at(p, p.nannee)) + " (" + count_of(p.nannee, "year", "years") +
            ")\n";
  } else {
    text += "  years       none (nannee " + std::to_string(p.nannee) + ")\n";
  }
  text += "  point file  " + p.point_file() + "\n";
  text += "  factor      " + factor_text(p) + "\n";
  return text;
}

// Spells out at most three groups: with five, the text ends in "; and 2 more)".
std::string groups_text(const std::vector<Group>& groups) {
  std::string text = std::to_string(groups.size()) + " groups far apart (";
  const std::size_t named = std::min<std::size_t>(groups.size(), 3);
  for (std::size_t i = 0; i < named; ++i) {
    const Group& g = groups[i];
    text += (i > 0 ? "; " : "") + count_of(g.records, "record", "records") + " in x " +
            plain(g.xmin) + " to " + plain(g.xmax) + " and y " + plain(g.ymin) + " to " +
            plain(g.ymax);
  }
  if (groups.size() > named) text += "; and " + std::to_string(groups.size() - named) + " more";
  return text + ")";
}

std::string placed_line(const Placement& p, double step, double margin) {
  std::string text = "  placed      on the records";
  if (margin > 0) text += " with a margin of " + plain(margin) + " around them";
  const double clearance = std::min(p.x.clearance, p.y.clearance);
  // With unit 0.1, halves is 20, so the corner is 0.05 below a multiple of the step. Rounding the
  // clearance to twentieths strips floating-point noise before printing. This relies on 1 / unit
  // being a whole number.
  if (p.unit > 0) {
    // The nearest record lies a whole number of half units from an edge.
    const double halves = 2 * std::round(1 / p.unit);
    return text + ", the corner " + plain(1 / halves) + " below a multiple of the step " +
           plain(step) + ": the records' x and y and the step are whole " +
           (p.unit == 1 ? std::string("numbers") : "multiples of " + plain(p.unit)) +
           ", so no record can lie on a cell edge; the nearest lies " +
           plain(std::round(clearance * halves) / halves) + " from one\n";
  }
  return text + ", the corner mid-way in the widest gap between their x and y modulo the step " +
         plain(step) + ", so none lies on a cell edge; the nearest lies " + plain(clearance) +
         " from one\n";
}

std::string records_line(const Held& held, const run::Params& p, const std::string& points,
                         bool corner_given) {
  // Returns before held.fates is read, so the counts matter only when counted is set.
  if (!held.counted) {
    return "  records     not counted: " + points +
           " is not there yet (releve check counts them once it is)\n";
  }
  const Fates& f = held.fates;
  std::string text = "  records     " + std::to_string(f.records) +
                     " read: " + std::to_string(f.in_cell) + " in a cell";
  if (f.in_two > 0) text += " (" + std::to_string(f.in_two) + " in two)";
  text += ", " + std::to_string(f.edge) + " on a cell edge, " + std::to_string(f.outside) +
          " outside the grid";
  if (f.small_x > 0) text += ", " + std::to_string(f.small_x) + " with x below 0.01";
  if (held.years_out > 0) {
    text += ", " + std::to_string(held.years_out) + " outside " + std::to_string(p.first_year) +
            "-" + std::to_string(run::year_at(p, p.nannee));
  }
  if (f.edge > 0) {
    // The std::string wrapper is needed because the literal and the chosen option name are both
    // char pointers, which + cannot join.
    text += std::string("; a record on a cell edge is in no cell: without ") +
            (corner_given ? "--corner" : "--centre") +
            " releve grid places the corner off every record";
  }
  return text + "\n";
}

}  // namespace releve::detail
