// The run's grid, worked out from its parameters the way its sweep walks it.
#include <algorithm>
#include <cmath>
#include <string>

#include "carte/carte.hpp"
#include "carte/text.hpp"

namespace carte {
namespace {

// Cells of a row whose centres go on from `x` by `pas` while they are less than `extent`
// from `origin`, stopping once past `cap`.  The centres are running sums, as in the sweep.
long count_steps(double x, double origin, double pas, double extent, long cap) {
  long n = 0;
  while (x - origin < extent && n <= cap) {
    ++n;
    x += pas;
  }
  return n;
}

}  // namespace

bool make_grid(const Params& params, std::string_view params_name, Grid* out, std::string* error) {
  const struct {
    const char* name;
    double value;
  } checked[] = {{"xorig", params.xorig},
                 {"yorig", params.yorig},
                 {"pas", params.pas},
                 {"xetend", params.xetend},
                 {"yetend", params.yetend}};
  for (const auto& c : checked) {
    if (!std::isfinite(c.value)) {
      *error = std::string(params_name) + ": " + c.name + " is " + shortest(c.value) +
               ", not a finite number";
      return false;
    }
  }
  if (!(params.pas > 0)) {
    *error =
        std::string(params_name) + ": the step pas is " + shortest(params.pas) + ", not above 0";
    return false;
  }
  const double pas = params.pas;
  // The first row starts at (xorig - pas) + pas and tests its first centre; every later row
  // takes its first cell at xorig without a test.  The first row is never tested either.
  const long first_row =
      count_steps((params.xorig - pas) + pas, params.xorig, pas, params.xetend, kMaxCells);
  const long rows =
      1 + count_steps(params.yorig + pas, params.yorig, pas, params.yetend, kMaxCells);
  const long later_rows =
      rows > 1 ? 1 + count_steps(params.xorig + pas, params.xorig, pas, params.xetend, kMaxCells)
               : 0;
  const long cols = std::max({first_row, later_rows, 1L});
  if (cols > kMaxCells || rows > kMaxCells || cols * rows > kMaxCells) {
    *error = std::string(params_name) + ": a grid of step " + shortest(pas) + " over " +
             shortest(params.xetend) + " by " + shortest(params.yetend) + " has more than " +
             std::to_string(kMaxCells) + " cells";
    return false;
  }
  out->xorig = params.xorig;
  out->yorig = params.yorig;
  out->pas = pas;
  out->ncols = static_cast<int>(cols);
  out->nrows = static_cast<int>(rows);
  return true;
}

}  // namespace carte
