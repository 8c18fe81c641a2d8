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
  int longest = -1, most = 0;
  for (int r = 0; r < sweep.rows; ++r) {
    const int n = sweep.row_first[r + 1] - sweep.row_first[r];
    if (n > most) {
      most = n;
      longest = r;
    }
  }
  g.ncols = std::max(1, most);
  g.nrows = sweep.rows > 0 ? sweep.row_steps[sweep.rows - 1] + 1 : 1;

  // Every row of the sweep restarts its sums at xorig, so the longest row holds the x of
  // every column; a grid row the sweep has no cells in keeps the regular centre.
  g.xs.resize(static_cast<std::size_t>(g.ncols));
  for (int c = 0; c < g.ncols; ++c) g.xs[static_cast<std::size_t>(c)] = g.x_centre(c);
  if (longest >= 0) {
    const int first = sweep.row_first[longest];
    const int n = sweep.row_first[longest + 1] - first;
    for (int c = 0; c < n; ++c) g.xs[static_cast<std::size_t>(c)] = sweep.xcent[first + c];
  }
  g.ys.resize(static_cast<std::size_t>(g.nrows));
  for (int r = 0; r < g.nrows; ++r) g.ys[static_cast<std::size_t>(r)] = g.y_centre(r);
  g.visited.assign(static_cast<std::size_t>(g.ncols) * g.nrows, 0);
  for (int r = 0; r < sweep.rows; ++r) {
    const int row = sweep.row_steps[r];
    g.ys[static_cast<std::size_t>(row)] = sweep.row_y[r];
    for (int c = 0; c < sweep.row_first[r + 1] - sweep.row_first[r]; ++c) {
      g.visited[static_cast<std::size_t>(row) * g.ncols + c] = 1;
    }
  }
  return g;
}

}  // namespace carte
