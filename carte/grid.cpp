// The raster a run's sweep lies on.
#include <algorithm>

#include "carte/carte.hpp"

namespace carte {

Grid grid_of(const run::Params& params, const run::Sweep& sweep) {
  Grid g;
  g.xorig = params.xorig;
  g.yorig = params.yorig;
  g.pas = params.pas;
  g.ncols = 1;
  for (int r = 0; r < sweep.rows; ++r) {
    g.ncols = std::max(g.ncols, sweep.row_first[r + 1] - sweep.row_first[r]);
  }
  g.nrows = sweep.rows > 0 ? sweep.row_steps[sweep.rows - 1] + 1 : 1;
  return g;
}

}  // namespace carte
