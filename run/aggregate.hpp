// The rules of the cell aggregation, private to run/: which cells take a record, and what a
// record adds to each of them.  Defined in aggregate.cpp; the cells of a record are found
// here, inline, since every reader of the point data file looks them up for every record.
#ifndef FILE8B_RUN_AGGREGATE_HPP_
#define FILE8B_RUN_AGGREGATE_HPP_

#include <cstddef>
#include <cstdint>

#include "run/run.hpp"
#include "run/search.hpp"

namespace run::detail {

// Calls visit(icel) for every cell of `sweep` that takes a record at (x, y): none when x is
// below kMinX, else every cell whose centre lies strictly within `half` of it along both
// axes, rows upward and cells of a row left to right.  `guess`, when given, settles the points
// well inside a cell without the search.
template <typename Visit>
inline void for_each_cell(const Sweep& sweep, const CellGuess* guess, double half,
                          double inverse_pas, double x, double y, Visit&& visit) {
  if (x < kMinX) return;
  if (guess != nullptr) {
    for_each_centre(sweep, *guess, half, inverse_pas, x, y, visit);
  } else {
    for_each_centre(sweep, half, inverse_pas, x, y, visit);
  }
}

// What one record adds to one cell: the cell (from 0), its year slot Tables::at(icel, k) or
// -1 for a year outside the run, and the record's z and value.
struct Addition {
  std::int32_t cell;
  std::int32_t slot;
  double z;
  double value;
};

// The addition of a record of year index `k` (year_index(), 0 outside the run) to cell
// `icel`.
inline Addition addition_for(int icel, int k, const Point& point) {
  // -1 for k of 0 by arithmetic, not a branch: years outside the run come in no order.
  return {icel - 1, Tables::at(icel, k) | -static_cast<int>(k == 0), point.z, point.value};
}

// Adds `a` to the tables: a z above kMinZ to the cell's 4-byte height sum and its count (which
// wraps modulo 2^32, as a 4-byte count does, rather than overflow), the value to its year's
// running sum, which restarts whenever it is within kRestartBound of zero (a NaN sum too).
void apply(Tables& tables, const Addition& a);

// Applies additions [a, a + n) in order, each year slot fetched a few additions ahead.
void apply_all(Tables& tables, const Addition* a, std::size_t n);

// Fetches the year slot that `a` adds to into the cache, whether or not its year is one of the
// run (the first slot then), rather than after a branch that years in no order mispredict.
inline void prefetch(const Tables& tables, const Addition& a) {
  __builtin_prefetch(&tables.year_sums[static_cast<std::size_t>(a.slot < 0 ? 0 : a.slot)]);
}

}  // namespace run::detail

#endif  // FILE8B_RUN_AGGREGATE_HPP_
