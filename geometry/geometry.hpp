// geometry: plane bearings and masked sums over the point tables.
//
// The module holds the small numeric routines the point programs share: the
// bearing and distances between two points, and three sums over a value list
// in which a code table marks entries to leave out. Tables are stored column by
// column with kRows rows each; row r, column q of a table t is
// t[(q - 1) * kRows + (r - 1)], and a table has t.size() / kRows columns (a
// trailing partial column is not a column). List entry val(i) is val[i - 1].
// Indices are 1-based throughout. No routine reads outside the spans it is
// given, whatever ind and n say; entries that would lie outside simply add
// nothing. No routine prints or stops.
#ifndef FILE8B_GEOMETRY_GEOMETRY_HPP_
#define FILE8B_GEOMETRY_GEOMETRY_HPP_

#include <span>

namespace geometry {

inline constexpr int kRows = 4000;  // rows of every table, stored column by column

// gisemt: bearing gis of point 2 seen from point 1 in grads (400 to the
// circle, measured from +y toward +x), horizontal distance dhor and spatial
// distance dinc. The grads conversion uses pi rounded to single precision, so
// bearings off the axes differ from the double-pi values by a relative 2.8e-8
// (for instance 50 + 1.4e-6 on the first diagonal, and +y gives 400 - 2.8e-6).
// +x gives exactly 100 and -x exactly 300. When the points coincide in plan,
// dhor = 0, dinc = |z2 - z1| and gis is a quiet NaN. The outputs may share
// storage with the inputs.
void gisemt(const double& x1, const double& y1, const double& z1, const double& x2,
            const double& y2, const double& z2, double& gis, double& dhor, double& dinc);

// val(i) is val[i - 1]; the entry at row r, column q of tab and icod is
// element (q - 1) * kRows + (r - 1); a table has size() / kRows columns.

// sommt: som = sum over i = 1..n of w(i) * val(i), where w(i) is 0 when
// icod(i, ind) == -1 and 1 for any other code. A left-out entry is multiplied
// by 0 and still added, so a left-out Inf or NaN makes som NaN. n < 1 gives 0.
// Rows past kRows, rows past val's end and a column ind outside icod are not
// read and add nothing. tab is not used.
void sommt(const int& ind, const int& n, std::span<const double> val, std::span<const double> tab,
           std::span<const int> icod, double& som);

// sommej: as sommt, but the code for entry i is icod(ind, i) (row ind,
// column i). Columns past icod's last column, entries past val's end and a
// row ind outside 1..kRows are not read and add nothing. tab is not used.
void sommej(const int& ind, const int& n, std::span<const double> val, std::span<const double> tab,
            std::span<const int> icod, double& som);

// sommtt: for each row i = 1..n of column ind whose code icod(i, ind) is not
// -1, the count k = |tab(i, ind) / 100| truncated toward zero. k == 1 adds
// nothing. k == 0 searches the following columns m = ind + 1, ind + 2, ... of
// the same row of tab (icod is not consulted there) for the first non-zero
// count, which then serves as k with m as its column. The row then adds
// val(c) / k for c = m, m - 1, ..., m - k + 1, skipping c == ind, each share
// added to som on its own. A tab entry whose quotient by 100 is NaN or has
// magnitude 2^31 or more carries no usable count: met at column ind or during
// the search, the row adds nothing. A search that runs past tab's last column
// adds nothing for its row. Columns c below 1 or past val's end are left out
// while the shares of the columns that exist are still divided by k. A column
// ind outside tab or icod adds nothing; rows past kRows are not read; n < 1
// gives 0.
void sommtt(const int& ind, const int& n, std::span<const double> val, std::span<const double> tab,
            std::span<const int> icod, double& som);

}  // namespace geometry

#endif  // FILE8B_GEOMETRY_GEOMETRY_HPP_
