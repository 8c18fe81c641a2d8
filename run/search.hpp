// The search for the cells of a record: private to run/.
#ifndef FILE8B_RUN_SEARCH_HPP_
#define FILE8B_RUN_SEARCH_HPP_

#include <algorithm>
#include <cmath>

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

// The spacing's guess of the one cell of a point, trusted only well inside that cell.
//
// The centres of a sweep are running sums, so they stray a little from an even spacing.  The
// guess measures once how far (in steps) every centre lies from its row's first centre plus
// whole steps, and every row from the first row; a point whose guessed position lies further
// than that stray, and a wide allowance for rounding, from every cell edge is strictly within
// half a step of the guessed centre and of no other, so the strict tests could not give any
// other answer.  Any other point, or a sweep that strays by a quarter step, is left to them.
class CellGuess {
 public:
  CellGuess(const Sweep& sweep, double pas) : inverse_pas_(1 / pas) {
    double stray = 0;
    auto note = [&](double from, double to, int steps) {
      const double d = (to - from) * inverse_pas_ - steps;
      stray = std::isnan(d) || std::isnan(stray) ? NAN : std::max(stray, std::fabs(d));
    };
    for (int r = 0; r < sweep.rows; ++r) {
      note(sweep.row_y[0], sweep.row_y[r], r);
      const int first = sweep.row_first[r];
      for (int c = first; c < sweep.row_first[r + 1]; ++c) {
        note(sweep.xcent[first], sweep.xcent[c], c - first);
      }
    }
    // Rounding of the guess itself stays below 1e-11 steps for any sweep that fits.
    constexpr double kAllowance = 1e-6;
    if (stray + kAllowance < 0.25) margin_ = stray + kAllowance;
  }

  // The cell (from 0) that alone takes (x, y), or -1 when the point is not well inside one.
  int cell(const Sweep& sweep, double x, double y) const {
    const double v = (y - sweep.row_y[0]) * inverse_pas_ + 0.5;
    if (!(v >= margin_ && v < sweep.rows - margin_)) return -1;
    const int r = static_cast<int>(v);
    if (v - r < margin_ || v - r > 1 - margin_) return -1;
    const int first = sweep.row_first[r];
    const double u = (x - sweep.xcent[first]) * inverse_pas_ + 0.5;
    if (!(u >= margin_ && u < (sweep.row_first[r + 1] - first) - margin_)) return -1;
    const int c = static_cast<int>(u);
    if (u - c < margin_ || u - c > 1 - margin_) return -1;
    return first + c;
  }

 private:
  double inverse_pas_ = 0;
  double margin_ = INFINITY;  // steps from a cell edge within which the guess is not trusted
};

// Calls visit(icel) for every cell of `sweep` whose centre lies strictly within `half` of
// (x, y) along both axes, rows upward and cells of a row left to right.  `guess` settles the
// points well inside a cell without the search.
template <typename Visit>
inline void for_each_centre(const Sweep& sweep, const CellGuess& guess, double half,
                            double inverse_pas, double x, double y, Visit&& visit) {
  if (const int c = guess.cell(sweep, x, y); c >= 0) {
    visit(c + 1);
    return;
  }
  for_each_centre(sweep, half, inverse_pas, x, y, visit);
}

}  // namespace run::detail

#endif  // FILE8B_RUN_SEARCH_HPP_
