// Where the run puts a record of the point data file in a laid-out grid, for `grid` and
// `check` alike: in one cell or more by the run's own cell test, or in none, and why.
#ifndef FILE8B_RELEVE_FATE_HPP_
#define FILE8B_RELEVE_FATE_HPP_

#include <cstdint>
#include <vector>

#include "run/run.hpp"

namespace releve::detail {

enum class Fate {
  kSmallX,   // x below 0.01: the run leaves the record out of every cell
  kCell,     // in one cell
  kCells,    // in two cells or more (on a shared edge within rounding)
  kEdge,     // in no cell, but within half a step of a centre once the strict tests are taken
             // as non-strict: exactly on a cell edge
  kOutside,  // in no cell and beyond every edge (a NaN x or y among them)
};

// The cells of one grid, asked for record after record.
class Placer {
 public:
  // `params` and `sweep` must outlive the placer.
  Placer(const run::Params& params, const run::Sweep& sweep);

  // The fate of a record at (x, y); its cells, numbered from 1 in sweep order, in cells().
  Fate place(double x, double y);
  const std::vector<int>& cells() const { return cells_; }

 private:
  bool on_edge(double x, double y) const;

  const run::Params& params_;
  const run::Sweep& sweep_;
  double half_;
  double x0_ = 0, x1_ = -1, y0_ = 0, y1_ = -1;  // the outer bounds of the grid
  std::vector<int> found_;                      // room for find_cells
  std::vector<int> cells_;
};

// How many records met each fate.
struct Fates {
  std::int64_t records = 0, in_cell = 0, in_two = 0, edge = 0, outside = 0, small_x = 0;

  void count(Fate fate);
};

}  // namespace releve::detail

#endif  // FILE8B_RELEVE_FATE_HPP_
