// A record's fate in a grid, by the run's own cell test.
#include "releve/fate.hpp"

#include <algorithm>

namespace releve::detail {

Placer::Placer(const run::Params& params, const run::Sweep& sweep)
    : params_(params), sweep_(sweep), half_(params.pas / 2), found_(run::kMaxCells) {
  // With no cells the bounds keep their defaults, x1_ below x0_, so on_edge refuses every point;
  // min_element would otherwise be dereferenced on an empty range.
  if (sweep.cells == 0) return;
  const auto first = sweep.xcent.begin(), last = sweep.xcent.begin() + sweep.cells;
  x0_ = *std::min_element(first, last) - half_;
  x1_ = *std::max_element(first, last) + half_;
  y0_ = sweep.row_y[0] - half_;
  y1_ = sweep.row_y[sweep.rows - 1] + half_;
}

Fate Placer::place(double x, double y) {
  cells_.clear();
  // A NaN x fails this comparison and goes on to the cell test.
  if (x < run::kMinX) return Fate::kSmallX;
  const int n = run::find_cells(params_, sweep_, x, y, found_.data(), run::kMaxCells);
  cells_.assign(found_.begin(), found_.begin() + std::min(n, run::kMaxCells));
  if (n == 1) return Fate::kCell;
  if (n > 1) return Fate::kCells;
  return on_edge(x, y) ? Fate::kEdge : Fate::kOutside;
}

bool Placer::on_edge(double x, double y) const {
  // Negated as a whole so that a NaN, which fails every comparison, returns false here and ends as
  // kOutside.
  if (!(x >= x0_ && x <= x1_ && y >= y0_ && y <= y1_)) return false;
  for (int c = 0; c < sweep_.cells; ++c) {
    const double dx = x - sweep_.xcent[c], dy = y - sweep_.ycent[c];
    if (dx >= -half_ && dx <= half_ && dy >= -half_ && dy <= half_) return true;
  }
  return false;
}

void Fates::count(Fate fate) {
  ++records;
  switch (fate) {
    case Fate::kSmallX:
      ++small_x;
      break;
    case Fate::kCells:
      // A record in several cells adds to in_two and in_cell alike, so records equals in_cell +
      // edge + outside + small_x.
      ++in_two;
      [[fallthrough]];
    case Fate::kCell:
      ++in_cell;
      break;
    case Fate::kEdge:
      ++edge;
      break;
    case Fate::kOutside:
      ++outside;
      break;
  }
}

}  // namespace releve::detail
