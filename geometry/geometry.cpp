#include "geometry/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace geometry {
namespace {

// 64-bit indices so that arithmetic on any int ind or n cannot overflow.
using Index = std::int64_t;

Index columns_of(std::size_t size) { return static_cast<Index>(size / kRows); }

Index length_of(std::size_t size) { return static_cast<Index>(size); }

// Position of 1-based (row, col) in a column-major table; callers check bounds.
std::size_t index_of(Index row, Index col) {
  return static_cast<std::size_t>((col - 1) * kRows + (row - 1));
}

// Float base raised to a non-negative integer power, by repeated products.
float pow_int(float base, int exponent) {
  float result = 1.0f;
  for (int p = 0; p < exponent; ++p) result *= base;
  return result;
}

// Column count held in a tab entry: |entry / 100| truncated toward zero.
// Empty when the quotient is NaN or too large for an int, so that the
// conversion is always defined.
std::optional<int> count_in(double entry) {
  const double q = std::fabs(entry / 100.0);
  if (!(q < 2147483648.0)) return std::nullopt;
  return static_cast<int>(q);
}

}  // namespace

void gisemt(const double& x1, const double& y1, const double& z1, const double& x2,
            const double& y2, const double& z2, double& gis, double& dhor, double& dinc) {
  // Grads are formed with pi held in single precision, widened for each use.
  const float pi = 3.1415927f;

  // All differences are taken before any output is written, so outputs may
  // share storage with the inputs.
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  const double dz = z2 - z1;

  const double s2 = std::pow(dy, 2.0) + std::pow(dx, 2.0);
  dhor = std::sqrt(s2);
  dinc = std::sqrt(std::pow(dz, 2.0) + s2);

  // East half measures from 100, west half (and due north/south) from 300;
  // the angle a from the x axis is subtracted in the north-east and
  // south-west quarters and added in the others.
  const int q = dx > 0.0 ? 100 : 300;
  const bool subtract = (dx > 0.0 && dy > 0.0) || (dx <= 0.0 && dy < 0.0);
  const double f = static_cast<double>(pow_int(-1.0f, subtract ? 1 : 0));

  // With dhor == 0 the quotient is 0/0 and the bearing comes out NaN.
  const double a = std::acos(std::fabs(dx / dhor));
  double g = a * f * 200.0 / static_cast<double>(pi) + q;
  if (g < 0.0) g += 400.0;
  if (g > 400.0) g -= 400.0;
  gis = g;
}

void sommt(const int& ind, const int& n, std::span<const double> val,
           std::span<const double> /*tab*/, std::span<const int> icod, double& som) {
  som = 0.0;
  const Index count = n;
  const Index col = ind;
  if (col < 1 || col > columns_of(icod.size())) return;
  const Index last = std::min({count, Index{kRows}, length_of(val.size())});
  for (Index i = 1; i <= last; ++i) {
    // A left-out entry is weighted by zero rather than skipped, so a
    // non-finite value still reaches the sum.
    const double w = icod[index_of(i, col)] == -1 ? 0.0 : 1.0;
    som += w * val[static_cast<std::size_t>(i - 1)];
  }
}

void sommej(const int& ind, const int& n, std::span<const double> val,
            std::span<const double> /*tab*/, std::span<const int> icod, double& som) {
  som = 0.0;
  const Index count = n;
  const Index row = ind;
  if (row < 1 || row > kRows) return;
  const Index last = std::min({count, columns_of(icod.size()), length_of(val.size())});
  for (Index i = 1; i <= last; ++i) {
    const double w = icod[index_of(row, i)] == -1 ? 0.0 : 1.0;
    som += w * val[static_cast<std::size_t>(i - 1)];
  }
}

void sommtt(const int& ind, const int& n, std::span<const double> val, std::span<const double> tab,
            std::span<const int> icod, double& som) {
  som = 0.0;
  const Index count = n;
  const Index col = ind;
  const Index tab_cols = columns_of(tab.size());
  if (col < 1 || col > tab_cols || col > columns_of(icod.size())) return;
  const Index last = std::min(count, Index{kRows});
  const Index val_len = length_of(val.size());

  for (Index i = 1; i <= last; ++i) {
    if (icod[index_of(i, col)] == -1) continue;
    std::optional<int> k = count_in(tab[index_of(i, col)]);
    if (!k || *k == 1) continue;

    // A zero count defers to the first later column of the row with a
    // non-zero count; running off the table leaves the row out.
    Index m = col;
    while (k && *k == 0) {
      ++m;
      if (m > tab_cols) {
        k.reset();
        break;
      }
      k = count_in(tab[index_of(i, m)]);
    }
    if (!k) continue;

    // Shares go to columns m, m - 1, ..., m - k + 1, except column ind itself;
    // only columns present in val are visited, each share still divided by k.
    const double divisor = static_cast<double>(*k);
    const Index lowest = std::max(m - *k + 1, Index{1});
    for (Index c = std::min(m, val_len); c >= lowest; --c) {
      if (c != col) som += val[static_cast<std::size_t>(c - 1)] / divisor;
    }
  }
}

}  // namespace geometry
