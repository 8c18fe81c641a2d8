// Where `releve grid` puts a grid the user does not place: the lower-left corner off every
// record, the cells that hold the records with a margin around them, and the groups of
// records far apart (records of several glaciers) that one grid should not span.
#ifndef FILE8B_RELEVE_PLACE_HPP_
#define FILE8B_RELEVE_PLACE_HPP_

#include <cstdint>
#include <vector>

namespace releve::detail {

// The records' positions to place a grid on: x and y finite, x of 0.01 or more.
struct Positions {
  std::vector<double> x, y;
};

// One axis of a grid: the corner, the cells from it (at most 10^9, so that a product of two
// counts is exact), and how far the nearest record lies from a cell edge along the axis.
struct Axis {
  double corner = 0;
  std::int64_t cells = 0;
  double clearance = 0;
};

// A grid placed on the records.
struct Placement {
  Axis x, y;
  // The records' x and y and the step are all whole multiples of `unit` (1, 0.1, ... or
  // 0.000001), and the corner lies half a unit below a multiple of the step, so that no
  // record can lie on an edge; 0 when there is no such unit, and the corner then lies
  // mid-way in the widest gap between the records' positions modulo the step.
  double unit = 0;
};

// Places a grid of `step` (above 0) over `at` (not empty) with at least `margin` (0 or
// above) between the records and the grid's outer edges.
Placement place(const Positions& at, double step, double margin);

// The cells from the lower-left corner `corner` to the first far edge beyond every value of
// `values` (not empty) plus `margin`, with the clearance of the nearest value from an edge.
Axis cells_from(const std::vector<double>& values, double corner, double step, double margin);

// A group of records, and the box that holds them.
struct Group {
  std::int64_t records = 0;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

// The records of `at` in groups far apart, the largest first.  The records are taken cell by
// cell (cells of a millionth of their span, coarser when there would be more than 4000) and
// linked by the shortest tree through the cells; the links join groups from the shortest up,
// except a gap: a link longer than five times the 90th percentile of the tree's links, than
// ten steps of the grid, and than twice the longer side of each group it would join.  The
// records of one glacier make one group, those of glaciers kilometres apart one group each,
// and a record far from all others (a typing error) a group of its own.
std::vector<Group> groups_of(const Positions& at, double step);

}  // namespace releve::detail

#endif  // FILE8B_RELEVE_PLACE_HPP_
