// Which cells a record falls in, and which year index it has.
#include <cstdint>

#include "run/run.hpp"
#include "run/search.hpp"

namespace run {

int find_cells(const Params& params, const Sweep& sweep, double x, double y, int* icels,
               int capacity) {
  const double half = params.pas / 2;
  const double inverse_pas = 1 / params.pas;
  int found = 0;
  for (int r = detail::first_within(sweep.row_y.data(), 0, sweep.rows, y, half, inverse_pas);
       r < sweep.rows && y - sweep.row_y[r] > -half; ++r) {
    const int last = sweep.row_first[r + 1];
    for (int c = detail::first_within(sweep.xcent.data(), sweep.row_first[r], last, x, half,
                                      inverse_pas);
         c < last && x - sweep.xcent[c] > -half; ++c) {
      if (found < capacity) icels[found] = c + 1;
      ++found;
    }
  }
  return found;
}

int year_index(const Params& params, int year) {
  // annee(k) is the first year + k - 1 in 4-byte arithmetic, so k follows from the
  // difference taken modulo 2^32.
  const std::uint32_t offset =
      static_cast<std::uint32_t>(year) - static_cast<std::uint32_t>(params.first_year);
  if (params.nannee <= 0 || offset >= static_cast<std::uint32_t>(params.nannee)) return 0;
  return static_cast<int>(offset) + 1;
}

}  // namespace run
