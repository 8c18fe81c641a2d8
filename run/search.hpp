// The search for the cells of a record: private to run/.
#ifndef FILE8B_RUN_SEARCH_HPP_
#define FILE8B_RUN_SEARCH_HPP_

#include "run/run.hpp"

namespace run::detail {

// First index in [first, last) whose centre c has v - c < half, or `last`.  v - c does not
// grow as c grows, so the indices with |v - c| < half follow it without a gap.  The centres
// are about `pas` apart: the search starts at the index that spacing predicts and walks a
// step or two from there, falling back to halving the range when the guess is far off.
inline int first_within(const double* centres, int first, int last, double v, double half,
                        double inverse_pas) {
  if (first == last) return last;
  const double guess = (v - centres[first]) * inverse_pas + 0.5;
  int f = last - 1;  // beyond the last centre
  if (!(guess >= 0)) {
    f = first;  // below the first centre, or not a number
  } else if (guess < last - first) {
    f = first + static_cast<int>(guess);
  }
  constexpr int kWalk = 2;
  if (f < last && v - centres[f] < half) {
    for (int step = 0; step < kWalk; ++step) {
      if (f == first || !(v - centres[f - 1] < half)) return f;
      --f;
    }
    last = f;
  } else {
    for (int step = 0; step < kWalk; ++step) {
      if (f == last) return f;
      if (v - centres[f] < half) return f;
      ++f;
    }
    first = f;
  }
  while (first < last) {
    const int mid = first + (last - first) / 2;
    if (v - centres[mid] < half) {
      last = mid;
    } else {
      first = mid + 1;
    }
  }
  return first;
}

// Calls visit(icel) for every cell of `sweep` whose centre lies strictly within `half` of
// (x, y) along both axes, rows upward and cells of a row left to right.
template <typename Visit>
inline void for_each_centre(const Sweep& sweep, double half, double inverse_pas, double x, double y,
                            Visit&& visit) {
  for (int r = first_within(sweep.row_y.data(), 0, sweep.rows, y, half, inverse_pas);
       r < sweep.rows && y - sweep.row_y[r] > -half; ++r) {
    const int last = sweep.row_first[r + 1];
    for (int c = first_within(sweep.xcent.data(), sweep.row_first[r], last, x, half, inverse_pas);
         c < last && x - sweep.xcent[c] > -half; ++c) {
      visit(c + 1);
    }
  }
}

}  // namespace run::detail

#endif  // FILE8B_RUN_SEARCH_HPP_
